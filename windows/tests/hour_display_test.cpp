// The peak-hour grid offscreen, on a real database: loading the HOUR rows
// (a hand-edited table with strange rows included), what a save writes and
// what it leaves alone, mouse and keyboard editing, the legend's colours,
// and the cells' pixels against their statuses.
#include "windows/hour_display.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QColorDialog>
#include <QMouseEvent>
#include <QTest>
#include <functional>
#include <tuple>
#include <vector>

#include "core/settings/language.h"
#include "core/storage/meterix_db.h"
#include "platform/ui/tests/modal_answer.h"
#include "tests/support/temp_data_folder.h"

namespace Meterix {
namespace {

using Testing::AnswerNextModal;
using Testing::Sqlite3;

class HourDisplayTest : public Testing::TempDataFolderTest {
 public:  // the cases' steps reach the grid
  void SetUp() override {
    Language().SetLanguage("English");
    // The tests read and edit the database file from outside with the Sqlite3 helper, so it has to
    // be the real file in the temporary folder and not a fallback.
    ASSERT_FALSE(Database().IsFallback());
    // Room for 24 columns and 7 rows of 24 pixels and one pixel more each way: 577 by 169 for the
    // cells, beside the labels and the legend.
    Grid.resize(Grid.LabelWidth() + 24 * 24 + 1 + Grid.LegendWidth(), 7 * 24 + 1);
  }
  void TearDown() override { FreeDatabase(); }
  std::string Db() const { return DataFolder.File(TMeterixDB::FileBaseName); }
  // Reads the file, not the grid, and the answer ends in a newline. WeekDay counts as the table
  // does, from Sunday as 0, while grid rows start at Monday: row 1 is WEEK_DAY 2, and row 6 is
  // WEEK_DAY 0.
  std::string Status(int WeekDay, int Hour) {
    return Sqlite3(Db(), "SELECT STATUS FROM HOUR WHERE WEEK_DAY = " + std::to_string(WeekDay) +
                             " AND HOUR_DAY = " + std::to_string(Hour));
  }
  QPoint Centre(int Row, int Hour) const { return Grid.CellRect(Row, Hour).center(); }
  // Every cell Peak, in the file and in the grid.
  void AllPeak() {
    // Changing the file first and then loading leaves grid and file equal, with no change pending
    // for a save.
    Sqlite3(Db(), "UPDATE HOUR SET STATUS = 'P'");
    Grid.LoadFromDB();
  }
  // The event itself states which buttons are held, so the same helper makes a drag and a plain
  // hover. It is handled before sendEvent returns, so a test can check the cells right away.
  static void Move(QWidget& W, QPoint To, Qt::MouseButtons Held) {
    QMouseEvent E(QEvent::MouseMove, QPointF(To), W.mapToGlobal(QPointF(To)), Qt::NoButton, Held, Qt::NoModifier);
    QApplication::sendEvent(&W, &E);
  }

