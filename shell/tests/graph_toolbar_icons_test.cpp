// The graph window's toolbar pictures on the ground each button really
// has, light and then dark (dark mode cannot be left within a process,
// hence one test in its own program): plain, disabled and checked, every
// picture must stand out at 4.5:1, whichever built-in colour scheme paints
// the window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QToolBar>
#include <QToolButton>
#include <filesystem>

#include "core/settings/color_scheme.h"
#include "core/settings/color_util.h"
#include "core/settings/language.h"
#include "core/settings/settings.h"
#include "core/storage/meterix_db.h"
#include "platform/ui/action_list.h"
#include "shell/dark_mode.h"
#include "shell/graph_window.h"
#include "shell/tests/contrast_support.h"
#include "shell/tests/graph_scheme_fixture.h"
#include "tests/support/temp_data_folder.h"

namespace Meterix {
namespace {

// Adds the toolbar to the shared colour-scheme setup. The test then goes through mode, scheme,
// button and state, nested in that order, with a fresh window for each scheme, and measures a grab
// of each button against that button's own ground.
class GraphToolbarIcons : public Testing::TGraphSchemeTest {
 protected:
  void SetUp() override {
    TGraphSchemeTest::SetUp();
    // Must be set before a window is made, because the test looks its buttons up in the window's
    // toolbar.
    Settings().GraphToolbar = true;
  }
};

TEST_F(GraphToolbarIcons, EveryPictureStandsOutOnItsButtonPlainDisabledAndCheckedLightAndDarkInEveryScheme) {
  struct TButton {
    // A pointer to member, so one table serves the new window made for every scheme.
    Platform::TAction* TfmGraph::*Action;
    const char* Name;
  };
  const TButton Buttons[] = {{&TfmGraph::acAutoOpen, "pin"},        {&TfmGraph::acFontPlus, "font_plus"},
                             {&TfmGraph::acFontMinus, "font_minus"}, {&TfmGraph::acBackward, "back"},
                             {&TfmGraph::acForward, "forward"},      {&TfmGraph::acModeGraph, "chart"},
                             {&TfmGraph::acModeProcess, "applications"}, {&TfmGraph::acLockMode, "lock"}};
  // Checked, enabled: the combinations a button can show.
  const std::pair<bool, bool> States[] = {{false, true}, {false, false}, {true, true}, {true, false}};
  // Lives across both passes. The order false, true matters: Enable() runs only after all light
  // pictures have been judged.
  TDarkMode Dark;
  for (const bool DarkMode : {false, true}) {
    const std::string Mode = DarkMode ? "dark" : "light";
    if (DarkMode) Dark.Enable();
    for (const std::string& Scheme : ColorSchemes().Names()) {
      UseScheme(Scheme);
      // Made after UseScheme, so it opens in the scheme's colours. If the ASSERT below ends the
      // test early, TearDown still deletes the window through this pointer.
      Window = new TfmGraph("eth9");
      TfmGraph& W = *Window;
      W.show();
      Pump(20);
      for (const TButton& B : Buttons) {
        Platform::TAction* Action = W.*B.Action;
        auto* Button = qobject_cast<QToolButton*>(W.ToolBar().widgetForAction(Action));
        ASSERT_NE(Button, nullptr) << B.Name;
        for (const auto& [Checked, Enabled] : States) {
          // A button that cannot be checked is judged in its two unchecked states only.
          if (Checked && !Action->isCheckable()) continue;
          Action->setChecked(Checked);
          Action->setEnabled(Enabled);
          Pump(5);
          const QImage Shot = Button->grab().toImage().convertToFormat(QImage::Format_RGB32);
          // Taken from the whole button in its present state, since a checked button may have
          // another ground than a plain one.
          const QColor GroundColor = Testing::Ground(Shot, Shot.rect());
          // The picture's own square in the middle of the button.
          const QSize Side = Button->iconSize();
          // For a button 30 wide with a 16 wide icon the left edge is (30 - 16) / 2 = 7, so the
          // button's border does not count as ink.
          const QRect Picture(QPoint((Shot.width() - Side.width()) / 2, (Shot.height() - Side.height()) / 2), Side);
          const Testing::TInk Ink = Testing::InkOn(Shot, Picture, GroundColor, 4.5);
          const std::string What = Mode + ", " + Scheme + ", " + B.Name + (Action->isChecked() ? " checked" : "") +
                                   (Enabled ? "" : " disabled") + " on " + GroundColor.name().toStdString();
          EXPECT_GE(Ink.Strongest, 4.5) << What;
          // Without this a single strong pixel would be enough to pass.
          EXPECT_GE(Ink.Reaching, 8) << What << ": too few pixels stand out";
          std::filesystem::create_directories(METERIX_ARTIFACT_DIR);
          // EXPECT does not stop the test, so a failing button leaves its picture too, under a
          // name that tells mode, scheme, button and state.
          Shot.save(QString::fromStdString(std::string(METERIX_ARTIFACT_DIR) + "/toolbar_" + Mode + "_" + Scheme + "_" +
                                           B.Name + (Checked ? "_checked" : "") + (Enabled ? "" : "_disabled") +
                                           ".png"));
        }
      }
      delete Window.data();
      Pump(20);
    }
  }
}

}  // namespace
}  // namespace Meterix
