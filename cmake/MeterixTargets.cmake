# Helpers shared by every subsystem's CMakeLists.
#
# meterix_library(NAME <target> [QT] FOLDER <path> SOURCES ... DEPS ...)
#   A static library of our own code, built with the project's warnings.
#   Libraries that stand in for windowing facilities say QT; no other
#   library may see a Qt header.  FOLDER is the library's folder under the
#   source root: the library, and whatever links it, sees the headers of
#   that folder and of the libraries it depends on, nothing else, so an
#   include that points up a layer does not compile.
#
# meterix_gtest(NAME <target> LABEL <label> SOURCES ... DEPS ...
#               [QT] [ENVIRONMENTS "SUFFIX=VAR=VALUE;..."] [COST seconds])
#   One GoogleTest program, its cases registered with CTest under the
#   subsystem's label: the quick ones (tests/test_costs.txt) a handful to a
#   run of the program, named "<target>.part<N>", the others each on its own
#   under its name (cmake/MeterixTestList.cmake).  QT links the offscreen Qt
#   test main instead of the plain one.  ENVIRONMENTS registers the cases
#   once per entry, with the entry's suffix on each name and its variable
#   in the environment.  COST, in seconds, goes to every case registered on
#   its own.  ctest lets it override the measured timings (tests/
#   test_costs.txt on a fresh tree, its own after a run), so it is for a
#   case that is not measured yet, nothing else: one cost for all of a
#   program's cases put its one-second cases before the two-minute ones of
#   other programs.
#
# meterix_x11_test(NAME <test> SOURCES ... LABEL <label> LIBRARIES ...
#                  [SCREEN WIDTHxHEIGHTxDEPTH] [TIMEOUT seconds] [COST seconds]
#                  [WRAPPER command ...])
#   A GoogleTest program that needs a real X server: it runs under xvfb-run
#   (a screen of 320x200x24 unless SCREEN says otherwise) with the X11 test
#   main (tests/support), and without xvfb-run every case skips with the
#   reason.  The program is <test>_test.  WRAPPER runs it through another
#   program inside the X session (dbus-run-session -- for a bus of its own).
#   The test counts as two processors for a parallel ctest: the X server
#   and the program draw at the same time, and a machine that runs more
#   than it has cores stretches every wait of the test.  COST as above.
#
# meterix_label_program(<label> <target>)
#   Notes a program that tests of <label> run.  meterix_gtest and
#   meterix_x11_test note theirs; a test registered with a plain add_test
#   notes its program with this.  Every label gets a target,
#   meterix_tests_<label>, that builds the programs of that label's tests
#   (meterix_label_targets(), once every folder is read): `ctest -L core`
#   needs only `--target meterix_tests_core`, whatever the programs are
#   called.

# Warnings stop the build only when METERIX_WERROR is on: our own scripts and
# CI turn it on, while a packager or a newer compiler with new warnings still
# gets a build by default.

set(METERIX_WARNINGS -Wall -Wextra -Wno-missing-field-initializers)
if(METERIX_WERROR)
  list(APPEND METERIX_WARNINGS -Werror)
endif()
# GCC 12 at -O2/-O3 reports string and vector copies that its inliner
# mis-sizes as restrict or bounds faults (libstdc++'s own memcpy, sizes near
# 2^63).  Test programs build byte strings that way all over; there these
# stay warnings in optimised builds instead of stopping them.  Product code
# keeps them as errors.
set(METERIX_TEST_WARNINGS ${METERIX_WARNINGS})
if(METERIX_WERROR AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND METERIX_TEST_WARNINGS
    $<$<NOT:$<CONFIG:Debug>>:-Wno-error=restrict>
    $<$<NOT:$<CONFIG:Debug>>:-Wno-error=array-bounds>
    $<$<NOT:$<CONFIG:Debug>>:-Wno-error=stringop-overflow>)
endif()

# Every include names its header from the source root ("core/storage/
# sqlite_db.h").  A library's include root is a folder of the build tree
# holding one link, at the same relative path, to the library's own folder.
function(meterix_include_root TARGET FOLDER)
  set(root ${PROJECT_BINARY_DIR}/include/${TARGET})
  get_filename_component(parent ${root}/${FOLDER} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${FOLDER} ${root}/${FOLDER} SYMBOLIC)
  target_include_directories(${TARGET} PUBLIC ${root})
endfunction()