  THourDisplay Grid;
};

TEST_F(HourDisplayTest, LoadsTheRowsOfAHandEditedTable) {
  // Past the checks of the program's table: unknown letters, rows outside
  // the grid, a missing row.
  Sqlite3(Db(),
          "PRAGMA ignore_check_constraints = ON;"
          "UPDATE HOUR SET STATUS = 'N';"
          "UPDATE HOUR SET STATUS = 'I' WHERE WEEK_DAY = 0 AND HOUR_DAY = 23;"
          "UPDATE HOUR SET STATUS = 'X' WHERE WEEK_DAY = 1 AND HOUR_DAY = 5;"
          "DELETE FROM HOUR WHERE WEEK_DAY = 3 AND HOUR_DAY = 12;"
          "INSERT INTO HOUR VALUES (1, 30, 'I'), (9, 2, 'I'), (-1, 0, 'I'), (1, -1, 'I')");
  Grid.LoadFromDB();
  // WEEK_DAY 0 is Sunday, the last row of the grid.
  EXPECT_EQ(Grid.GetStatus(6, 23), hsIgnoreHour) << "Sunday 23:00, the bottom-right cell";
  EXPECT_EQ(Grid.GetStatus(0, 5), hsOnPeakHour) << "an unknown letter is Peak";
  // Before loading, a cell holds (row * 24 + hour) % 3. Here that is 60 % 3 = 0, Peak, which
  // differs from the Off-peak of the rows around it.
  EXPECT_EQ(Grid.GetStatus(2, 12), (2 * 24 + 12) % 3) << "a cell without a row keeps its value";
  for (int R = 0; R < 7; ++R)
    for (int H = 0; H < 24; ++H) {
      // The three cells already checked above.
      if ((R == 6 && H == 23) || (R == 0 && H == 5) || (R == 2 && H == 12)) continue;
      EXPECT_EQ(Grid.GetStatus(R, H), hsOffPeakHour) << R << " " << H << ": rows outside the grid land nowhere";
    }
  EXPECT_FALSE(Grid.Modified());

  // The missing row is written by the next save, beside the changed cell.
  QTest::mouseClick(&Grid, Qt::LeftButton, Qt::NoModifier, Centre(2, 12));
  // This cell was loaded as N, so one click takes it from 1 to 2, the letter I. The click on the
  // cell without a row takes it from 0 to 1.
  QTest::mouseClick(&Grid, Qt::LeftButton, Qt::NoModifier, Centre(1, 0));
  const int Missing = Grid.GetStatus(2, 12);
  Grid.SaveToDB();
  // Indexed by status: 0 Peak, 1 Off-peak, 2 Unmetered.
  const char Letters[] = {'P', 'N', 'I'};
  EXPECT_EQ(Status(3, 12), std::string(1, Letters[Missing]) + "\n");
  EXPECT_EQ(Status(2, 0), "I\n");
  // 7 * 24 = 168, so the deleted row is back and no cell has two.
  EXPECT_EQ(Sqlite3(Db(), "SELECT COUNT(*) FROM HOUR WHERE WEEK_DAY BETWEEN 0 AND 6 AND HOUR_DAY BETWEEN 0 AND 23"),
            "168\n");
  // The 168 cells and the four strange rows put in above, which a save neither removes nor adds
  // to.
  EXPECT_EQ(Sqlite3(Db(), "SELECT COUNT(*) FROM HOUR"), "172\n") << "nothing written outside the grid";
}

TEST_F(HourDisplayTest, SavesOnlyAfterAChangeAndChangesOnlyDifferentRows) {
  AllPeak();
  TMeterixDB& D = Database();
  struct TCase {
    const char* Name;
    // The cases build on each other without a reset. Three clicks go 0, 1, 2 and back to 0; the
    // single click of the last case then leaves 1.
    int Clicks;  // on Tuesday 10:00
    uint64_t Statements;
    int Changes;
  } Cases[] = {
      {"no change: nothing runs", 0, 0, 0},
      {"three clicks: back to Peak, still saved, no row changed", 3, 168, 0},
      {"one click: one row", 1, 168, 1},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    for (int I = 0; I < C.Clicks; ++I) QTest::mouseClick(&Grid, Qt::LeftButton, Qt::NoModifier, Centre(1, 10));
    // Taken after the clicks, so that only the save is counted.
    const uint64_t Ran = D.StatementsRun();
    // SQLite counts the changed rows since the connection was opened, so only the difference
    // belongs to this save. A difference of 0 after 168 statements shows that equal rows are not
    // written again.
    const int Changed = sqlite3_total_changes(D.Handle());
    Grid.SaveToDB();
    // The transaction's own two statements are not the grid's.
    const uint64_t Statements = D.StatementsRun() - Ran;
    // After a change the count may lie between 168 and 170, and without one between 0 and 2.
    EXPECT_GE(Statements, C.Statements);
    EXPECT_LE(Statements, C.Statements + 2);
    EXPECT_EQ(sqlite3_total_changes(D.Handle()) - Changed, C.Changes);
  }
  // Row 1 of the grid is WEEK_DAY 2, and its status 1 is stored as N.
  EXPECT_EQ(Status(2, 10), "N\n");
}

TEST_F(HourDisplayTest, MouseEditing) {
  struct TCase {
    const char* Name;
    // Gets the fixture as an argument because the lambdas capture nothing.
    std::function<void(HourDisplayTest&)> Do;
    std::vector<std::tuple<int, int, int>> Expected;  // row, hour, status
  } Cases[] = {
      {"a press advances", [](HourDisplayTest& T) { QTest::mouseClick(&T.Grid, Qt::LeftButton, {}, T.Centre(0, 0)); },
       {{0, 0, 1}, {0, 1, 0}}},
      {"a right press changes nothing",
       [](HourDisplayTest& T) { QTest::mouseClick(&T.Grid, Qt::RightButton, {}, T.Centre(0, 0)); }, {{0, 0, 0}}},
      {"a drag paints the pressed cell's new status",
       [](HourDisplayTest& T) {
         // The press takes the cell from 0 to 1, and the drag hands on this 1 instead of advancing
         // each cell by itself.
         QTest::mousePress(&T.Grid, Qt::LeftButton, {}, T.Centre(3, 2));
         for (int H = 3; H <= 5; ++H) Move(T.Grid, T.Centre(3, H), Qt::LeftButton);
         QTest::mouseRelease(&T.Grid, Qt::LeftButton, {}, T.Centre(3, 5));
         // After the release a move without a button must paint nothing, so hour 7 stays 0.
         Move(T.Grid, T.Centre(3, 7), Qt::NoButton);
       },
       {{3, 2, 1}, {3, 3, 1}, {3, 4, 1}, {3, 5, 1}, {3, 6, 0}, {3, 7, 0}}},
      {"one merged move over five cells paints them all",
       [](HourDisplayTest& T) {
         QTest::mousePress(&T.Grid, Qt::LeftButton, {}, T.Centre(5, 10));
         // A single event from hour 10 to 15, as when moves are merged on a busy system: hours 11
         // to 14 get no event of their own and must be filled in. Hours 9 and 16 show that the
         // painting stops at both ends.
         Move(T.Grid, T.Centre(5, 15), Qt::LeftButton);
         QTest::mouseRelease(&T.Grid, Qt::LeftButton, {}, T.Centre(5, 15));
       },
       {{5, 9, 0}, {5, 10, 1}, {5, 11, 1}, {5, 12, 1}, {5, 13, 1}, {5, 14, 1}, {5, 15, 1}, {5, 16, 0}}},
      {"a jump across rows paints the cells on the way",
       [](HourDisplayTest& T) {
         QTest::mousePress(&T.Grid, Qt::LeftButton, {}, T.Centre(1, 20));
         // The same down a column: rows 2 and 3 lie between the two events.
         Move(T.Grid, T.Centre(4, 20), Qt::LeftButton);
         QTest::mouseRelease(&T.Grid, Qt::LeftButton, {}, T.Centre(4, 20));
       },
       {{1, 20, 1}, {2, 20, 1}, {3, 20, 1}, {4, 20, 1}, {5, 20, 0}}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    // Every case starts from 0 in all cells, so the expected numbers do not depend on the cases
    // before it.
    AllPeak();
    C.Do(*this);
    for (const auto& [Row, Hour, S] : C.Expected) EXPECT_EQ(Grid.GetStatus(Row, Hour), S) << Row << " " << Hour;
  }
  // The information text names the cell the mouse entered, after its
  // change.
  EXPECT_EQ(Grid.InformationText(), "Fri 20:00 - 20:59\r\nOff-peak");
}

TEST_F(HourDisplayTest, KeyboardEditing) {
  AllPeak();
  Grid.show();
  QApplication::setActiveWindow(&Grid);
  Grid.setFocus();
  // Key events need the focus, and the focus needs an active window.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&Grid));
  // The cases are one continuous walk from cell (0, 0), each starting where the last one ended.
  // Two spaces bring (1, 0) to 2, and the shifted arrows carry this 2 to (1, 1) and (2, 1).
  // Reordering them changes every expectation after that point.
  struct TCase {
    const char* Name;
    int Key;
    Qt::KeyboardModifiers Modifiers;
    int Row, Hour;  // the focus cell afterwards
    std::vector<std::tuple<int, int, int>> Expected;
  } Cases[] = {
      {"right", Qt::Key_Right, {}, 0, 1, {{0, 1, 0}}},
      {"down", Qt::Key_Down, {}, 1, 1, {}},
      {"end", Qt::Key_End, {}, 1, 23, {}},
      {"right stops at the edge", Qt::Key_Right, {}, 1, 23, {}},
      {"home", Qt::Key_Home, {}, 1, 0, {}},
      {"space advances", Qt::Key_Space, {}, 1, 0, {{1, 0, 1}}},
      {"space again", Qt::Key_Space, {}, 1, 0, {{1, 0, 2}}},
      {"shift right carries the status", Qt::Key_Right, Qt::ShiftModifier, 1, 1, {{1, 1, 2}, {1, 0, 2}}},
      {"and on", Qt::Key_Down, Qt::ShiftModifier, 2, 1, {{2, 1, 2}, {2, 2, 0}}},
      {"up without shift paints nothing", Qt::Key_Up, {}, 1, 1, {{0, 1, 0}}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    QTest::keyClick(&Grid, Qt::Key(C.Key), C.Modifiers);
    EXPECT_EQ(Grid.FocusRow(), C.Row);
    EXPECT_EQ(Grid.FocusHour(), C.Hour);
    for (const auto& [Row, Hour, S] : C.Expected) EXPECT_EQ(Grid.GetStatus(Row, Hour), S) << Row << " " << Hour;
  }
  // The walk ends on row 1, hour 1, which the shifted step set to 2.
  EXPECT_EQ(Grid.InformationText(), "Tue 1:00 - 1:59\r\nUnmetered");
  EXPECT_EQ(Grid.accessibleDescription().toStdString(), Grid.InformationText());
  // Return and Escape are the dialog's.
  for (int Key : {Qt::Key_Return, Qt::Key_Escape}) {
    // Built by hand so that its accepted flag can be read afterwards. A key event starts out
    // accepted, so false means the grid let it go, and in a dialog it then reaches the parent.
    QKeyEvent E(QEvent::KeyPress, Key, Qt::NoModifier);
    QApplication::sendEvent(&Grid, &E);
    EXPECT_FALSE(E.isAccepted()) << Key;
  }
}

TEST_F(HourDisplayTest, LegendBoxesAndF2ChangeTheColours) {
  AllPeak();
  Grid.show();
  ASSERT_FALSE(Grid.grab().isNull());  // paints, placing the legend
  struct TCase {
    const char* Name;
    std::function<void(HourDisplayTest&)> Open;
    // Also the number of the legend box clicked. F2 goes by the focused cell instead, here a Peak
    // one, hence 0.
    int Status;
    bool Confirm;
  } Cases[] = {
      {"off-peak box", [](HourDisplayTest& T) { QTest::mouseClick(&T.Grid, Qt::LeftButton, {}, T.Grid.LegendBox(1).center()); },
       1, true},
      {"cancelled", [](HourDisplayTest& T) { QTest::mouseClick(&T.Grid, Qt::LeftButton, {}, T.Grid.LegendBox(2).center()); },
       2, false},
      {"F2 on a peak cell", [](HourDisplayTest& T) { QTest::keyClick(&T.Grid, Qt::Key_F2); }, 0, true},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    const Platform::TColor Before = Grid.StatusColor(C.Status);
    // Arranged before the dialog is opened, because the step that opens it does not return until
    // it is answered.
    AnswerNextModal<QColorDialog>([&C](QColorDialog& D) {
      // The cancelled case picks the colour too, so the old one staying shows that reject()
      // dropped the choice.
      D.setCurrentColor(QColor(12, 34, 56));
      C.Confirm ? D.accept() : D.reject();
    });
    C.Open(*this);
    EXPECT_EQ(Grid.StatusColor(C.Status), C.Confirm ? Platform::RGBToColor(12, 34, 56) : Before);
  }
  EXPECT_FALSE(Grid.Modified()) << "colours are not cells";
}

TEST_F(HourDisplayTest, CellPixelsShowTheirStatus) {
  AllPeak();
  // One click here and two on the other cell give a 1 and a 2 among the zeros, so all three
  // colours are in the picture.
  QTest::mouseClick(&Grid, Qt::LeftButton, {}, Centre(2, 3));
  QTest::mouseClick(&Grid, Qt::LeftButton, {}, Centre(4, 7));
  QTest::mouseClick(&Grid, Qt::LeftButton, {}, Centre(4, 7));
  const QImage Shot = Grid.grab().toImage();
  // The grabbed image is in device pixels and CellRect in logical ones. At a ratio of 2 the
  // logical point (13, 13) is the pixel (26, 26).
  const qreal Scale = Shot.devicePixelRatio();
  for (int R = 0; R < 7; ++R)
    for (int H = 0; H < 24; ++H) {
      // Inside the frame, clear of the present hour's square.
      const QRect C = Grid.CellRect(R, H);
      const QPoint P((C.left() + 3) * Scale, (C.top() + 3) * Scale);
      // The wanted colour is taken from the grid, so the test holds for whatever colours are set.
      const Platform::TRGB Want = Platform::ColorToRGB(Grid.StatusColor(Grid.GetStatus(R, H)));
      EXPECT_EQ(Shot.pixelColor(P), QColor(Want.R, Want.G, Want.B)) << R << " " << H;
    }
}

}  // namespace
}  // namespace Meterix
