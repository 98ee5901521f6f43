// The tray's click popup on a known state: the adapter list's histories and
// counters, a usage database with rows inside and outside each period, and
// the per-application tracker.  Each kind's lines are checked as text and
// colour; then size, ticking, clicking, placement and the picture itself.
#include "shell/tray_click_popup.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <filesystem>

#include "core/formats/date_time.h"
#include "core/system/display_metrics.h"
#include "core/storage/meterix_db.h"
#include "core/settings/settings.h"
#include "platform/os/locale_info.h"
#include "shell/tests/fed_processes.h"
#include "shell/tests/tray_test_support.h"
#include "tests/support/temp_data_folder.h"
#include "traffic/adapter_list.h"
#include "traffic/multi_sync.h"
#include "traffic/process_track.h"
#include "traffic/traffic_monitor.h"
#include "traffic/traffic_snapshot.h"

namespace Meterix {
namespace {

using Testing::History;
using Testing::Sqlite3;
using Testing::TGraphOptions;

constexpr TColor Recv = TGraphOptions::Recv, Send = TGraphOptions::Send, Text = TGraphOptions::Text,
                 Back = TGraphOptions::Back;
constexpr TColor Gradient = RGBToColor(90, 140, 230);

class TFixedDpi : public TDisplayMetrics {
 public:
  explicit TFixedDpi(int Dpi) : FDpi(Dpi) { SetDisplayMetrics(this); }
  ~TFixedDpi() override { SetDisplayMetrics(nullptr); }
  int ScreenDpi() const override { return FDpi; }
  TPoint SmallIconSize() const override { return {16, 16}; }

 private:
  int FDpi;
};

// One line as "text|colour", colour "R", "S", "T" or "-" for none; "/" at
// the end marks a separator.
std::string Describe(const TLineInfo& L) {
  const std::string C = !L.Color ? "-" : *L.Color == Recv ? "R" : *L.Color == Send ? "S" : *L.Color == Text ? "T" : "?";
  return L.Text + "|" + C + (L.Separator ? "/" : "");
}

std::vector<std::string> Lines(const TfmTrayClickPopup& P) {
  std::vector<std::string> Out;
  for (const TLineInfo& L : P.Info().Lines) Out.push_back(Describe(L));
  return Out;
}

// Lets closed popups be freed.
void FreeClosed() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

class TrayClickPopup : public Testing::TempDataFolderTest {
 protected:
  void SetUp() override {
    Platform::SetUserLocaleName("en_US.UTF-8");
    Clock = ComposeDateTime(EncodeDate(2024, 3, 13), EncodeTime(10, 0, 30));  // a Wednesday
    SetClockForTests([this] { return Clock; });
    TSettings& S = Settings();
    Saved = {S.EnableGradient, S.GradientColor, S.FontName.Get(), S.FontSize, S.VolumeUnit};
    S.EnableGradient = true;
    S.GradientColor = Gradient;
    S.FontName = "default";
    S.FontSize = 9;  // 12 pixels at 96 dpi
    Adapter = &AdapterList().Add(std::make_unique<TAdapterItem>("eth9", "Test uplink", 0));
    Adapter->SetActive(true);
  }
  void TearDown() override {
    for (TfmTrayClickPopup* P : OpenTrayClickPopups()) P->close();
    FreeClosed();
    FreeTrafficMonitor();
    FreeAdapterList();
    FreeMultiSync();
    FreeDatabase();
    ProcessTracker().Clear();
    TSettings& S = Settings();
    S.EnableGradient = std::get<0>(Saved);
    S.GradientColor = std::get<1>(Saved);
    S.FontName = std::get<2>(Saved);
    S.FontSize = std::get<3>(Saved);
    S.VolumeUnit = std::get<4>(Saved);
    SetClockForTests(nullptr);
    Platform::SetUserLocaleName("");
  }

  // The adapter list as a snapshot, the way the loop feeds the popup.
  static std::shared_ptr<const TTrafficSnapshot> Snap() {
    return SnapshotOfList(AdapterList(), Settings().Hidden().MeanSamples);
  }