# Compiles artwork from resources/ into TARGET as byte arrays, one function
# each in Meterix::Artwork: every entry is "file.svg:FunctionName".
function(meterix_embed_artwork TARGET)
  foreach(entry IN LISTS ARGN)
    string(REPLACE ":" ";" parts "${entry}")
    list(GET parts 0 file)
    list(GET parts 1 function)
    set(input ${PROJECT_SOURCE_DIR}/resources/${file})
    set(output ${CMAKE_CURRENT_BINARY_DIR}/artwork_${function}.cpp)
    add_custom_command(OUTPUT ${output}
      COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output}
              -DFUNCTION=${function} -DNAMESPACE=Meterix::Artwork -P ${PROJECT_SOURCE_DIR}/resources/embed_resource.cmake
      DEPENDS ${input} ${PROJECT_SOURCE_DIR}/resources/embed_resource.cmake
      COMMENT "Embedding resources/${file}")
    target_sources(${TARGET} PRIVATE ${output})
  endforeach()
endfunction()

function(meterix_library)
  cmake_parse_arguments(ML "QT" "NAME;FOLDER" "SOURCES;DEPS;PUBLIC_DEPS" ${ARGN})
  if(NOT ML_FOLDER)
    message(FATAL_ERROR "meterix_library(${ML_NAME}) needs its FOLDER")
  endif()
  if(METERIX_SHARED_LIBS)
    add_library(${ML_NAME} SHARED ${ML_SOURCES})
  else()
    add_library(${ML_NAME} STATIC ${ML_SOURCES})
  endif()
  target_compile_options(${ML_NAME} PRIVATE ${METERIX_WARNINGS})
  meterix_include_root(${ML_NAME} ${ML_FOLDER})
  target_link_libraries(${ML_NAME} PUBLIC ${ML_PUBLIC_DEPS} PRIVATE ${ML_DEPS})
  if(ML_QT)
    set_target_properties(${ML_NAME} PROPERTIES AUTOMOC ON)
    target_link_libraries(${ML_NAME} PUBLIC Qt6::Core Qt6::Gui Qt6::Widgets)
  endif()
endfunction()

function(meterix_label_program LABEL TARGET)
  set_property(GLOBAL APPEND PROPERTY METERIX_TEST_LABELS ${LABEL})
  set_property(GLOBAL APPEND PROPERTY METERIX_TEST_PROGRAMS_${LABEL} ${TARGET})
endfunction()

function(meterix_label_targets)
  get_property(labels GLOBAL PROPERTY METERIX_TEST_LABELS)
  list(REMOVE_DUPLICATES labels)
  foreach(label IN LISTS labels)
    get_property(programs GLOBAL PROPERTY METERIX_TEST_PROGRAMS_${label})
    add_custom_target(meterix_tests_${label})
    add_dependencies(meterix_tests_${label} ${programs})
  endforeach()
endfunction()

# The tests named write their GoogleTest result file into the folder from
# which scripts/test-summary counts the cases they ran.
include(${CMAKE_CURRENT_LIST_DIR}/MeterixTestResults.cmake)
function(meterix_test_results)
  foreach(test IN LISTS ARGN)
    meterix_test_result_variable(${test} ${METERIX_TEST_RESULTS} variable)
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT "${variable}")
  endforeach()
endfunction()

# meterix_gtest_cases(TARGET <program> LABEL <label> [TIMEOUT seconds]
#                     [COST seconds] [ENVIRONMENTS ...])
#   Registers a GoogleTest program's cases with CTest, as meterix_gtest
#   does; for a test program built otherwise.
function(meterix_gtest_cases)
  cmake_parse_arguments(MC "" "TARGET;LABEL;TIMEOUT;COST" "ENVIRONMENTS" ${ARGN})
  if(NOT MC_TIMEOUT)
    set(MC_TIMEOUT 300)
  endif()
  # The cases are listed right after the link, beside the build's other
  # jobs: listed when ctest starts, the three hundred programs ran one after
  # another (two and a half minutes on a fresh tree) while the cores waited.
  # The quick ones are registered a handful to a run (cmake/MeterixTestList.cmake).
  string(REPLACE ";" "|" variants "${MC_ENVIRONMENTS}")
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${MC_TARGET}_tests.cmake)
  add_custom_command(TARGET ${MC_TARGET} POST_BUILD
    BYPRODUCTS ${list_file}
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${MC_TARGET}> -DOUTPUT=${list_file}
      -DCOSTS=${PROJECT_SOURCE_DIR}/tests/test_costs.txt -DRESULTS=${METERIX_TEST_RESULTS}
      -DWORKDIR=${CMAKE_CURRENT_BINARY_DIR} -DLABEL=${MC_LABEL} -DTIMEOUT=${MC_TIMEOUT}
      -DCOST=${MC_COST} "-DVARIANTS=${variants}"
      -P ${PROJECT_SOURCE_DIR}/cmake/MeterixTestList.cmake
    VERBATIM)
  # Until the program is built its tests are one that fails and says so,
  # under the program's label: `ctest -L` on a tree that built only some of
  # a label's programs fails instead of passing on fewer tests.
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${MC_TARGET}_include.cmake)
  file(WRITE ${include_file} "if(EXISTS [==[${list_file}]==])\n  include([==[${list_file}]==])\n"
    "else()\n  add_test(${MC_TARGET}_NOT_BUILT ${MC_TARGET}_NOT_BUILT)\n"
    "  set_tests_properties(${MC_TARGET}_NOT_BUILT PROPERTIES LABELS ${MC_LABEL})\nendif()\n")
  meterix_label_program(${MC_LABEL} ${MC_TARGET})
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

