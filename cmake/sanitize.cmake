# Sanitizer builds. The main build runs two tests of label "sanitize" (see
# cmake/sanitize/run-sanitized.sh): each configures this same source tree again with
# CORVANE_SANITIZE set, in a folder of its own beside the main build folder, builds it
# niced with a bounded number of jobs and runs the suites it covers, failing on any
# sanitizer report (also one printed at exit, also one from a child process).
#
#   address: AddressSanitizer + UndefinedBehaviorSanitizer (LeakSanitizer included) over
#            every C++ suite of label "unit"; this build makes the whole tree.
#   thread:  ThreadSanitizer over the suites that run threads of their own, the ones
#            declared with corvane_tests(... THREADED); only those are built.
#
# A suite joins by being declared with corvane_tests (the address run takes every unit
# suite) and, when it starts threads, by adding THREADED. Tests of real peers against
# one of our programs join with corvane_sanitized_peers.
set(CORVANE_SANITIZE "" CACHE STRING "Sanitizer of this build: empty, address or thread")
set_property(CACHE CORVANE_SANITIZE PROPERTY STRINGS "" address thread)

if(CORVANE_SANITIZE STREQUAL "address")
  set(_san_flags -fsanitize=address,undefined -fno-sanitize-recover=undefined)
elseif(CORVANE_SANITIZE STREQUAL "thread")
  set(_san_flags -fsanitize=thread)
elseif(NOT CORVANE_SANITIZE STREQUAL "")
  message(FATAL_ERROR "CORVANE_SANITIZE must be empty, address or thread, not ${CORVANE_SANITIZE}")
endif()
if(_san_flags)
  add_compile_options(${_san_flags} -fno-omit-frame-pointer)
  add_link_options(${_san_flags})
endif()

# corvane_sanitized_suite(<target> <labels> <threaded> <timeout>): called by
# corvane_tests. True in OUT when the target's cases are discovered here.
function(corvane_sanitized_suite target labels threaded timeout out)
  set(take FALSE)
  if(CORVANE_SANITIZE STREQUAL "address" AND "unit" IN_LIST labels)
    set(take TRUE)
  elseif(CORVANE_SANITIZE STREQUAL "thread" AND threaded)
    set(take TRUE)
  endif()
  if(take)
    set_property(GLOBAL APPEND PROPERTY CORVANE_SANITIZED_TARGETS ${target})
    # Instrumented code runs a few times slower; the cases are listed when the
    # run starts, under the run's sanitizer options.
    math(EXPR slow_timeout "${timeout} * 4")
    gtest_discover_tests(${target}
      PROPERTIES LABELS sanitized TIMEOUT ${slow_timeout}
      DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120)
  elseif(CORVANE_SANITIZE STREQUAL "thread")
    set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL TRUE)
  endif()
  set(${out} ${take} PARENT_SCOPE)
endfunction()

# corvane_sanitized_peers(MODES address|thread ... TARGETS ... TESTS ...): tests
# that are not suites of their own (real peers against a program of ours) join
# the sanitizer runs of the modes given; the programs they run are built there.
function(corvane_sanitized_peers)
  cmake_parse_arguments(A "" "" "MODES;TARGETS;TESTS" ${ARGN})
  if(NOT CORVANE_SANITIZE OR NOT CORVANE_SANITIZE IN_LIST A_MODES)
    return()
  endif()
  set_property(GLOBAL APPEND PROPERTY CORVANE_SANITIZED_TARGETS ${A_TARGETS})
  foreach(t IN LISTS A_TESTS)
    get_test_property(${t} TIMEOUT timeout)
    if(NOT timeout)
      set(timeout 60)
    endif()
    math(EXPR slow_timeout "${timeout} * 4")
    set_tests_properties(${t} PROPERTIES LABELS sanitized TIMEOUT ${slow_timeout})
    # The peer tests learn which sanitizer runs the program: its memory figures are
    # the sanitizer's, not the program's.
    set_property(TEST ${t} APPEND PROPERTY ENVIRONMENT "CORVANE_SANITIZER=${CORVANE_SANITIZE}")
  endforeach()
endfunction()

# Called once every area is in: the target the sanitize run builds, and the two
# tests of the main build that make and run the sanitizer builds.
function(corvane_sanitize_finish)
  if(CORVANE_SANITIZE)
    get_property(targets GLOBAL PROPERTY CORVANE_SANITIZED_TARGETS)
    add_custom_target(corvane-sanitized-suites)
    if(targets)
      add_dependencies(corvane-sanitized-suites ${targets})
    endif()
    return()
  endif()
  foreach(mode address thread)
    if(mode STREQUAL "address")
      set(folder ${CMAKE_BINARY_DIR}-asan)
    else()
      set(folder ${CMAKE_BINARY_DIR}-tsan)
    endif()
    add_test(NAME sanitize_${mode}
      COMMAND ${CMAKE_SOURCE_DIR}/cmake/sanitize/run-sanitized.sh ${mode} ${CMAKE_SOURCE_DIR} ${folder})
    # COST: they are the longest tests and start first.
    set_tests_properties(sanitize_${mode} PROPERTIES LABELS sanitize TIMEOUT 1500 COST 3000)
  endforeach()
endfunction()
