# corvane_library(<name> SOURCES ... DEPS ...): one area's library, headers under include/.
function(corvane_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_link_libraries(${name} PUBLIC ${A_DEPS})
endfunction()

# corvane_tests(<name> SOURCES ... DEPS ... [LABELS unit|slow|browser ...] [TIMEOUT s] [THREADED]
#               [UNSANITIZED]):
# a GoogleTest binary whose cases CTest runs one by one, in parallel. THREADED puts a
# suite whose code runs threads of its own under ThreadSanitizer too (cmake/sanitize.cmake).
# UNSANITIZED keeps a suite out of the sanitizer runs: only for one that crashes its own
# children on purpose, where the sanitizer's signal handlers would stand in for ours.
function(corvane_tests name)
  cmake_parse_arguments(A "THREADED;UNSANITIZED" "TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  if(NOT A_LABELS)
    set(A_LABELS unit)
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 120)
  endif()
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(CORVANE_SANITIZE AND A_UNSANITIZED)
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL TRUE)
    return()
  endif()
  if(CORVANE_SANITIZE)
    corvane_sanitized_suite(${name} "${A_LABELS}" "${A_THREADED}" ${A_TIMEOUT} _taken)
    return()
  endif()
  gtest_discover_tests(${name}
    PROPERTIES LABELS "${A_LABELS}" TIMEOUT ${A_TIMEOUT}
    DISCOVERY_TIMEOUT 30)
endfunction()
