// The peak-hour grid on a real X server under openbox, driven from outside
// by xdotool as a person would: clicks, a drag, a drag that jumps over
// cells in one move, a right click and the keyboard.  The screen, grabbed
// from the server, must show each cell in its status's colour, and after
// OK (the Return key) the HOUR rows must hold the same statuses.  Then the
// hour_grid_tool program itself, in the same way.
//
// ctest runs this program under xvfb-run on an 1024 x 768 screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <string>
#include <vector>

#include "core/storage/meterix_db.h"
#include "tests/support/desktop_program.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/x11_desktop.h"
#include "tests/support/x11_test_main.h"
#include "tests/support/x11_tools.h"
#include "windows/tests/hour_grid_dialog.h"

namespace Meterix::Testing {
namespace {

const char Letters[] = {'P', 'N', 'I'};

class HourDisplayX11 : public TempDataFolderTest {
 protected:
  void SetUp() override {
    if (const char* Reason = XvfbSkipReason()) GTEST_SKIP() << Reason;
    const std::string Missing = MissingProgram({"/usr/bin/openbox", "/usr/bin/xdotool"});
    ASSERT_EQ(Missing, "") << "scripts/install-deps installs openbox and xdotool";
    ASSERT_TRUE(UseSharedOpenbox(true, std::chrono::seconds(20)));
    Language().SetLanguage("English");
    ASSERT_FALSE(Database().IsFallback());
    Sqlite3(Db(), "UPDATE HOUR SET STATUS = 'P'");
    Settings().Load();
  }
  void TearDown() override { FreeDatabase(); }
  std::string Db() const { return DataFolder.File(TMeterixDB::FileBaseName); }

  static void XDoTool(std::vector<std::string> Args) {
    Args.insert(Args.begin(), "/usr/bin/xdotool");
    ASSERT_EQ(RunProgram(Args), 0);
    SyncWithX();
  }
  static std::vector<std::string> MoveTo(QPoint P) {
    return {"mousemove", "--sync", std::to_string(P.x()), std::to_string(P.y())};
  }
  static std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> Parts) {
    std::vector<std::string> All;
    for (const auto& P : Parts) All.insert(All.end(), P.begin(), P.end());
    return All;
  }
  // A cell's centre on the screen.
  QPoint At(int Row, int Hour) const { return Grid->mapToGlobal(Grid->CellRect(Row, Hour).center()); }

  // Every cell of the grabbed screen in its status's colour (inside the
  // frame, clear of the focus frame and the present hour's square).
  void ExpectScreenMatches(const char* Name) {
    SyncWithX();
    const QImage Shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    Shot.save(QString::fromStdString(Artifact(std::string("hour_display_x11_") + Name + ".png")));
    int Wrong = 0;
    for (int R = 0; R < 7; ++R)
      for (int H = 0; H < 24; ++H) {
        const QRect C = Grid->CellRect(R, H);
        const QPoint P = Grid->mapToGlobal(C.topLeft() + QPoint(3, 3));
        const Platform::TRGB Want = Platform::ColorToRGB(Grid->StatusColor(Grid->GetStatus(R, H)));
        if (Shot.pixelColor(P) != QColor(Want.R, Want.G, Want.B) && ++Wrong <= 5)
          ADD_FAILURE() << Name << ": cell " << R << " " << H << " shows " << Shot.pixelColor(P).name().toStdString();
      }
    EXPECT_EQ(Wrong, 0) << Name;
  }
  std::string Artifact(const std::string& File) const { return std::string(METERIX_ARTIFACT_DIR) + "/" + File; }

