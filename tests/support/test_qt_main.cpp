// Test main of the Qt libraries: one QApplication on the offscreen platform
// for the whole program, created before the first test, with the palette's
// colour resolver the program installs.
#include <gtest/gtest.h>

#include <QApplication>

#include "platform/ui/palette_colors.h"
#include "tests/support/test_environment.h"

int main(int argc, char** argv) {
  Meterix::Testing::PrepareTestEnvironment();
  testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(false);
  // As the program does: palette roles resolve against the theme.
  Meterix::Platform::InstallPaletteColorResolver();
  return RUN_ALL_TESTS();
}
