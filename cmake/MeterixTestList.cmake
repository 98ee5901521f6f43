# Registers a GoogleTest program's cases with CTest; run by meterix_gtest
# right after the program links (cmake -P).
#
# A case that took a few seconds or more, or was never measured, is a test
# of its own, named as the case.  The quick ones run together, a run of the
# program for each part of its list whose measured times add up to about
# half a minute.  Started one process per case, the sanitizer build's two
# thousand quick cases took 1,700 s of processor time, mostly loading,
# mapping and leak checking programs; run together, 500 s.  Such a part is
# named "<program>.part<N>", with the variant's suffix after it.  The parts
# follow the timings the program was linked with: a tree takes new timings
# when its programs link again.
#
# Every test writes the program's result file into RESULTS, named after the
# test, from which scripts/test-summary counts the cases themselves.
#
#   PROGRAM   the test program
#   OUTPUT    the CTest file to write
#   COSTS     measured times, a case (with its variant's suffix) a line:
#             "<name> <runs> <seconds>"
#   RESULTS   the folder for result files
#   WORKDIR   the folder the tests run in
#   LABEL, TIMEOUT   test properties of every test
#   COST      seconds, for the cases of a program that is not measured yet
#   VARIANTS  "suffix=VAR=VALUE" entries separated by "|": the cases once
#             per entry, with the suffix on their names and the variable
#             set; none for one plain run

# Seconds: a case measured below QUICK joins a part; a part is closed once
# its cases add up to PART.  Both are timings of the parallel sanitizer run
# the costs come from.
set(QUICK 4)
set(PART 30)

execute_process(COMMAND ${PROGRAM} --gtest_list_tests
  WORKING_DIRECTORY ${WORKDIR} TIMEOUT 60
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${rc}):\n${listing}${errors}")
endif()

# "Suite." lines, then two-blank-indented case lines; parameterised ones
# carry a comment after "  #".  Disabled cases are left out, as GoogleTest
# leaves them out of a run.
set(cases)
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  string(REGEX REPLACE " +#.*" "" line "${line}")
  if(line MATCHES "^  ([^ ]+)$")
    set(case "${suite}${CMAKE_MATCH_1}")
    if(NOT case MATCHES "(^|[./])DISABLED_")
      list(APPEND cases "${case}")
    endif()
  elseif(line MATCHES "^([^ ]+\\.)$")
    set(suite "${CMAKE_MATCH_1}")
  endif()
endforeach()

file(STRINGS ${COSTS} cost_lines)
foreach(line IN LISTS cost_lines)
  if(line MATCHES "^([^ ]+) [0-9]+ ([0-9.]+)$")
    set("cost_${CMAKE_MATCH_1}" ${CMAKE_MATCH_2})
  endif()
endforeach()

get_filename_component(program_name ${PROGRAM} NAME)
set(common "LABELS ${LABEL} TIMEOUT ${TIMEOUT} WORKING_DIRECTORY [==[${WORKDIR}]==]")
set(script "")

# One test: its name, the cases it runs, its variable, its cost (none when
# ctest's own timings should order it).
include(${CMAKE_CURRENT_LIST_DIR}/MeterixTestResults.cmake)
macro(add_one name filter variable cost)
  meterix_test_result_variable("${name}" "${RESULTS}" environment)
  if(NOT "${variable}" STREQUAL "")
    string(APPEND environment ";${variable}")
  endif()
  string(APPEND script "add_test([==[${name}]==] [==[${PROGRAM}]==] [==[--gtest_filter=${filter}]==])\n"
    "set_tests_properties([==[${name}]==] PROPERTIES ${common} ENVIRONMENT [==[${environment}]==]")
  if(NOT "${cost}" STREQUAL "")
    string(APPEND script " COST ${cost}")
  endif()
  # A case of its own is shown as skipped when it skips; a part passes
  # with its skipped cases, which the summary counts.
  if(NOT "${filter}" MATCHES ":")
    string(APPEND script " SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==]")
  endif()
  string(APPEND script ")\n")
endmacro()

# Closes the part being filled: a part of one case is that case's own test.
macro(close_part)
  list(LENGTH part_cases count)
  if(count EQUAL 1)
    add_one("${part_cases}${dot_suffix}" "${part_cases}" "${variable}" "${COST}")
  elseif(count GREATER 1)
    math(EXPR part_number "${part_number} + 1")
    string(REPLACE ";" ":" filter "${part_cases}")
    math(EXPR whole "${part_hundredths} / 100")
    math(EXPR cents "${part_hundredths} % 100 + 100")
    string(SUBSTRING "${cents}" 1 2 cents)
    add_one("${program_name}.part${part_number}${dot_suffix}" "${filter}" "${variable}" "${whole}.${cents}")
  endif()
  set(part_cases)
  set(part_hundredths 0)
endmacro()

if(VARIANTS)
  string(REPLACE "|" ";" variants "${VARIANTS}")
else()
  set(variants "=")
endif()
foreach(entry IN LISTS variants)
  string(FIND "${entry}" "=" eq)
  string(SUBSTRING "${entry}" 0 ${eq} suffix)
  math(EXPR rest "${eq} + 1")
  string(SUBSTRING "${entry}" ${rest} -1 variable)
  if(suffix STREQUAL "")
    set(dot_suffix "")
  else()
    set(dot_suffix ".${suffix}")
  endif()

  set(part_cases)
  set(part_hundredths 0)
  set(part_number 0)

  foreach(case IN LISTS cases)
    set(cost "${cost_${case}${dot_suffix}}")
    if(cost STREQUAL "" OR cost GREATER_EQUAL QUICK)
      add_one("${case}${dot_suffix}" "${case}" "${variable}" "${COST}")
      continue()
    endif()
    list(APPEND part_cases "${case}")
    # math() knows no fractions: the part adds up hundredths of seconds.
    string(REGEX MATCH "^([0-9]+)\\.?([0-9]*)" cost "${cost}")
    set(fraction "${CMAKE_MATCH_2}00")
    string(SUBSTRING "${fraction}" 0 2 fraction)
    math(EXPR part_hundredths "${part_hundredths} + ${CMAKE_MATCH_1} * 100 + 1${fraction} - 100")
    if(part_hundredths GREATER_EQUAL ${PART}00)
      close_part()
    endif()
  endforeach()
  close_part()
endforeach()

file(WRITE ${OUTPUT} "${script}")
