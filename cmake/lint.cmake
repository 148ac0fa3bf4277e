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
