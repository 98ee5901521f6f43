// Test main of the Qt libraries: one QApplication on the offscreen platform
// for the whole program, created before the first test.
#include <gtest/gtest.h>

#include <QApplication>

#include "tests/support/test_environment.h"

int main(int argc, char** argv) {
  Meterix::Testing::PrepareTestEnvironment();
  testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(false);
  return RUN_ALL_TESTS();
}