  THourDisplay* Grid = nullptr;
};

TEST_F(HourDisplayX11, MouseAndKeysEditWhatTheScreenAndTheTableShow) {
  THourGridDialog Made = MakeHourGridDialog();
  Grid = Made.Grid;
  bool Saved = false;
  QObject::connect(Made.Dialog.get(), &QDialog::accepted, [&] {
    SaveHourGridDialog(*Grid);
    Saved = true;
  });
  Made.Dialog->show();
  ASSERT_TRUE(WaitUntil([&] { return Made.Dialog->windowHandle() && Made.Dialog->windowHandle()->isExposed(); }));
  ASSERT_TRUE(Grid->CellRect(0, 0).width() >= 20 && Grid->CellRect(0, 0).height() >= 20);
  XDoTool({"windowactivate", "--sync", std::to_string(Made.Dialog->winId())});
  ASSERT_TRUE(WaitUntil([&] { return Made.Dialog->isActiveWindow(); }));
  // Tab reaches the grid from wherever the dialog put the focus (the grid
  // and the two buttons take it).
  for (int I = 0; I < 3 && !Grid->hasFocus(); ++I) {
    XDoTool({"key", "Tab"});
    WaitUntil([&] { return Grid->hasFocus(); }, std::chrono::seconds(2));
  }
  ASSERT_TRUE(Grid->hasFocus()) << "Tab never focused the grid";

  struct TStep {
    const char* Name;
    std::vector<std::string> Args;
    std::vector<std::tuple<int, int, int>> Expected;  // row, hour, status
  };
  const std::vector<TStep> Steps = {
      {"click", Join({MoveTo(At(0, 3)), {"click", "1"}}), {{0, 3, 1}}},
      {"double advance", Join({MoveTo(At(1, 4)), {"click", "1"}, {"click", "1"}}), {{1, 4, 2}}},
      {"drag", Join({MoveTo(At(2, 2)), {"mousedown", "1"}, MoveTo(At(2, 3)), MoveTo(At(2, 4)), MoveTo(At(2, 5)),
                     {"mouseup", "1"}}),
       {{2, 2, 1}, {2, 3, 1}, {2, 4, 1}, {2, 5, 1}, {2, 6, 0}}},
      {"jump drag", Join({MoveTo(At(4, 10)), {"mousedown", "1"}, MoveTo(At(4, 15)), {"mouseup", "1"}}),
       {{4, 10, 1}, {4, 11, 1}, {4, 12, 1}, {4, 13, 1}, {4, 14, 1}, {4, 15, 1}, {4, 16, 0}}},
      {"right click", Join({MoveTo(At(5, 5)), {"click", "3"}}), {{5, 5, 0}}},
      // The last click moved the focus cell to Friday 10:00.
      {"keys", {"key", "Right", "space", "shift+Right", "Down"}, {{4, 11, 2}, {4, 12, 2}, {5, 12, 0}}},
  };
  for (const TStep& S : Steps) {
    SCOPED_TRACE(S.Name);
    XDoTool(S.Args);
    for (const auto& [Row, Hour, Status] : S.Expected)
      EXPECT_TRUE(WaitUntil([&, Row = Row, Hour = Hour, Status = Status] { return Grid->GetStatus(Row, Hour) == Status; }))
          << Row << " " << Hour << " is " << Grid->GetStatus(Row, Hour);
    ExpectScreenMatches(S.Name);
  }
  EXPECT_EQ(Grid->FocusRow(), 5);
  EXPECT_EQ(Grid->FocusHour(), 12);

  XDoTool({"key", "Return"});
  ASSERT_TRUE(WaitUntil([&] { return Saved; })) << "Return is the dialog's OK";
  std::string Expected, Stored;
  for (int R = 0; R < 7; ++R)
    for (int H = 0; H < 24; ++H) Expected += std::string(1, Letters[Grid->GetStatus(R, H)]);
  // Rows Monday..Sunday are WEEK_DAY 1..6, 0.
  Stored = Sqlite3(Db(), "SELECT group_concat(STATUS, '') FROM (SELECT STATUS FROM HOUR ORDER BY (WEEK_DAY + 6) % 7, "
                         "HOUR_DAY)");
  EXPECT_EQ(Stored, Expected + "\n");
}

TEST_F(HourDisplayX11, TheToolSavesTheGridOnOk) {
  FreeDatabase();
  std::string Log = DataFolder.File("tool.log");
  TDesktopProgram Tool({HOUR_GRID_TOOL}, Log);
  ASSERT_TRUE(Tool.Started());
  std::string Window;
  ASSERT_TRUE(WaitUntil([&] { return !(Window = FindVisibleWindow("^Hour grid$")).empty(); }, std::chrono::seconds(30)))
      << ReadFile(Log);
  XDoTool({"windowactivate", "--sync", Window});
  // A click on the first row, some hours in (the dialog's border, the day
  // names and five cells), advances a Monday cell; Return is the dialog's
  // OK.
  XDoTool({"mousemove", "--window", Window, "--sync", std::to_string(15 + 40 + 5 * 24), "27", "click", "1"});
  XDoTool({"key", "Return"});
  ASSERT_TRUE(WaitUntil([&] { return ReadFile(Log).find("saved") != std::string::npos; }, std::chrono::seconds(30)))
      << ReadFile(Log);
  EXPECT_EQ(Sqlite3(Db(), "SELECT WEEK_DAY, STATUS FROM HOUR WHERE STATUS <> 'P'"), "1|N\n");
}

}  // namespace
}  // namespace Meterix::Testing
