# The `lint` label: house rules that a tool checks rather than a reviewer.
# The C++ tree stays as .clang-format makes it (scripts/check-cpp-format --fix
# mends a file that differs).
find_program(CORVANE_CLANG_FORMAT clang-format)
if(CORVANE_CLANG_FORMAT)
  add_test(NAME lint-cpp-format COMMAND ${CMAKE_SOURCE_DIR}/scripts/check-cpp-format)
  set_tests_properties(lint-cpp-format PROPERTIES LABELS lint TIMEOUT 120
    ENVIRONMENT "CLANG_FORMAT=${CORVANE_CLANG_FORMAT}")
else()
  message(STATUS "lint: clang-format not found, the format check is left out")
endif()

# Thread names: each a literal with the program's prefix, unique within the 15
# bytes Linux keeps (scripts/check-thread-names); its own table of cases first.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  add_test(NAME lint-thread-names COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/check-thread-names)
  add_test(NAME lint-thread-names-cases
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/check-thread-names --self-test)
  set_tests_properties(lint-thread-names lint-thread-names-cases PROPERTIES LABELS lint TIMEOUT 60)
else()
  message(STATUS "lint: python3 not found, the thread name check is left out")
endif()

# The lock annotations are live: clang compiles the probe as it is and rejects
# it once it reads a guarded member, or calls a REQUIRES function, unlocked.
find_program(CORVANE_CLANGXX clang++)
if(CORVANE_CLANGXX)
  set(_probe ${CMAKE_SOURCE_DIR}/platform/tests/thread_safety_probe.cpp)
  set(_probe_cmd ${CORVANE_CLANGXX} -std=c++20 -fsyntax-only -Wthread-safety -Werror=thread-safety
    -I${CMAKE_SOURCE_DIR}/base/include -I${CMAKE_SOURCE_DIR}/platform/include ${_probe})
  add_test(NAME lint-thread-safety-probe COMMAND ${_probe_cmd})
  add_test(NAME lint-thread-safety-probe-unlocked COMMAND ${_probe_cmd} -DCORVANE_PROBE_UNLOCKED)
  set_tests_properties(lint-thread-safety-probe PROPERTIES LABELS lint TIMEOUT 60)
  set_tests_properties(lint-thread-safety-probe-unlocked PROPERTIES LABELS lint TIMEOUT 60
    PASS_REGULAR_EXPRESSION "reading variable 'n' requires holding mutex 'mu'.*calling function 'add_locked' requires holding mutex 'mu'")
else()
  message(STATUS "lint: clang++ not found, the lock annotation probe is left out")
endif()

# clang-tidy with the checks of .clang-tidy over every source, on a clang
# compile database configured (never built) beside the build folder. A source
# unchanged since a clean pass is skipped, so only the first run is long; it
# starts early (COST) and runs beside the other tests.
find_program(CORVANE_CLANG_TIDY NAMES clang-tidy clang-tidy-14)
if(CORVANE_CLANG_TIDY AND CORVANE_CLANGXX)
  add_test(NAME lint-cpp-tidy COMMAND ${CMAKE_SOURCE_DIR}/scripts/check-cpp-tidy ${CMAKE_BINARY_DIR}-tidy)
  set_tests_properties(lint-cpp-tidy PROPERTIES LABELS lint TIMEOUT 2400 COST 2500
    ENVIRONMENT "CLANG_TIDY=${CORVANE_CLANG_TIDY};CLANGXX=${CORVANE_CLANGXX}")
else()
  message(STATUS "lint: clang-tidy or clang++ not found, the tidy check is left out")
endif()