  // Usage rows of the adapter (hour, day, bytes in, bytes out).
  void Usage(const std::string& Day, int Hour, uint64_t In, uint64_t Out) {
    Database();
    Sqlite3(DataFolder.File("Meterix.db3"),
            "INSERT OR IGNORE INTO ADAPTER (ID, NAME, KIND, DESC, ACTIVE) VALUES (1, 'eth9', 0, 'Test uplink', 1);"
            "INSERT OR IGNORE INTO USER (ID, NAME) VALUES (1, 'tester');"
            "INSERT INTO USAGE (ADAPTER_ID, USER_ID, DAY, HOUR, DATA_IN, DATA_OUT) VALUES (1, 1, '" +
                Day + "', " + std::to_string(Hour) + ", " + std::to_string(In) + ", " + std::to_string(Out) + ")");
  }

  TDateTime Clock = 0;
  TGraphOptions Options;  // colours, DisplayOrder 0, MeanSamples 5, byte units
  TFixedDpi Dpi{96};
  TAdapterItem* Adapter = nullptr;
  std::tuple<bool, TColor, std::string, int32_t, uint8_t> Saved;
};

TEST_F(TrayClickPopup, RatesShowTheAveragedTotalsInTheDisplayOrder) {
  AdapterList().TotalIn = History({3072, 3072, 3072, 3072, 3072, 999999});  // the sixth is outside the mean
  AdapterList().TotalOut = History({512, 512, 512, 512, 512});
  TfmTrayClickPopup& P = ShowTrayClickPopup(0, "Current transfer rate", Snap());
  EXPECT_EQ(P.Info().Caption, "Current transfer rate");
  EXPECT_EQ(Lines(P), (std::vector<std::string>{"\u25BC 3.0 KB|R", "\u25B2 0.5 KB|S"}));
  // Upload first, and a new rate, at the next refresh.
  Settings().DisplayOrder = 1;
  AdapterList().TotalIn = History({20480, 20480, 20480, 20480, 20480});
  P.Tick(Snap());
  EXPECT_EQ(Lines(P), (std::vector<std::string>{"\u25B2 0.5 KB|S", "\u25BC 20 KB|R"}));
}

TEST_F(TrayClickPopup, SessionShowsBothDirectionsTheSumAndADurationThatGrowsEachSecond) {
  Adapter->SessionIn = 3 * 1024 * 1024;
  Adapter->SessionOut = 1024 * 1024;
  // An inactive adapter's session does not count.
  TAdapterItem& Off = AdapterList().Add(std::make_unique<TAdapterItem>("eth8", "Unplugged", 0));
  Off.SessionIn = Off.SessionOut = 500ULL << 20;
  AdapterList().ResetTime = Clock - 65.0 / SecsPerDay;
  TfmTrayClickPopup& P = ShowTrayClickPopup(1, "Session traffic", Snap());
  EXPECT_EQ(Lines(P), (std::vector<std::string>{"\u25BC 3.0 MB|R", "\u25B2 1.0 MB|S", "\u2211 4.0 MB|T", "1m 5s|T"}));
  Clock += 1.0 / SecsPerDay;
  P.Tick(Snap());
  EXPECT_EQ(P.Info().Lines[3].Text, "1m 6s");
  Clock += 1.0 / SecsPerDay;
  P.Tick(Snap());
  EXPECT_EQ(P.Info().Lines[3].Text, "1m 7s");
}

TEST_F(TrayClickPopup, PeriodsAddTheUnsavedTrafficAndLeaveOutIgnoredHours) {
  Usage("2024-03-13", 10, 1000, 100);   // today, this hour: saved 30 seconds ago
  Usage("2024-03-13", 3, 2000, 200);    // today, off-peak: counted
  Usage("2024-03-13", 11, 90000, 9000); // today, in an ignored hour
  Usage("2024-03-12", 9, 4000, 400);    // yesterday: this week and month
  Usage("2024-03-01", 9, 8000, 800);    // this month only
  Usage("2024-02-29", 9, 16000, 1600);  // last month
  Database();
  Sqlite3(DataFolder.File("Meterix.db3"), "UPDATE HOUR SET STATUS = 'I' WHERE WEEK_DAY = 3 AND HOUR_DAY = 11");
  Database().ResetHourStatus();
  // The last 30 seconds of traffic are only in the adapter's counters.
  Adapter->SetUnsaved(30, 3);
  const struct {
    int Kind;
    std::vector<std::string> Lines;
  } Cases[] = {
      {2, {"\u25BC 3,030|R", "\u25B2 303|S", "\u2211 3,333|T"}},
      {3, {"\u25BC 7,030|R", "\u25B2 703|S", "\u2211 7,733|T"}},
      {4, {"\u25BC 15,030|R", "\u25B2 1,503|S", "\u2211 16,533|T"}},
  };
  Settings().VolumeUnit = 4;  // plain byte counts, so every byte shows
  // The loop's snapshot: the stored totals it read plus the unsaved counts.
  const auto Snapshot = TrafficMonitor().Publish();
  for (const auto& C : Cases) {
    TfmTrayClickPopup& P = ShowTrayClickPopup(C.Kind, "period", Snapshot);
    EXPECT_EQ(Lines(P), C.Lines) << "kind " << C.Kind;
    P.close();
  }
}

TEST_F(TrayClickPopup, ApplicationsShowTheBusiestProgramsInGroupsOfThree) {
  Testing::Feed(ProcessTracker(), {{7, "/usr/bin/mail", "Mail", 3072, 1024},
                                   {8, "/usr/bin/browser", "Browser", 10240, 2048},
                                   {9, "/usr/bin/hidden", "Hidden", 999999, 999999, true},
                                   {10, "/usr/bin/quiet", "Quiet", 0, 0}});
  TfmTrayClickPopup& P = ShowTrayClickPopup(5, "Applications");
  EXPECT_EQ(Lines(P), (std::vector<std::string>{"Browser|T", "\u25BC 10 KB|R", "\u25B2 2.0 KB|S/", "Mail|T",
                                                "\u25BC 3.0 KB|R", "\u25B2 1.0 KB|S/", "|-", "|-", "|-"}));
  Settings().DisplayOrder = 1;
  P.Tick(Snap());
  EXPECT_EQ(P.Info().Lines[1].Text, "\u25B2 2.0 KB");
  EXPECT_EQ(P.Info().Lines[2].Text, "\u25BC 10 KB");
  // The programs' rates are read again at every refresh.
  ProcessTracker().Clear();
  P.Tick(Snap());
  EXPECT_EQ(Lines(P), std::vector<std::string>(9, "|-"));
}

// Every line but the applications' comes from the snapshot the popup is
// fed: the adapter list and the database hold other numbers, which must not
// show, and the popup shows the next snapshot at its next tick.
TEST_F(TrayClickPopup, LinesComeFromTheFedSnapshotAlone) {
  AdapterList().TotalIn = History({999999, 999999, 999999, 999999, 999999});
  AdapterList().TotalOut = History({999999, 999999, 999999, 999999, 999999});
  Adapter->SessionIn = Adapter->SessionOut = 777777;
  Adapter->SetUnsaved(55555, 5555);
  AdapterList().ResetTime = Clock - 1;
  Usage("2024-03-13", 9, 88888, 8888);
  auto Fed = std::make_shared<TTrafficSnapshot>(*TTrafficSnapshot::Empty());
  Fed->RateIn = 3072;
  Fed->RateOut = 512;
  Fed->Session.Add(3 * 1024 * 1024, 1024 * 1024);
  Fed->Time = Clock;
  Fed->ResetTime = Clock - 65.0 / SecsPerDay;
  Fed->Day.Add(3030, 303);
  Fed->Week.Add(7030, 703);
  Fed->Month.Add(15030, 1503);
  // A second later everything moved on.
  auto Next = std::make_shared<TTrafficSnapshot>(*Fed);
  Next->RateIn = 20480;
  Next->Session.Add(1024 * 1024, 0);
  Next->Time = Clock + 1.0 / SecsPerDay;
  Next->Day.Add(1000, 0);
  Next->Week.Add(1000, 0);
  Next->Month.Add(1000, 0);
  const struct {
    int Kind;
    uint8_t VolumeUnit;
    std::vector<std::string> Fed, Next;
  } Cases[] = {
      {0, 0, {"\u25BC 3.0 KB|R", "\u25B2 0.5 KB|S"}, {"\u25BC 20 KB|R", "\u25B2 0.5 KB|S"}},
      {1, 0, {"\u25BC 3.0 MB|R", "\u25B2 1.0 MB|S", "\u2211 4.0 MB|T", "1m 5s|T"},
       {"\u25BC 4.0 MB|R", "\u25B2 1.0 MB|S", "\u2211 5.0 MB|T", "1m 6s|T"}},
      {2, 4, {"\u25BC 3,030|R", "\u25B2 303|S", "\u2211 3,333|T"}, {"\u25BC 4,030|R", "\u25B2 303|S", "\u2211 4,333|T"}},
      {3, 4, {"\u25BC 7,030|R", "\u25B2 703|S", "\u2211 7,733|T"}, {"\u25BC 8,030|R", "\u25B2 703|S", "\u2211 8,733|T"}},
      {4, 4, {"\u25BC 15,030|R", "\u25B2 1,503|S", "\u2211 16,533|T"},
       {"\u25BC 16,030|R", "\u25B2 1,503|S", "\u2211 17,533|T"}},
  };
  for (const auto& C : Cases) {
    Settings().VolumeUnit = C.VolumeUnit;
    TfmTrayClickPopup& P = ShowTrayClickPopup(C.Kind, "fed", Fed);
    EXPECT_EQ(Lines(P), C.Fed) << "kind " << C.Kind;
    P.Tick(Next);
    EXPECT_EQ(Lines(P), C.Next) << "kind " << C.Kind;
    EXPECT_EQ(&P.Snapshot(), Next.get());
    P.close();
  }
}

TEST_F(TrayClickPopup, UnknownKindsAreRefusedWithoutAWindow) {
  EXPECT_THROW(ShowTrayClickPopup(6, "x"), std::invalid_argument);
  EXPECT_THROW(ShowTrayClickPopup(-1, "x"), std::invalid_argument);
  EXPECT_EQ(FindTrayClickPopup(), nullptr);
}

TEST_F(TrayClickPopup, TakesThePreferredSizeWithA200PixelMinimumScaledToTheScreen) {
  const struct {
    int Dpi;
    std::string Title;
    int Kind;
  } Cases[] = {{96, "Rate", 0}, {144, "Rate", 1}, {96, std::string(60, 'W'), 5}, {144, std::string(60, 'W'), 2}};
  for (const auto& C : Cases) {
    TFixedDpi Metrics(C.Dpi);
    TfmTrayClickPopup& P = ShowTrayClickPopup(C.Kind, C.Title);
    const QFontMetrics Bold(P.Info().MakeFont(true)), Regular(P.Info().MakeFont(false));
    EXPECT_EQ(P.Info().MakeFont(false).pixelSize(), 12);
    const int TitleWidth = Bold.horizontalAdvance(QString::fromStdString(C.Title));
    const int Scale20 = 20 * C.Dpi / 96;
    const int Expected = std::max(Scale20 + TitleWidth + 20, 200 * C.Dpi / 96);
    if (C.Title.size() < 10)
      EXPECT_EQ(P.width(), 200 * C.Dpi / 96) << C.Dpi;
    else
      EXPECT_GT(P.width(), 200 * C.Dpi / 96) << C.Dpi;
    EXPECT_EQ(P.width(), Expected);
    EXPECT_EQ(P.height(), Bold.height() + int(P.Info().Lines.size()) * Regular.height() + 20);
    EXPECT_EQ(P.Info().geometry(), P.rect());
    P.close();
  }
}

TEST_F(TrayClickPopup, ClosesItselfAtTheEleventhTickAndIsFreed) {
  AdapterList().TotalIn = History({1024});
  TfmTrayClickPopup& P = ShowTrayClickPopup(0, "Current transfer rate", Snap());
  QPointer<TfmTrayClickPopup> Watch(&P);
  EXPECT_TRUE(P.isVisible());
  EXPECT_EQ(FindTrayClickPopup(), &P);
  for (int I = 1; I <= 10; ++I) {
    AdapterList().TotalIn = History({uint64_t(I) * 1024});
    P.Tick(Snap());
    ASSERT_TRUE(P.isVisible()) << "tick " << I;
    EXPECT_EQ(P.TickCount(), I);
    EXPECT_EQ(P.Info().Lines[0].Text, I < 10 ? "\u25BC " + std::to_string(I) + ".0 KB" : "\u25BC 10 KB");
  }
  P.Tick(Snap());
  EXPECT_FALSE(P.isVisible());
  EXPECT_TRUE(P.Closed());
  EXPECT_EQ(FindTrayClickPopup(), nullptr);
  EXPECT_TRUE(OpenTrayClickPopups().empty());
  P.Tick(Snap());  // the main loop may still reach it before it is freed
  FreeClosed();
  EXPECT_TRUE(Watch.isNull());
}

TEST_F(TrayClickPopup, AClickClosesIt) {
  TfmTrayClickPopup& First = ShowTrayClickPopup(0, "one");
  TfmTrayClickPopup& Second = ShowTrayClickPopup(1, "two");
  EXPECT_EQ(OpenTrayClickPopups(), (std::vector<TfmTrayClickPopup*>{&First, &Second}));
  QPointer<TfmTrayClickPopup> Watch(&First);
  const QPointF Inside(5, 5);
  // A right click does nothing; a left click closes the popup clicked.
  QMouseEvent Right(QEvent::MouseButtonRelease, Inside, First.Info().mapToGlobal(Inside), Qt::RightButton,
                    Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(&First.Info(), &Right);
  EXPECT_FALSE(First.Closed());
  QMouseEvent Left(QEvent::MouseButtonRelease, Inside, First.Info().mapToGlobal(Inside), Qt::LeftButton,
                   Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(&First.Info(), &Left);
  EXPECT_TRUE(First.Closed());
  EXPECT_EQ(FindTrayClickPopup(), &Second);
  FreeClosed();
  EXPECT_TRUE(Watch.isNull());
  EXPECT_EQ(OpenTrayClickPopups(), (std::vector<TfmTrayClickPopup*>{&Second}));
}

TEST_F(TrayClickPopup, WithoutAPanelTheTopLeftCornerIsAtThePointerKeptOnTheScreen) {
  // The offscreen screen has no panel: its work area is the whole screen.
  const QRect Screen = QGuiApplication::primaryScreen()->availableGeometry();
  QCursor::setPos(Screen.topLeft() + QPoint(40, 30));
  if (QCursor::pos() != Screen.topLeft() + QPoint(40, 30)) GTEST_SKIP() << "the platform cannot move the pointer";
  TfmTrayClickPopup& A = ShowTrayClickPopup(0, "at the pointer");
  EXPECT_EQ(A.pos(), Screen.topLeft() + QPoint(40, 30));
  QCursor::setPos(Screen.bottomRight() - QPoint(3, 3));
  TfmTrayClickPopup& B = ShowTrayClickPopup(1, "in the corner");
  EXPECT_EQ(B.frameGeometry().bottomRight(), Screen.bottomRight());
}

TEST_F(TrayClickPopup, PaintsTheGradientTheFrameAndTheLinesOpaquely) {
  AdapterList().TotalIn = History({3072, 3072, 3072, 3072, 3072});
  AdapterList().TotalOut = History({512, 512, 512, 512, 512});
  TfmTrayClickPopup& P = ShowTrayClickPopup(0, "Current transfer rate", Snap());
  const QImage Shot = P.grab().toImage().convertToFormat(QImage::Format_RGB32);
  std::filesystem::create_directories(METERIX_ARTIFACT_DIR);
  EXPECT_TRUE(Shot.save(QString(METERIX_ARTIFACT_DIR) + "/tray_click_popup.png"));
  const int W = Shot.width(), H = Shot.height();
  ASSERT_EQ(Shot.size(), P.size());
  const auto Color = [&Shot](int X, int Y) {
    const QRgb C = Shot.pixel(X, Y);
    return RGBToColor(uint8_t(qRed(C)), uint8_t(qGreen(C)), uint8_t(qBlue(C)));
  };
  // The frame in the text colour on all four sides.
  for (const QPoint& F : {QPoint(0, 0), QPoint(W - 1, 0), QPoint(0, H - 1), QPoint(W - 1, H - 1), QPoint(W / 2, 0),
                          QPoint(0, H / 2), QPoint(W - 1, H / 2), QPoint(W / 2, H - 1)})
    EXPECT_EQ(Color(F.x(), F.y()), Text) << F.x() << "," << F.y();
  // Inside the frame: the gradient from its colour at the top to the
  // background at the bottom, one step per row.
  const TRGB Top = ColorToRGB(Color(W - 3, 1)), Bottom = ColorToRGB(Color(W - 3, H - 2));
  const TRGB G = ColorToRGB(Gradient), B = ColorToRGB(Back);
  const int Step = 255 / (H - 1) + 1;
  EXPECT_NEAR(Top.R, G.R, Step);
  EXPECT_NEAR(Top.G, G.G, Step);
  EXPECT_NEAR(Top.B, G.B, Step);
  EXPECT_NEAR(Bottom.R, B.R, Step);
  EXPECT_NEAR(Bottom.G, B.G, Step);
  EXPECT_NEAR(Bottom.B, B.B, Step);
  // The received line is drawn in its colour below the title.
  const int TitleBottom = 10 + QFontMetrics(P.Info().MakeFont(true)).height();
  const int LineHeight = QFontMetrics(P.Info().MakeFont(false)).height();
  int RecvPixels = 0, SendPixels = 0;
  for (int Y = TitleBottom; Y < TitleBottom + 2 * LineHeight; ++Y)
    for (int X = 10; X < W - 10; ++X) {
      RecvPixels += Color(X, Y) == Recv && Y < TitleBottom + LineHeight;
      SendPixels += Color(X, Y) == Send && Y >= TitleBottom + LineHeight;
    }
  EXPECT_GT(RecvPixels, 0);
  EXPECT_GT(SendPixels, 0);
  // Without the gradient the inside is the plain background.
  Settings().EnableGradient = false;
  const QImage Plain = P.grab().toImage();
  EXPECT_EQ(Plain.pixel(W - 3, 1) & 0xFFFFFF, Platform::ColorToPixel(Back) & 0xFFFFFF);
  EXPECT_EQ(Plain.pixel(W - 3, H - 2) & 0xFFFFFF, Platform::ColorToPixel(Back) & 0xFFFFFF);
  EXPECT_EQ(Plain.pixel(0, 0) & 0xFFFFFF, Platform::ColorToPixel(Text) & 0xFFFFFF);
}

TEST_F(TrayClickPopup, SeparatorsFollowEachApplicationButTheLastLine) {
  Settings().EnableGradient = false;
  Testing::Feed(ProcessTracker(), {{7, "/usr/bin/mail", "Mail", 3072, 1024},
                                   {8, "/usr/bin/browser", "Browser", 10240, 2048},
                                   {9, "/usr/bin/editor", "Editor", 100, 100}});
  TfmTrayClickPopup& P = ShowTrayClickPopup(5, "Applications");
  const QImage Shot = P.grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_TRUE(Shot.save(QString(METERIX_ARTIFACT_DIR) + "/tray_click_popup_applications.png"));
  const int W = Shot.width();
  const int TitleBottom = 10 + QFontMetrics(P.Info().MakeFont(true)).height();
  const int LineHeight = QFontMetrics(P.Info().MakeFont(false)).height();
  const uint32_t Frame = Platform::ColorToPixel(Text) & 0xFFFFFF;
  // Rows entirely in the text colour across the content (10 pixels in from
  // each side), and nowhere else between the title and the bottom margin.
  std::vector<int> Rows;
  for (int Y = TitleBottom; Y < Shot.height() - 1; ++Y) {
    bool Full = true;
    for (int X = 10; X < W - 10 && Full; ++X) Full = (Shot.pixel(X, Y) & 0xFFFFFF) == Frame;
    if (Full) Rows.push_back(Y);
  }
  EXPECT_EQ(Rows, (std::vector<int>{TitleBottom + 3 * LineHeight, TitleBottom + 6 * LineHeight}));
  // The separator stops at the content's edge.
  EXPECT_EQ(Shot.pixel(9, TitleBottom + 3 * LineHeight) & 0xFFFFFF, Platform::ColorToPixel(Back) & 0xFFFFFF);
  EXPECT_EQ(Shot.pixel(W - 10, TitleBottom + 3 * LineHeight) & 0xFFFFFF, Platform::ColorToPixel(Back) & 0xFFFFFF);
}

TEST_F(TrayClickPopup, StaysOnTopWithoutAFrameOrTheFocus) {
  TfmTrayClickPopup& P = ShowTrayClickPopup(0, "x");
  const Qt::WindowFlags F = P.windowFlags();
  EXPECT_TRUE(F.testFlag(Qt::FramelessWindowHint));
  EXPECT_TRUE(F.testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_TRUE(F.testFlag(Qt::WindowDoesNotAcceptFocus));
  EXPECT_EQ(P.windowType(), Qt::Tool);
  EXPECT_TRUE(P.testAttribute(Qt::WA_DeleteOnClose));
  EXPECT_EQ(QApplication::activeWindow(), nullptr);
}

}  // namespace
}  // namespace Meterix
