# Read by ctest as it starts, once per suite executable: one CTest entry per GoogleTest case,
# each with its own time limit, so that a hang names its test. Listing the cases here rather
# than at build time means a new case needs no new cmake run.
#
# Set by the suite's generated file: suite, executable, lister (what runs the executable to
# list its cases: nothing, or wine), runner (what runs each case: nothing, the network
# namespace script, or wine), timeout, labels, working_directory, environment.

if(NOT EXISTS "${executable}")
  add_test(${suite}_NOT_BUILT ${suite}_NOT_BUILT)
  set_tests_properties(${suite}_NOT_BUILT PROPERTIES LABELS "${labels}")
  return()
endif()

# Without the runner (wine) nothing of the suite can run: one entry says so, as a skip.
if(lister)
  list(GET lister 0 lister_program)
  find_program(lister_found NAMES "${lister_program}" NO_CACHE)
  if(NOT lister_found)
    add_test(${suite}_NEEDS_RUNNER "${CMAKE_COMMAND}" -E echo
      "skipped: ${lister_program} is not installed")
    set_tests_properties(${suite}_NEEDS_RUNNER PROPERTIES LABELS "${labels}"
      SKIP_REGULAR_EXPRESSION "skipped: ")
    return()
  endif()
endif()

execute_process(COMMAND ${lister} "${executable}" --gtest_list_tests
  WORKING_DIRECTORY "${working_directory}"
  OUTPUT_VARIABLE listing RESULT_VARIABLE listed TIMEOUT 120)

set(cases)
if(listed EQUAL 0)
  # Parameter values follow " # " and may hold anything; the names never do.
  string(REGEX REPLACE " +#[^\n]*" "" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(group)
  foreach(line IN LISTS lines)
    if(line MATCHES "^([A-Za-z_][A-Za-z0-9_/]*)\\.$")
      set(group "${CMAKE_MATCH_1}")
    elseif(group AND line MATCHES "^  ([A-Za-z_][A-Za-z0-9_/]*)$")
      list(APPEND cases "${group}.${CMAKE_MATCH_1}")
    endif()
  endforeach()
endif()

if(NOT cases)
  # Whatever kept the cases from being listed, the whole suite still runs and shows it.
  add_test(${suite} ${runner} "${executable}")
  set_tests_properties(${suite} PROPERTIES TIMEOUT "${timeout}" LABELS "${labels}"
    WORKING_DIRECTORY "${working_directory}" ENVIRONMENT "${environment}")
  return()
endif()

foreach(case IN LISTS cases)
  add_test(${suite}.${case} ${runner} "${executable}" --gtest_filter=${case})
  set_tests_properties(${suite}.${case} PROPERTIES TIMEOUT "${timeout}" LABELS "${labels}"
    WORKING_DIRECTORY "${working_directory}" ENVIRONMENT "${environment}"
    SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
  if(case MATCHES "(^|[./])DISABLED_")
    set_tests_properties(${suite}.${case} PROPERTIES DISABLED TRUE)
  endif()
endforeach()
