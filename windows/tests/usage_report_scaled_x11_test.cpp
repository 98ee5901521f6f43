// The usage report and the quota window as a person sees them on a real X
// server under openbox with tint2 as the panel, at the screen's scale (ctest
// runs this program at QT_SCALE_FACTOR 1, 1.5 and 2), over a year of hourly
// usage:
//
// - a chart painted again (a hover, its end, another tab and back) shows
//   on screen what its first paint showed, texts included;
// - the day chart of a year, drawn as lines, carries dates under it;
// - in German at the window's smallest size the Applications period list
//   shows its longest choice whole, and Export stays within reach;
// - the quota window without a quota says that none is set.
//
// Each step leaves a picture under the test artifacts for a person to judge.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QMenu>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "core/formats/date_format.h"
#include "core/settings/color_scheme.h"
#include "core/settings/language.h"
#include "core/settings/quota.h"
#include "core/settings/settings.h"
#include "core/storage/meterix_db.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/tint2_panel.h"
#include "tests/support/usage_db_builder.h"
#include "tests/support/x11_desktop.h"
#include "tests/support/x11_test_main.h"
#include "tests/support/x11_tools.h"
#include "traffic/adapter_list.h"
#include "traffic/multi_sync.h"
#include "traffic/net_selection.h"
#include "traffic/tests/fake_uplink.h"
#include "traffic/traffic_monitor.h"
#include "traffic/uptime.h"
#include "windows/general_usage_frame.h"
#include "windows/quota_form.h"
#include "windows/quota_gauge.h"
#include "windows/usage_report.h"
#include "windows/usage_time_chart.h"

namespace Meterix::Testing {
namespace {

constexpr std::chrono::seconds Slow(60);
const TDateTime LastDay = EncodeDate(2024, 12, 31);

void Xdotool(const std::vector<std::string>& Args) {
  std::vector<std::string> Command = {"/usr/bin/xdotool"};
  Command.insert(Command.end(), Args.begin(), Args.end());
  ToolOutput(Command);
}

// Where P of W is on the X screen: Qt's global positions are logical,
// the server's are its own pixels.
std::vector<std::string> ScreenPoint(QWidget& W, const QPoint& P) {
  const QPoint At = W.mapToGlobal(P);
  const double S = W.devicePixelRatioF();
  return {std::to_string(std::lround(At.x() * S)), std::to_string(std::lround(At.y() * S))};
}

// The pointer to P of W, by the X server.  What the move does is waited
// for by the caller: xdotool's own wait never ends when the pointer is
// there already.
void PointerTo(QWidget& W, const QPoint& P) {
  const auto At = ScreenPoint(W, P);
  Xdotool({"mousemove", At[0], At[1]});
}

void Click(QWidget& W, const QPoint& P) {
  const auto At = ScreenPoint(W, P);
  Xdotool({"mousemove", At[0], At[1], "click", "1"});
}

// The scale in the artifacts' names: "1", "1.5", "2".
std::string ScaleName() {
  const char* Factor = std::getenv("QT_SCALE_FACTOR");
  return Factor && *Factor ? Factor : "1";
}

// Window W as the X server holds it, in device pixels, saved as an
// artifact named Name plus the scale.
QImage Shot(QWidget& W, const std::string& Name) {
  SyncWithX();
  std::filesystem::create_directories(METERIX_ARTIFACT_DIR);
  const std::string Png = std::string(METERIX_ARTIFACT_DIR) + "/" + Name + "_scale" + ScaleName() + ".png";
  EXPECT_EQ(RunProgram({"/usr/bin/import", "-window", std::to_string(W.window()->winId()), Png}), 0);
  return QImage(QString::fromStdString(Png)).convertToFormat(QImage::Format_RGB32);
}

// The part of a shot of W's window that shows Child, in device pixels.
QImage Part(const QImage& Shot, QWidget& Child) {
  const double S = Child.devicePixelRatioF();
  const QPoint At = Child.mapTo(Child.window(), QPoint(0, 0));
  return Shot.copy(QRect(int(std::lround(At.x() * S)), int(std::lround(At.y() * S)),
                         int(std::lround(Child.width() * S)), int(std::lround(Child.height() * S))));
}

class UsageReportScaledX11 : public TempDataFolderTest {
 protected:
  void SetUp() override {
    if (const char* Why = XvfbSkipReason()) GTEST_SKIP() << Why;
    if (const std::string Program =
            MissingProgram({"/usr/bin/openbox", "/usr/bin/tint2", "/usr/bin/xdotool", "/usr/bin/import"});
        !Program.empty())
      GTEST_SKIP() << Program << " is missing (scripts/install-deps brings it)";
    setenv("XDG_CONFIG_HOME", DataFolder.File("config").c_str(), 1);
    TUsageDbShape Shape;
    Shape.LastDay = LastDay;
    Shape.Years = 1;
    Shape.Adapters = 2;
    Shape.Users = 2;
    Shape.Applications = 8;
    std::filesystem::copy_file(CachedUsageDb(::testing::TempDir() + "/usage_report_scaled_x11_cache", Shape), File());
    SetClockForTests([] { return ComposeDateTime(LastDay, EncodeTime(12, 30, 0)); });
    Language().SetLanguage("English");
    ASSERT_FALSE(Database().IsFallback()) << Database().FallbackReason();
    Settings().MonthStartsOn = 1;
    Settings().TrackMode = 1;
    Settings().EnablePeerSync = false;
    Settings().ShowUsageChart = true;
    Settings().VolumeUnit = 0;
    const TColorScheme* Scheme = ColorSchemes().Find(TSettings::DefaultColorScheme());
    ASSERT_NE(Scheme, nullptr);
    Settings().RecvColor = Scheme->Recv;
    Settings().SendColor = Scheme->Send;
    Settings().BackColor = Scheme->Back;
    Settings().TextColor = Scheme->Text;
    AdapterList().CreateIfList = [this] { return std::make_unique<TFakeUplinkList>(System); };
    AdapterList().Load(Database());
    TrafficMonitor().Publish();
    TfmUsageReport::SaveUsageHook = [] {};
    ASSERT_TRUE(UseSharedOpenbox(true, Slow));
    WriteFile(DataFolder.File("tint2rc"), Tint2Config("bottom center horizontal", false));
    Panel = StartTint2(DataFolder.File("tint2rc"), DataFolder.File("tint2.log"));
  }
  void TearDown() override {
    Report.reset();
    Panel.reset();
    Language().SetLanguage("English");
    TfmUsageReport::SaveUsageHook = nullptr;
    FreeTrafficMonitor();
    FreeUptime();
    FreeAdapterList();
    FreeKnownNetworks();
    FreeMultiSync();
    FreeDatabase();
    SetClockForTests(nullptr);
    unsetenv("XDG_CONFIG_HOME");
  }
  std::string File() const { return DataFolder.File("Meterix.db3"); }

