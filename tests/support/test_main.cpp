/*
 * Sets up the environment before GoogleTest parses its flags and runs the tests.
 */
#include <gtest/gtest.h>

#include "tests/support/test_environment.h"

int main(int argc, char** argv) {
  Meterix::Testing::PrepareTestEnvironment();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
