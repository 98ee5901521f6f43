# Where a test's GoogleTest result file goes: the variable that makes the
# program write it, for test NAME under FOLDER, into OUT.  One file per
# ctest test, named after it ("/" in a parameterised name as "%"), which
# scripts/test-summary reads back under the same name.  Included by the
# build (MeterixTargets.cmake) and by the registration script run after
# each link (MeterixTestList.cmake).
function(meterix_test_result_variable NAME FOLDER OUT)
  string(REPLACE "/" "%" file "${NAME}")
  set(${OUT} "GTEST_OUTPUT=xml:${FOLDER}/${file}.xml" PARENT_SCOPE)
endfunction()
