#include "tests/support/x11_test_main.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <cstring>

#include "platform/ui/palette_colors.h"
#include "tests/support/test_environment.h"
#include "tests/support/x11_desktop.h"

namespace Meterix::Testing {

namespace {
const char* SkipReason = nullptr;

// What the cases shared on the X server goes with the last of them, while
// the application object still stands.
class TSharedDesktopEnvironment : public ::testing::Environment {
 public:
  void TearDown() override { StopSharedDesktop(); }
};
}  // namespace

const char* XvfbSkipReason() { return SkipReason; }

}  // namespace Meterix::Testing

int main(int argc, char** argv) {
  bool XvfbMissing = false;
  for (int I = 1; I < argc; ++I)
    if (std::strcmp(argv[I], "--xvfb-missing") == 0) XvfbMissing = true;
  if (XvfbMissing || !getenv("DISPLAY")) {
    Meterix::Testing::SkipReason =
        "no X server: this test runs under xvfb-run (packages xvfb, xauth; then reconfigure)";
  } else {
    setenv("QT_QPA_PLATFORM", "xcb", 1);
  }
  Meterix::Testing::PrepareTestEnvironment();
  testing::InitGoogleTest(&argc, argv);
  testing::AddGlobalTestEnvironment(new Meterix::Testing::TSharedDesktopEnvironment);
  QApplication App(argc, argv);
  App.setQuitOnLastWindowClosed(false);
  // As the program does: palette roles resolve against the theme.
  Meterix::Platform::InstallPaletteColorResolver();
  return RUN_ALL_TESTS();
}