function(meterix_gtest)
  cmake_parse_arguments(MT "QT" "NAME;LABEL;TIMEOUT;COST" "SOURCES;DEPS;ENVIRONMENTS" ${ARGN})
  add_executable(${MT_NAME} ${MT_SOURCES})
  target_compile_options(${MT_NAME} PRIVATE ${METERIX_TEST_WARNINGS})
  # Tests see the whole tree: their fixtures live beside the code they test.
  target_include_directories(${MT_NAME} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${MT_NAME} PRIVATE ${MT_DEPS} meterix_test_support GTest::gtest GTest::gmock)
  if(MT_QT)
    set_target_properties(${MT_NAME} PROPERTIES AUTOMOC ON)
    target_link_libraries(${MT_NAME} PRIVATE meterix_test_qt_main)
  else()
    target_link_libraries(${MT_NAME} PRIVATE meterix_test_main)
  endif()
  # Nothing refers to the sanitizer defaults of the support library, so the
  # linker would leave them out; every test program needs them.
  target_link_options(${MT_NAME} PRIVATE "LINKER:--undefined=__lsan_default_suppressions"
    "LINKER:--undefined=__ubsan_default_options")
  # Time zone, Qt platform and sanitizer options are set by the test mains
  # themselves (tests/support), so a test binary run by hand behaves the same.
  meterix_gtest_cases(TARGET ${MT_NAME} LABEL ${MT_LABEL} TIMEOUT ${MT_TIMEOUT} COST ${MT_COST}
    ENVIRONMENTS ${MT_ENVIRONMENTS})
endfunction()

find_program(METERIX_XVFB_RUN xvfb-run)
function(meterix_x11_test)
  cmake_parse_arguments(MX "" "NAME;LABEL;SCREEN;TIMEOUT;COST" "SOURCES;LIBRARIES;WRAPPER" ${ARGN})
  if(NOT MX_SCREEN)
    set(MX_SCREEN "320x200x24")
  endif()
  if(NOT MX_TIMEOUT)
    set(MX_TIMEOUT 120)
  endif()
  add_executable(${MX_NAME}_test ${MX_SOURCES})
  target_compile_options(${MX_NAME}_test PRIVATE ${METERIX_TEST_WARNINGS})
  target_include_directories(${MX_NAME}_test PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${MX_NAME}_test PRIVATE ${MX_LIBRARIES} meterix_test_x11_main meterix_test_support GTest::gtest)
  # Nothing else refers to the sanitizer defaults of the support library;
  # the X11 plugin needs their suppressions.
  target_link_options(${MX_NAME}_test PRIVATE "LINKER:--undefined=__lsan_default_suppressions")
  if(METERIX_XVFB_RUN)
    add_test(NAME ${MX_NAME} COMMAND ${METERIX_XVFB_RUN} -a -s "-screen 0 ${MX_SCREEN}" ${MX_WRAPPER}
      $<TARGET_FILE:${MX_NAME}_test>)
  else()
    add_test(NAME ${MX_NAME} COMMAND ${MX_NAME}_test --xvfb-missing)
  endif()
  set_tests_properties(${MX_NAME} PROPERTIES LABELS ${MX_LABEL} TIMEOUT ${MX_TIMEOUT} PROCESSORS 2
    SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
  meterix_label_program(${MX_LABEL} ${MX_NAME}_test)
  meterix_test_results(${MX_NAME})
  if(MX_COST)
    set_tests_properties(${MX_NAME} PROPERTIES COST ${MX_COST})
  endif()
endfunction()