  void Open() {
    Report = std::make_unique<TfmUsageReport>();
    Report->move(10, 10);
    Report->show();
    ASSERT_TRUE(WaitUntil([this] { return QueryX11Window(Report->winId()).Viewable; }, Slow));
    ASSERT_TRUE(WaitUntil([this] { return Report->isActiveWindow(); }, Slow));
    SyncWithX();
  }
  void ToTab(TfmUsageReport::TTab Tab) {
    Click(*Report->pcMain->tabBar(), Report->pcMain->tabBar()->tabRect(Tab).center());
    ASSERT_TRUE(WaitUntil([&] { return Report->ActiveTab() == Tab; }, Slow));
  }
  TUsageTimeChart& ChartOf(TfmUsageFrame* Frame) {
    auto* Chart = dynamic_cast<TUsageTimeChart*>(Frame->Chart());
    EXPECT_NE(Chart, nullptr);
    EXPECT_TRUE(WaitUntil([&] { return Chart->isVisible() && !Chart->DrawnTexts().empty(); }, Slow));
    return *Chart;
  }

  TFakeUplink System;
  std::unique_ptr<TDesktopProgram> Panel;
  std::unique_ptr<TfmUsageReport> Report;
};

// The month chart painted again and again: by the hover box, by its end,
// by another tab and the way back.  The screen shows the first paint's
// picture each time the pointer is away, texts in their size and place.
TEST_F(UsageReportScaledX11, ChartsRepaintedShowTheFirstPaintsPicture) {
  ASSERT_NO_FATAL_FAILURE(Open());
  ASSERT_NO_FATAL_FAILURE(ToTab(TfmUsageReport::tbPerMonth));
  TUsageTimeChart& Chart = ChartOf(Report->fmPerMonth);
  ASSERT_FALSE(Chart.UseLines());
  const QImage First = Part(Shot(*Report, "usage_chart_repaint_first"), Chart);
  const auto Texts = Chart.DrawnTexts();
  ASSERT_FALSE(Texts.empty());

  PointerTo(Chart, QPoint(Chart.width() / 2, Chart.height() / 2));
  ASSERT_TRUE(WaitUntil([&] { return Chart.HotIndex() >= 0; }, Slow));
  const QImage Hovered = Part(Shot(*Report, "usage_chart_repaint_hover"), Chart);
  EXPECT_NE(Hovered, First) << "no hover box";
  PointerTo(*Report->pcMain->tabBar(), Report->pcMain->tabBar()->rect().center());
  ASSERT_TRUE(WaitUntil([&] { return Chart.HotIndex() < 0; }, Slow));
  EXPECT_EQ(Part(Shot(*Report, "usage_chart_repaint_after_hover"), Chart), First)
      << "the chart changed after a hover; see the artifacts";

  ASSERT_NO_FATAL_FAILURE(ToTab(TfmUsageReport::tbPerYear));
  ASSERT_NO_FATAL_FAILURE(ToTab(TfmUsageReport::tbPerMonth));
  ASSERT_TRUE(WaitUntil([&] { return Chart.isVisible(); }, Slow));
  EXPECT_EQ(Part(Shot(*Report, "usage_chart_repaint_after_tabs"), Chart), First)
      << "the chart changed after a tab change; see the artifacts";
  ASSERT_EQ(Chart.DrawnTexts().size(), Texts.size());
  for (size_t I = 0; I < Texts.size(); ++I) {
    EXPECT_EQ(Chart.DrawnTexts()[I].Box, Texts[I].Box) << Texts[I].Text;
    EXPECT_EQ(Chart.DrawnTexts()[I].FontPixels, Texts[I].FontPixels) << Texts[I].Text;
  }
}

// A year of days does not fit as bars: the lines carry dates under them,
// whole and side by side.
TEST_F(UsageReportScaledX11, TheDayChartOfAYearCarriesDates) {
  ASSERT_NO_FATAL_FAILURE(Open());
  ASSERT_NO_FATAL_FAILURE(ToTab(TfmUsageReport::tbPerDay));
  TUsageTimeChart& Chart = ChartOf(Report->fmPerDay);
  ASSERT_TRUE(Chart.UseLines());
  int Labels = 0, Right = 0;
  for (const auto& T : Chart.DrawnTexts()) {
    if (T.Box.top() <= Chart.PlotRect().bottom()) continue;  // the scale
    ++Labels;
    EXPECT_EQ(T.Shown, T.Text);
    EXPECT_GE(T.Box.left(), Right) << T.Text;
    EXPECT_LE(T.Box.bottom(), Chart.Frame().Height() - 1) << T.Text;
    Right = T.Box.right() + 1;
  }
  EXPECT_GE(Labels, 3) << "no dates under the lines";
  Shot(*Report, "usage_chart_per_day_a_year");
}

// German at the smallest size the window takes: the Applications period
// list shows "Benutzerdefiniert" whole, every toolbar command is on the
// toolbar inside the window or behind its extension button.
TEST_F(UsageReportScaledX11, GermanAtTheSmallestSizeKeepsThePeriodAndExport) {
  Language().SetLanguage("German");
  ASSERT_NO_FATAL_FAILURE(Open());
  Report->resize(Report->minimumSizeHint().expandedTo(Report->minimumSize()));
  ASSERT_TRUE(WaitUntil([&] { return Report->width() <= Report->minimumSizeHint().width() + 1; }, Slow));
  // At this size the tab bar scrolls; the tab is not the point here.
  Report->SelectTab(TfmUsageReport::tbProcess);
  QComboBox& Period = *Report->cmbProcessPeriod;
  Period.setCurrentIndex(5);
  ASSERT_TRUE(WaitUntil([&] { return Period.isVisible() && Period.currentText() == "Benutzerdefiniert"; }, Slow));
  Shot(*Report, "usage_report_german_smallest");
  // The text's room inside the box, as the style draws it.
  QStyleOptionComboBox Option;
  Option.initFrom(&Period);
  Option.editable = false;
  Option.currentText = Period.currentText();
  const QRect Field = Period.style()->subControlRect(QStyle::CC_ComboBox, &Option, QStyle::SC_ComboBoxEditField, &Period);
  for (int I = 0; I < Period.count(); ++I)
    EXPECT_GE(Field.width(), Period.fontMetrics().horizontalAdvance(Period.itemText(I)))
        << Period.itemText(I).toStdString() << " is cut";
  // Export: its button inside the toolbar and the window, or the
  // extension button shown.
  QToolBar& Bar = *Report->tbMain;
  QWidget* Export = Bar.widgetForAction(Report->acExport);
  ASSERT_NE(Export, nullptr);
  const QRect Window = Report->rect();
  const QRect OnWindow(Export->mapTo(Report.get(), QPoint(0, 0)), Export->size());
  const bool Shown = Export->isVisible() && Window.contains(OnWindow) &&
                     QRect(QPoint(0, 0), Bar.size()).contains(QRect(Export->mapTo(&Bar, QPoint(0, 0)), Export->size()));
  QToolButton* Extension = nullptr;
  for (QToolButton* B : Bar.findChildren<QToolButton*>())
    if (B->objectName() == QLatin1String("qt_toolbar_ext_button")) Extension = B;
  const bool Reachable = Shown || (Extension && Extension->isVisible() &&
                                   Window.contains(QRect(Extension->mapTo(Report.get(), QPoint(0, 0)), Extension->size())));
  EXPECT_TRUE(Reachable) << "Exportieren is out of reach at " << Report->width() << " px";
  if (!Shown && Extension) {
    // The extension button offers what the toolbar has no room for.  Its
    // menu runs an event loop of its own: it is read and closed from
    // inside it.
    bool Offered = false, Closed = false;
    auto* Poll = new QTimer(Report.get());
    QObject::connect(Poll, &QTimer::timeout, Poll, [&, Poll] {
      QMenu* Open = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!Open) return;
      Poll->stop();
      Poll->deleteLater();
      for (QAction* A : Open->actions()) Offered |= A->text() == QStringLiteral("Exportieren");
      Shot(*Open, "usage_report_german_smallest_extension");
      Open->close();
      Closed = true;
    });
    Poll->start(20);
    Click(*Extension, Extension->rect().center());
    ASSERT_TRUE(WaitUntil([&] { return Closed; }, Slow)) << "the extension button opened no menu";
    EXPECT_TRUE(Offered) << "the extension button does not offer Exportieren";
  }
  // The period list as it drops down: every choice whole.
  Period.showPopup();
  QWidget* Popup = nullptr;
  ASSERT_TRUE(WaitUntil([&] { return (Popup = QApplication::activePopupWidget()) != nullptr; }, Slow));
  SyncWithX();
  QAbstractItemView* List = Period.view();
  for (int I = 0; I < Period.count(); ++I) {
    const QRect Item = List->visualRect(Period.model()->index(I, 0));
    EXPECT_GE(Item.width(), Period.fontMetrics().horizontalAdvance(Period.itemText(I)))
        << Period.itemText(I).toStdString() << " is cut in the list";
  }
  Shot(*Popup, "usage_report_german_period_list");
  Period.hidePopup();
}

// The quota window without a quota in German: the gauge says that no
// quota is set and names no budget state.
TEST_F(UsageReportScaledX11, TheQuotaWindowWithoutAQuotaSaysSo) {
  Language().SetLanguage("German");
  Quota().Kind = 2;
  Quota().Hours = 0;
  Quota().OnPeakAllowance = 0;
  auto Window = std::make_unique<TfmQuota>();
  Window->move(10, 10);
  Window->show();
  ASSERT_TRUE(WaitUntil([&] { return QueryX11Window(Window->winId()).Viewable; }, Slow));
  SyncWithX();
  const std::vector<TGaugeRingTexts> Texts = TQuotaGauge::RingTexts(Window->QuotaInfo->Data());
  ASSERT_EQ(Texts.size(), 1u);
  EXPECT_EQ(Texts[0].AllowanceLine, "Kein Kontingent festgelegt");
  EXPECT_EQ(Texts[0].Badge, "");
  Shot(*Window, "quota_window_no_quota_german");
}

}  // namespace
}  // namespace Meterix::Testing
