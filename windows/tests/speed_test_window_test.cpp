// The speed test window on a real database and the program's real speed
// test object: the stored results' texts, bars, stars and order, the
// switch between average and maximum, the gauge's phases, Clear Log, the
// schedule dialog, and the lookup that fails until Refresh finds a
// service.
#include "windows/speed_test_form.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <cmath>

#include "core/formats/date_format.h"
#include "core/formats/system_report_locale.h"
#include "core/settings/formatter.h"
#include "core/settings/language.h"
#include "core/settings/settings.h"
#include "core/storage/meterix_db.h"
#include "core/system/gui_dispatcher.h"
#include "platform/ui/action_list.h"
#include "platform/ui/state_switch.h"
#include "platform/ui/tests/modal_answer.h"
#include "windows/tests/ok_cancel_answer.h"
#include "services/auto_speed_test.h"
#include "services/tests/speed_service_nginx.h"
#include "shell/gui_dispatcher_qt.h"
#include "shell/modal_buttons.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/wait_for.h"
#include "windows/conn_info.h"
#include "windows/ratings.h"
#include "windows/sched_speed_test_form.h"

namespace Meterix {
namespace {

using Vellum::PVellumNode;
using Vellum::TColumnIndex;
using Vellum::TVSTTextType;
using F = TfmSpeedTest;

// Expected captions go through the language table too, so the comparisons do not hang on which
// language is loaded.
std::string Tr(const std::string& Text) { return Language().Translate(Text); }

// Rates are held in bytes per second: one Mbit/s is 1,000,000 / 8 = 125,000 of them.
// BytesOfMbit(95) is 11,875,000, which the raw export in bits shows as 95000000.
constexpr uint64_t BytesOfMbit(uint64_t Mbit) { return Mbit * 125000; }

// In most rows two of the values score high and the third sits on or next to a step, so the
// expected number is the score of that third value. The first row gets 4 because 95 Mbit/s down is
// below the 100 needed for 5, while 12 ms and 25 Mbit/s up both reach 5. A ping of 0 does not pull
// the rating down, but -1 gives 1.
TEST(SpeedTestWindowRating, SmallestOfThePingDownloadAndUploadScores) {
  const struct {
    int32_t Ping;
    uint64_t Down, Up;
    int Rating;
  } Cases[] = {
      {12, BytesOfMbit(95), BytesOfMbit(25), 4},
      {12, BytesOfMbit(100), BytesOfMbit(20), 5},
      {20, BytesOfMbit(100), BytesOfMbit(20), 4},
      {50, BytesOfMbit(100), BytesOfMbit(20), 3},
      {150, BytesOfMbit(100), BytesOfMbit(20), 2},
      {151, BytesOfMbit(100), BytesOfMbit(20), 1},
      {-1, BytesOfMbit(100), BytesOfMbit(20), 1},
      {0, BytesOfMbit(4), BytesOfMbit(20), 1},
      {0, BytesOfMbit(5), BytesOfMbit(20), 2},
      {0, BytesOfMbit(20), BytesOfMbit(20), 3},
      {0, BytesOfMbit(100), 0, 1},
      {0, BytesOfMbit(100), BytesOfMbit(1), 2},
      {0, BytesOfMbit(100), BytesOfMbit(5), 3},
      {0, BytesOfMbit(100), BytesOfMbit(10), 4},
      // 4.5 Mbit/s rounds to the even 4, 5.5 to 6.
      {0, 562500, BytesOfMbit(20), 1},
      {0, 687500, BytesOfMbit(20), 2},
      // A damaged rate near the top of the range stays a large one.
      {0, UINT64_MAX, UINT64_MAX - 7, 5},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(F::GetRating(C.Ping, C.Down, C.Up), C.Rating) << C.Ping << " ms " << C.Down << " " << C.Up;
  // The expected value is worked out in double, because UINT64_MAX * 8 in 64-bit integers would
  // wrap round to 2^64 - 8 before the division.
  EXPECT_EQ(RateMbit(UINT64_MAX), uint64_t(std::llround(double(UINT64_MAX) * 8 / 1e6)));
  // UINT64_MAX / 8 + 1 is 2^61, the smallest rate whose bits no longer fit: times 8 it is exactly
  // 2^64, which would wrap to 0. The result has to stop at UINT64_MAX instead.
  EXPECT_EQ(RateBits(UINT64_MAX / 8 + 1), UINT64_MAX);
}

class SpeedTestWindow : public Testing::TempDataFolderTest {
 protected:
  // The dispatcher is in place before a test builds its window, since results of the lookup reach
  // the window through the GUI queue. DisplayUnit 1 makes raw rates come out in bits, and
  // DisplayOrder 0 puts download to the left of upload; expected values below rely on both.
  void SetUp() override {
    InstallReportDefaults();
    SetGuiDispatcher(&Dispatcher);
    Database();
    Settings().DisplayUnit = 1;
    Settings().DisplayOrder = 0;
  }
  void TearDown() override {
    // The test object goes first, then the queue is run once while the dispatcher is still
    // installed, so calls already queued are handled before the database and settings they might
    // use are taken away.
    FreeAutoSpeedTest();
    QCoreApplication::processEvents();
    // The dispatcher is a member of the fixture, so the global pointer to it has to be cleared
    // before the fixture is destroyed.
    SetGuiDispatcher(nullptr);
    // The settings outlive a single test, so the values changed by the tests are put back here. A
    // new test that changes another setting needs a line here as well.
    Settings().Hidden().SpeedTestUrl = "";
    Settings().Hidden().SpeedTestPingTarget = DefaultSpeedTestPingTarget;
    Settings().DisplayUnit = 1;
    Settings().DisplayOrder = 1;
    Settings().EnableAutoSpeedTest = false;
    Settings().AutoSpeedTestMinutes = 60;
    FreeDatabase();
  }
  // Goes to the database file itself and not through the window or its loaded rows, so it shows
  // what was really stored. It also lets a test insert values that AddSpeedTest is not asked to
  // write. Each result row ends in a newline, hence expected texts such as "2\n".
  std::string Sql(const std::string& Text) const { return Testing::Sqlite3(DataFolder.File("Meterix.db3"), Text); }
  // Rates are in bytes per second and come in pairs, average before maximum, first for download
  // and then for upload. The INSERT in the wrap test lists its columns in another order, both
  // averages first.
  static TSpeedTestItem Item(TDateTime At, int32_t Ping, uint64_t AvgIn, uint64_t MaxIn, uint64_t AvgOut,
                             uint64_t MaxOut) {
    TSpeedTestItem I;
    I.Timestamp = At;
    I.Ping = Ping;
    I.AvgIn = AvgIn;
    I.MaxIn = MaxIn;
    I.AvgOut = AvgOut;
    I.MaxOut = MaxOut;
    I.IpAddress = "192.0.2.7";
    I.Location = "Amsterdam";
    return I;
  }
  // The text starts out empty, so a cell for which the tree supplies nothing compares equal to "".
  static std::string Text(F& W, PVellumNode Node, TColumnIndex Column, TVSTTextType Kind) {
    std::string T;
    W.stSpeedTest->DoGetText(Node, Column, Kind, T);
    return T;
  }
  // Finds a row by its time and not by its place, so the result does not depend on the sort order.
  // The match is exact, with no tolerance: the time must come back from the database as the very
  // value that was stored. Gives nullptr when no row matches.
  static PVellumNode RowAt(F& W, TDateTime At) {
    for (PVellumNode N = W.stSpeedTest->GetFirst(); N; N = W.stSpeedTest->GetNext(N))
      if (W.stSpeedTest->GetNodeObjectAs<TSpeedTestItem>(N)->Timestamp == At) return N;
    return nullptr;
  }
  // Runs the GUI thread's queue until Condition holds.
  static bool Until(const std::function<bool()>& Condition,
                    std::chrono::milliseconds Limit = Testing::DefaultWaitLimit) {
    // The queue is run before each check because the test occupies the GUI thread: a plain wait
    // would hold up the very calls that are to make the condition true.
    return Testing::WaitFor(
        [&] {
          QCoreApplication::processEvents();
          return Condition();
        },
        Limit);
  }
  // Lies on a whole minute, so formats that drop the seconds lose nothing. Times count in days:
  // Earlier - 1 is the same time a day before, and 1.0 / 86400 is one second.
  const TDateTime Earlier = EncodeDate(2026, 3, 4) + EncodeTime(10, 20, 0);
  TQtGuiDispatcher Dispatcher;
};

TEST_F(SpeedTestWindow, RowTextsFollowTheKindTheUnitAndTheSwitch) {
  // Average and maximum differ in both directions, 10 against 95 Mbit/s down and 5 against 25 up,
  // so a text taken from the wrong field shows up.
  AddSpeedTest(Database(), Item(Earlier, 12, 1250000, BytesOfMbit(95), BytesOfMbit(5), BytesOfMbit(25)));
  AddSpeedTest(Database(), Item(Earlier - 1, 0, 1000, 2000, 3000, 4000));
  F W;
  ASSERT_EQ(W.stSpeedTest->RootNodeCount(), 2u);
  EXPECT_EQ(W.History()[0].Timestamp, Earlier) << "newest first";
  EXPECT_EQ(W.SpeedSwitch->ItemIndex(), 1) << "Maximum Speed first";
  // The nodes are kept through the sorts further down, where the first node of the tree is
  // compared with them.
  const PVellumNode Row = RowAt(W, Earlier), NoPing = RowAt(W, Earlier - 1);
  // Switch 0 is the average and 1 the maximum. In raw export unit 1 gives bits, unit 0 bytes and
  // unit 2 an empty text, while the other kinds go through the formatter. The rating follows the
  // switch: at maximum 95 Mbit/s down holds it at 4; at average 10 down scores 2 and 5 up scores
  // 3, so 2 remains.
  const struct {
    int Unit, Switch;
    TColumnIndex Column;
    TVSTTextType Kind;
    std::string Text;
  } Cases[] = {
      {1, 1, F::ColTime, Vellum::ttNormal, Formatter().FormatDayTime(Earlier, true)},
      {1, 1, F::ColTime, ttExport, Formatter().FormatDayTime(Earlier, false)},
      {1, 1, F::ColTime, ttExportRaw, "2026-03-04 10:20"},
      {1, 1, F::ColPing, Vellum::ttNormal, "12 " + Tr("ms")},
      {1, 1, F::ColPing, ttExportRaw, "12"},
      {1, 1, F::ColDownload, Vellum::ttNormal, Formatter().FormatRate(BytesOfMbit(95))},
      {1, 1, F::ColDownload, ttExportRaw, "95000000"},
      {1, 0, F::ColDownload, ttExportRaw, "10000000"},
      {0, 0, F::ColDownload, ttExportRaw, "1250000"},
      {2, 0, F::ColDownload, ttExportRaw, ""},
      {1, 0, F::ColDownload, ttExport, Formatter().FormatRate(1250000)},
      {1, 1, F::ColUpload, ttExportRaw, "25000000"},
      {1, 0, F::ColUpload, ttExportRaw, "5000000"},
      {1, 1, F::ColRating, Vellum::ttNormal, ""},
      {1, 1, F::ColRating, ttExport, "\u2605\u2605\u2605\u2605"},
      {1, 1, F::ColRating, ttExportRaw, "4"},
      // 10 Mbit/s down scores 2 under the average.
      {1, 0, F::ColRating, ttExportRaw, "2"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE("unit " + std::to_string(C.Unit) + " switch " + std::to_string(C.Switch) + " column " +
                 std::to_string(C.Column) + " kind " + std::to_string(C.Kind));
    // The window was built before this change, so the texts must take the unit and the switch at
    // the moment they are asked for, not from a copy made on loading.
    Settings().DisplayUnit = uint8_t(C.Unit);
    W.SpeedSwitch->SetItemIndex(C.Switch);
    EXPECT_EQ(Text(W, Row, C.Column, C.Kind), C.Text);
  }
  Settings().DisplayUnit = 1;
  W.SpeedSwitch->SetItemIndex(1);
  EXPECT_EQ(Text(W, NoPing, F::ColPing, Vellum::ttNormal), "") << "no ping, no text";
  EXPECT_EQ(Text(W, NoPing, F::ColPing, ttExportRaw), "0");
  // Sorting by download follows the switch.
  W.stSpeedTest->SortTree(F::ColDownload, Vellum::sdAscending);
  EXPECT_EQ(W.stSpeedTest->GetFirst(), NoPing);
  W.SpeedSwitch->SetItemIndex(0);
  W.stSpeedTest->SortTree(F::ColDownload, Vellum::sdDescending);
  EXPECT_EQ(W.stSpeedTest->GetFirst(), Row);
  // The largest download among the rows, in bytes per second whatever the display unit, taken from
  // the field the switch selects.
  EXPECT_EQ(W.MaxDownload(), 1250000u);
  W.SpeedSwitch->SetItemIndex(1);
  EXPECT_EQ(W.MaxDownload(), BytesOfMbit(95));
}

TEST_F(SpeedTestWindow, RatesNearTheTopOfTheRangeDoNotWrap) {
  // A damaged row: times 8 its rates pass 2^64 by a few bits.
  Sql("INSERT INTO SPEEDTEST (TIMESTAMP, PING, AVG_IN, AVG_OUT, MAX_IN, MAX_OUT) VALUES ('2026-03-04 10:20:00', 12, "
      "-8, -8, 2305843009213693953, 2305843009213693953)");
  F W;
  ASSERT_EQ(W.stSpeedTest->RootNodeCount(), 1u);
  const PVellumNode Row = W.stSpeedTest->GetFirst();
  // The stored 2305843009213693953 is 2^61 + 1. Times 8 that is 2^64 + 8, which would wrap to a
  // download of 8 bit/s; the text has to show the top of the range instead.
  EXPECT_EQ(Text(W, Row, F::ColDownload, ttExportRaw), std::to_string(UINT64_MAX));
  EXPECT_EQ(Text(W, Row, F::ColDownload, Vellum::ttNormal), Formatter().FormatBitRate(UINT64_MAX));
  EXPECT_EQ(Text(W, Row, F::ColRating, ttExportRaw), "5");
  // Stored negative: read back near the top, and kept there.
  W.SpeedSwitch->SetItemIndex(0);
  // The stored -8 reads as 2^64 - 8 when taken as unsigned. Multiplied by 8 it would wrap to 2^64
  // - 64, still huge but not the capped value, so the exact comparison tells the two apart.
  EXPECT_EQ(Text(W, Row, F::ColUpload, ttExportRaw), std::to_string(UINT64_MAX));
  EXPECT_EQ(Text(W, Row, F::ColRating, ttExportRaw), "5");
}

TEST_F(SpeedTestWindow, DisplayOrderOneSwapsTheColumnsNotTheirTexts) {
  AddSpeedTest(Database(), Item(Earlier, 12, 1, BytesOfMbit(95), 1, BytesOfMbit(25)));
  for (const uint8_t Order : {uint8_t(0), uint8_t(1)}) {
    // The order is set before the window is built, and each round builds a new one, because the
    // column positions are looked at as they stand after construction.
    Settings().DisplayOrder = Order;
    F W;
    // Columns are indexed by their fixed identity, while Position is the place on screen. Swapping
    // may change the position alone: caption and cell text must stay with the index.
    auto& Columns = W.stSpeedTest->Header().Columns();
    EXPECT_EQ(Columns[F::ColDownload].Position(), Order ? 3u : 2u);
    EXPECT_EQ(Columns[F::ColUpload].Position(), Order ? 2u : 3u);
    EXPECT_EQ(Columns[F::ColDownload].Text(), Tr("Download"));
    EXPECT_EQ(Text(W, W.stSpeedTest->GetFirst(), F::ColDownload, ttExportRaw), "95000000");
  }
}

TEST_F(SpeedTestWindow, RowsNewerThanTheWindowAreBold) {
  // Taken before the window exists, so it is a lower bound for the opening time.
  const TDateTime Opened = Now();
  AddSpeedTest(Database(), Item(Earlier, 12, 1, 2, 3, 4));
  F W;
  EXPECT_GE(W.OpenTime(), Opened);
  // One second past the opening stays newer even if the time is cut to whole seconds: opened at
  // 30.7 s, the row is at 31.7 s and would be cut to 31.0.
  AddSpeedTest(Database(), Item(W.OpenTime() + 1.0 / 86400, 12, 1, 2, 3, 4));
  W.LoadHistory();
  ASSERT_EQ(W.stSpeedTest->RootNodeCount(), 2u);
  for (PVellumNode N = W.stSpeedTest->GetFirst(); N; N = W.stSpeedTest->GetNext(N)) {
    Vellum::TVellumFont Font;
    // The paint handler is called directly, with nullptr as its second argument, so it has to set
    // the font without using that. Font is new for each row, so bold from one row cannot carry
    // over to the next.
    W.stSpeedTest->OnPaintText(W.stSpeedTest, nullptr, N, F::ColTime, Vellum::ttNormal, Font);
    EXPECT_EQ(Font.Bold, W.stSpeedTest->GetNodeObjectAs<TSpeedTestItem>(N)->Timestamp > W.OpenTime());
  }
}

TEST_F(SpeedTestWindow, ClearLogAsksAndEmptiesTheResults) {
  AddSpeedTest(Database(), Item(Earlier, 12, 1, 2, 3, 4));
  AddSpeedTest(Database(), Item(Earlier - 1, 12, 1, 2, 3, 4));
  F W;
  // Cancel comes first because OK removes the rows that the Cancel round needs to find untouched.
  for (const bool Ok : {false, true}) {
    SCOPED_TRACE(Ok ? "OK" : "Cancel");
    // Captioned by the window it belongs to, with a warning: the records
    // go for good.
    QString Title, Text;
    // Starts as NoIcon, so a box that never opened fails the icon check below.
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    // The answer is set up before Execute, since a modal box holds the caller until one of its
    // buttons is clicked. The texts are copied out because they are compared after the box has
    // closed.
    Testing::AnswerNextModal<QMessageBox>([&](QMessageBox& Box) {
      Title = Box.windowTitle();
      Text = Box.text();
      Icon = Box.icon();
      Box.button(Ok ? QMessageBox::Ok : QMessageBox::Cancel)->click();
    });
    W.acClear->Execute();
    EXPECT_EQ(Text.toStdString(), Tr("Clear all records?"));
    EXPECT_EQ(Title, W.windowTitle());
    EXPECT_EQ(Icon, QMessageBox::Warning);
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM SPEEDTEST"), Ok ? "0\n" : "2\n");
    EXPECT_EQ(W.stSpeedTest->RootNodeCount(), Ok ? 0u : 2u);
    // Update is run by hand to bring the enabled state up to date before it is read. With no rows
    // left there is nothing to clear or save.
    W.acClear->Update();
    W.acSave->Update();
    EXPECT_EQ(W.acClear->isEnabled(), !Ok);
    EXPECT_EQ(W.acSave->isEnabled(), !Ok);
  }
}

// A gauge source the test sets.
struct TSetGauge : TSpeedGaugeSource {
  uint8_t P = 0;
  // Rate is in bytes per second, the unit FormatRate is given for the expected text; Elapsed is in
  // whole seconds and sets the length of the bar.
  uint64_t Rate = 0, Elapsed = 0;
  uint8_t Phase() const override { return P; }
  uint64_t CurrentRate() const override { return Rate; }
  uint64_t ElapsedSeconds() const override { return Elapsed; }
};

TEST(SpeedTestWindowGauge, PingDotsAndTheGrowingBar) {
  QFont Font;
  Font.setPixelSize(12);
  const TGaugeColors Colors{0xFFFFFF, 0x000000, 0x00A000, 0x0000C0};
  Platform::TBitmap32 B;
  TSetGauge S;
  for (const double Scale : {1.0, 2.0}) {
    SCOPED_TRACE(Scale);
    const int W = int(700 * Scale), H = int(40 * Scale);
    S.P = TSpeedTest::PhaseIdle;
    EXPECT_TRUE(PaintSpeedGauge(B, W, H, S, 0, Scale, Font, Colors).Text.empty());
    S.P = TSpeedTest::PhasePing;
    // The dots repeat every four steps: none, one, two, three, then none again at step 4 and one
    // at step 5.
    for (uint32_t Step = 0; Step < 6; ++Step)
      EXPECT_EQ(PaintSpeedGauge(B, W, H, S, Step, Scale, Font, Colors).Text,
                "\u231B " + Tr("Ping") + std::string(Step % 4, '.'));
    for (const uint8_t Phase : {TSpeedTest::PhaseUpload, TSpeedTest::PhaseDownload}) {
      S.P = Phase;
      S.Rate = 2500000;
      const bool Up = Phase == TSpeedTest::PhaseUpload;
      int Unit = 0, Room = 0;
      // The bar grows by Unit pixels a second until it fills Room, and the seconds lie on both
      // sides of that point. With a Room of 610, Unit is 20: 29 s gives 580, 31 s would give 620
      // and is cut to 610, and 1000 s stays there.
      for (const uint64_t Seconds : {0, 1, 2, 10, 29, 31, 1000}) {
        S.Elapsed = Seconds;
        const TGaugeLayout L = PaintSpeedGauge(B, W, H, S, 0, Scale, Font, Colors);
        EXPECT_EQ(L.Text, Formatter().FormatRate(2500000, Up ? "\u25B2" : "\u25BC"));
        Unit = L.Unit;
        Room = L.Room;
        ASSERT_GT(Room, 0);
        EXPECT_EQ(Unit, int(std::lround(Room / 30.0)));
        EXPECT_EQ(L.Bar.width(), std::min<int64_t>(Room, int64_t(Unit) * int64_t(Seconds))) << Seconds << " s";
        // The bar must leave a margin of 10 pixels at the right, scaled with the rest. right() is
        // the last pixel inside the bar, so 1 is added to get its outer edge.
        EXPECT_EQ(L.Bar.right() + 1 <= W - int(std::lround(10 * Scale)), true);
        if (L.Bar.width() > 10) {
          // Sampled in the middle of the bar, away from its edges, and only for bars wide enough
          // to have a clear middle; at 0 seconds there is no pixel to look at.
          const Platform::TColor Ink = B.PixelColor(L.Bar.left() + L.Bar.width() / 2, L.Bar.center().y());
          EXPECT_EQ(Ink, Up ? Colors.SendColor : Colors.RecvColor);
        }
      }
    }
  }
}

TEST_F(SpeedTestWindow, ScheduleDialogEnablesOkForFiveTo1440AndStoresOnOk) {
  {
    TfmSchedSpeedTest D;
    const struct {
      const char* Typed;
      bool Ok;
    } Cases[] = {{"4", false}, {"1441", false}, {"", false}, {"5", true}, {"7", true}, {"1440", true},
                 {"0", false}, {"99999999999", false}};
    // The text is put in with setText, which does not pass through the field's validation, so
    // values that could not be typed are judged too. An empty text and a number beyond 32 bits
    // must both leave OK disabled.
    for (const auto& C : Cases) {
      D.edInterval->setText(QString::fromLatin1(C.Typed));
      EXPECT_EQ(D.ModalControls()->btOK->isEnabled(), C.Ok) << '"' << C.Typed << '"';
    }
    // Only digits go in.
    D.edInterval->clear();
    // Sent as key presses because it is the typing that is filtered: the letter is dropped and the
    // digits on either side of it join up.
    QTest::keyClicks(D.edInterval, QStringLiteral("1a2"));
    EXPECT_EQ(D.edInterval->text(), QStringLiteral("12"));
    // The arrows step by 5 within the bounds.
    D.SetInterval(7);
    // The step is added to the value as it stands, not to the nearest multiple of 5: 7 becomes 12,
    // not 10.
    D.btUp->click();
    EXPECT_EQ(D.edInterval->text(), QStringLiteral("12"));
    D.SetInterval(1440);
    D.btUp->click();
    EXPECT_EQ(D.edInterval->text(), QStringLiteral("1440"));
    D.SetInterval(5);
    // 5 - 5 would be 0, below the lower bound, so the value stays at 5.
    D.btDown->click();
    EXPECT_EQ(D.edInterval->text(), QStringLiteral("5"));
    // So do the Up and Down keys in the field, as in any field with arrows.
    D.SetInterval(7);
    QTest::keyClick(D.edInterval, Qt::Key_Up);
    EXPECT_EQ(D.edInterval->text(), QStringLiteral("12"));
    QTest::keyClick(D.edInterval, Qt::Key_Down);
    // The first press took 12 down to 7; this one would reach 2 and is held at 5.
    QTest::keyClick(D.edInterval, Qt::Key_Down);
    EXPECT_EQ(D.edInterval->text(), QStringLiteral("5"));
    D.SetInterval(1440);
    QTest::keyClick(D.edInterval, Qt::Key_Up);
    EXPECT_EQ(D.edInterval->text(), QStringLiteral("1440"));
  }
  Settings().EnableAutoSpeedTest = true;
  Settings().AutoSpeedTestMinutes = 60;
  F W;
  // Cancel stores nothing; OK stores both and saves.
  for (const bool Ok : {false, true}) {
    // The second round expects to find 60 and the box ticked again, which also proves that Cancel
    // in the first round left the settings alone.
    Testing::AnswerNextModal<TfmSchedSpeedTest>([Ok](TfmSchedSpeedTest& D) {
      EXPECT_TRUE(D.Enabled());
      EXPECT_EQ(D.edInterval->text(), QStringLiteral("60"));
      D.cbEnableScheduledTest->setChecked(false);
      D.edInterval->setText(QStringLiteral("7"));
      (Ok ? D.ModalControls()->btOK : D.ModalControls()->btCancel)->click();
    });
    W.acSchedule->Execute();
    EXPECT_EQ(bool(Settings().EnableAutoSpeedTest), !Ok);
    EXPECT_EQ(int32_t(Settings().AutoSpeedTestMinutes), Ok ? 7 : 60);
  }
  // Sorted by name, AutoSpeedTestMinutes comes before EnableAutoSpeedTest, so the 7 is the
  // interval and the 0 the switched-off schedule. Reading the file shows that OK saved the
  // settings and did not just change them in memory.
  EXPECT_EQ(Sql("SELECT PARAM_VALUE FROM CONFIG WHERE PARAM_NAME IN ('EnableAutoSpeedTest', 'AutoSpeedTestMinutes') "
                "ORDER BY PARAM_NAME"),
            "7\n0\n");
}

TEST_F(SpeedTestWindow, AnUnsetServiceShowsTheErrorAndLeavesStartDisabled) {
  Settings().Hidden().SpeedTestUrl = "";
  F W;
  // Building the window is enough to start the lookup; its failure arrives through the queue, so
  // the line fills only once events are run.
  ASSERT_TRUE(Until([&] { return !W.ConnInfo->TopLine().empty(); }));
  EXPECT_EQ(W.ConnInfo->TopLine(), AutoSpeedTest().Info().ErrorText);
  EXPECT_TRUE(W.ConnInfo->BottomLine().empty());
  W.acStart->Update();
  EXPECT_FALSE(W.acStart->isEnabled());
  W.acRefresh->Update();
  EXPECT_TRUE(W.acRefresh->isEnabled());
  // Refresh: the dots, a new object, and the window listens to it.
  TAutoSpeedTest* Old = W.Test();
  W.acRefresh->Execute();
  // Read straight after Execute, before events run again, so the answer of the new lookup cannot
  // have replaced the dots yet.
  EXPECT_EQ(W.ConnInfo->TopLine(), "...");
  EXPECT_EQ(W.ConnInfo->BottomLine(), "...");
  EXPECT_EQ(W.Test(), ExistingAutoSpeedTest());
  // Exactly one: none would mean the window missed the new object, two that it had registered
  // twice.
  EXPECT_EQ(W.Test()->ErrorListeners.Count(), 1u);
  (void)Old;
  ASSERT_TRUE(Until([&] { return W.ConnInfo->TopLine() != "..."; }));
  EXPECT_EQ(W.ConnInfo->TopLine(), W.Test()->Info().ErrorText);
}

// The service goes away after a lookup that worked: Refresh shows why the
// new lookup failed and turns Start off; with nginx back on the same port
// the next Refresh finds it again.
TEST_F(SpeedTestWindow, AStoppedServerShowsTheErrorAndRefreshRecoversOnceItIsBack) {
  // Declared before the window, so it is destroyed after it and the service is still there while
  // the window closes.
  Testing::TSpeedServiceNginx Nginx;
  ASSERT_TRUE(Nginx.Start());
  Settings().Hidden().SpeedTestUrl = Nginx.Url("svc");
  F W;
  auto StartEnabled = [&] {
    W.acStart->Update();
    return W.acStart->isEnabled();
  };
  // A lookup counts as over when the top line holds neither the dots of a running one nor the
  // empty text from before the first; an address and an error both qualify.
  auto Looked = [&] { return W.ConnInfo->TopLine() != "..." && !W.ConnInfo->TopLine().empty(); };
  const std::string Found = Tr("Your IP address") + ": 192.0.2.7 Example Net";
  ASSERT_TRUE(Until(StartEnabled));
  EXPECT_EQ(W.ConnInfo->TopLine(), Found);

  Nginx.Stop();
  W.acRefresh->Execute();
  ASSERT_TRUE(Until([&] { return Looked() && W.Test()->Info().ErrorText != ""; }));
  const std::string Error = W.Test()->Info().ErrorText;
  EXPECT_EQ(W.ConnInfo->TopLine(), Error);
  EXPECT_TRUE(W.ConnInfo->BottomLine().empty());
  EXPECT_FALSE(StartEnabled());
  W.acRefresh->Update();
  EXPECT_TRUE(W.acRefresh->isEnabled());

  ASSERT_TRUE(Nginx.Start());
  W.acRefresh->Execute();
  // The address setting has not been touched since the start, so success here depends on nginx
  // answering where it did before.
  ASSERT_TRUE(Until(StartEnabled));
  EXPECT_EQ(W.ConnInfo->TopLine(), Found);
  EXPECT_EQ(W.ConnInfo->BottomLine(), Tr("Nearest test server") + ": Amsterdam NL");
  EXPECT_EQ(W.Test()->Info().ErrorText, "");
}

TEST_F(SpeedTestWindow, ListenersLeaveWithTheWindow) {
  // Made with new so that the window can be destroyed at a chosen point while the test object
  // lives on.
  F* W = new F;
  TAutoSpeedTest& T = AutoSpeedTest();
  EXPECT_EQ(T.FinishListeners.Count() + T.StartListeners.Count() + T.ErrorListeners.Count() + T.ReadyListeners.Count(),
            4u);
  // The object stays alive after this, so a listener left behind would later call into a deleted
  // window.
  delete W;
  EXPECT_EQ(T.FinishListeners.Count() + T.StartListeners.Count() + T.ErrorListeners.Count() + T.ReadyListeners.Count(),
            0u);
  // A window that outlives its object (replaced elsewhere) touches nothing of it.
  W = new F;
  // Replaces the object behind the window's back. The destructor of W must then not take its
  // listeners off the old one, and T must not be used from here on.
  RecreateAutoSpeedTest();
  delete W;
}

// A whole test from the window against nginx on loopback: the lookup's
// lines, Start turning into Stop, and a stored, rated row whose download
// is what nginx itself says it sent in the last pass.
TEST_F(SpeedTestWindow, ARealTestFromTheWindowMatchesTheServersLog) {
  Testing::TSpeedServiceNginx Nginx;
  ASSERT_TRUE(Nginx.Start());
  Settings().Hidden().SpeedTestUrl = Nginx.Url("r20");
  Settings().Hidden().SpeedTestPingTarget = "127.0.0.1";
  F W;
  W.show();
  ASSERT_TRUE(Until([&] {
    W.acStart->Update();
    return W.acStart->isEnabled();
  }));
  EXPECT_EQ(W.ConnInfo->TopLine(), Tr("Your IP address") + ": 192.0.2.7 Example Net");
  EXPECT_EQ(W.ConnInfo->BottomLine(), Tr("Nearest test server") + ": Amsterdam NL");
  size_t Finished = 0;
  // Counted beside the window's own listener, so the test learns of the end without relying on
  // what the window shows.
  W.Test()->FinishListeners.Add([&] { ++Finished; });
  W.acStart->Execute();
  EXPECT_EQ(W.acStart->text().toStdString(), Tr("Stop"));
  // Finished is part of the condition because a test that ends early may be back at idle by the
  // time it is checked; waiting for the phase alone would then run into the limit.
  ASSERT_TRUE(Until([&] { return W.Test()->Phase != TSpeedTest::PhaseIdle || Finished > 0; }));
  if (!Finished) {
    W.acRefresh->Update();
    EXPECT_FALSE(W.acRefresh->isEnabled()) << "no new lookup while a test runs";
  }
  // Each transfer phase runs its passes up to about ten seconds, slower
  // under the sanitizers.
  ASSERT_TRUE(Until([&] { return Finished > 0; }, std::chrono::minutes(5)));
  EXPECT_EQ(W.acStart->text().toStdString(), Tr("Start"));
  // Saved is asserted before the row is read, and the error would otherwise surface as an access
  // to an empty history.
  ASSERT_TRUE(W.Test()->Saved);
  ASSERT_EQ(W.stSpeedTest->RootNodeCount(), 1u);
  const TSpeedTestItem& Row = W.History()[0];
  EXPECT_GT(Row.Timestamp, W.OpenTime()) << "shown in bold";
  std::vector<Testing::TAccessLine> Passes;
  for (const auto& A : Nginx.Log())
    if (A.Method == "GET" && A.Path.starts_with("/r20/__down")) Passes.push_back(A);
  ASSERT_FALSE(Passes.empty());
  // The log also holds the earlier, smaller passes. The last one is compared because the stored
  // average is that of the final pass: bytes sent divided by the seconds the request took.
  const double ServerRate = double(Passes.back().BodyBytesSent) / Passes.back().RequestTime;
  // The allowance is 3 % of the server's figure: at 2,500,000 B/s the stored rate may be off by
  // 75,000 either way.
  EXPECT_NEAR(double(Row.AvgIn), ServerRate, ServerRate * 0.03);
  EXPECT_GE(Row.MaxIn, Row.AvgIn);
  EXPECT_GT(Row.AvgOut, 0u);
  const std::string Csv = DataFolder.File("results.csv");
  W.stSpeedTest->SaveToFile(Csv);
  const std::string Saved = Testing::ReadFile(Csv);
  // Rated from the maximum rates, since a new window starts with the switch on maximum and the
  // export follows it. The rate is looked for in bits because DisplayUnit is 1.
  const std::string Rating = std::to_string(F::GetRating(Row.Ping, Row.MaxIn, Row.MaxOut));
  EXPECT_NE(Saved.find(std::to_string(RateBits(Row.MaxIn))), std::string::npos) << Saved;
  EXPECT_NE(Saved.find("," + Rating), std::string::npos) << Saved;
}

}  // namespace
}  // namespace Meterix
