/*
 * Runs the speed test window: it starts and stops a test, shows its progress and lists the stored
 * results. The test is a shared object that other code may replace, so the window keeps a pointer
 * in FTest, follows it by four listeners and compares it with ExistingAutoSpeedTest() before
 * RefreshState() reads it. A finished test arrives by way of the database: TestFinished() calls
 * LoadHistory(), which fills FHistory, and the rows point into that vector. SpeedSwitch chooses
 * between average and maximum rates for the texts, bars, sorting and stars.
 */
#include "windows/speed_test_form.h"

#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <string_view>

#include "core/formats/date_format.h"
#include "core/settings/formatter.h"
#include "core/settings/language.h"
#include "core/settings/settings.h"
#include "core/storage/meterix_db.h"
#include "platform/graphics/svg_renderer.h"
#include "platform/ui/action_list.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/state_switch.h"
#include "services/auto_speed_test.h"
#include "windows/conn_info.h"
#include "windows/rating_stars.h"
#include "windows/ratings.h"
#include "windows/sched_speed_test_form.h"
#include "windows/screen_centre.h"

namespace Meterix {

namespace Artwork {
std::string_view SpeedTestStopSvg();
std::string_view SpeedTestStartSvg();
std::string_view SpeedTestSaveSvg();
std::string_view SpeedTestScheduleSvg();
std::string_view SpeedTestRefreshSvg();
}  // namespace Artwork

using namespace Vellum;

namespace {

std::string Tr(const std::string& Text) { return Language().Translate(Text); }

constexpr int ToolButtonSize = 50;
constexpr int ToolIconSize = 24;

// The pixmap is made in device pixels, 36 by 36 at a ratio of 1.5, and gets its ratio only after
// the drawing, as a painter on it would otherwise count in logical units. The inner block ends the
// painter before the pixmap is copied into the icon.
QIcon SvgIcon(std::string_view Document, qreal Ratio) {
  const int Side = int(std::lround(ToolIconSize * Ratio));
  QPixmap Pixmap(Side, Side);
  Pixmap.fill(Qt::transparent);
  {
    QPainter P(&Pixmap);
    Platform::SVGRenderer().Draw(P, Document, QRect(0, 0, Side, Side), 1.0, false);
  }
  Pixmap.setDevicePixelRatio(Ratio);
  return QIcon(Pixmap);
}

// Compares without subtracting, since the difference of two unsigned rates would wrap when the
// second is larger.
template <typename T>
int32_t Compare(T A, T B) {
  return A < B ? -1 : A > B ? 1 : 0;
}

}  // namespace

TfmSpeedTest::TfmSpeedTest(QWidget* Parent) : QWidget(Parent, Qt::Window) {
  // Closing the window deletes it, so it has to be made with new, and a pointer to it is void
  // afterwards.
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName(QStringLiteral("fmSpeedTest"));
  setWindowTitle(QString::fromStdString(Tr("Speed Test")));
  resize(FormWidth, FormHeight);
  auto* Layout = new QVBoxLayout(this);
  Layout->setContentsMargins(15, 15, 15, 15);
  Layout->setSpacing(0);

  lblSpeedMeterInfo =
      new QLabel(QString::fromStdString(Tr("This tool lets you measure the speed of your Internet connection.")), this);
  lblSpeedMeterInfo->setWordWrap(true);
  Layout->addSpacing(4);
  Layout->addWidget(lblSpeedMeterInfo);

  BuildActions();
  Layout->addSpacing(10);
  Layout->addWidget(ToolBar);
  Layout->addSpacing(10);

  pbGauge = new TSpeedGauge(this);
  pbGauge->Source = &FGaugeSource;
  Layout->addWidget(pbGauge);

  Layout->addSpacing(10);
  SpeedSwitch = new Platform::TStateSwitch(this);
  SpeedSwitch->setObjectName(QStringLiteral("SpeedSwitch"));
  SpeedSwitch->setFixedHeight(35);
  SpeedSwitch->SetItems({QString::fromStdString(Tr("Average Speed")), QString::fromStdString(Tr("Maximum Speed"))});
  SpeedSwitch->SetItemIndex(1);
  // The figures are worked out from the switch as cells are drawn, so a repaint shows the other
  // rates without a reload. stSpeedTest is made further down, so nothing may call this before
  // then.
  SpeedSwitch->OnClick = [this] {
    stSpeedTest->Invalidate();
    stSpeedTest->update();
  };
  Layout->addWidget(SpeedSwitch);
  Layout->addSpacing(10);

  FOpenTime = Now();
  FTest = &AutoSpeedTest();
  RegisterListeners();

  ConnInfo = new TConnInfo(this);
  Layout->addWidget(ConnInfo);
  stSpeedTest = new TVellumStringTree(this);
  stSpeedTest->setObjectName(QStringLiteral("stSpeedTest"));
  Layout->addWidget(stSpeedTest, 1);
  // The handlers come first, because they fill the rows that LoadHistory() makes.
  SetupList();
  LoadHistory();

  tmState = new QTimer(this);
  tmState->setInterval(500);
  connect(tmState, &QTimer::timeout, this, [this] {
    ++pbGauge->AnimationStep;
    pbGauge->update();
  });
  tmState->start();
  // The test may have been ready or running before the window opened, so its present state is read
  // once here.
  RefreshState();
  FActions->UpdateAll();
}

// The listeners capture this window and must not outlive it. The tree is a child widget, destroyed
// only after the members, so its rows are cleared while FHistory and the state used by its
// handlers still exist.
TfmSpeedTest::~TfmSpeedTest() {
  RemoveListeners();
  stSpeedTest->Clear();
}

int TfmSpeedTest::GetRating(int32_t Ping, uint64_t Download, uint64_t Upload) {
  return SpeedTestRating(Ping, Download, Upload);
}

// --- the object followed ---------------------------------------------------------------

void TfmSpeedTest::RegisterListeners() {
  // Gauge and listeners follow the same object. The ids are kept for RemoveListeners() and count
  // only for this object's lists.
  FGaugeSource.Test = FTest;
  FFinishId = FTest->FinishListeners.Add([this] { TestFinished(); });
  FStartId = FTest->StartListeners.Add([this] { TestStarted(); });
  FErrorId = FTest->ErrorListeners.Add([this] { LookupFailed(); });
  FReadyId = FTest->ReadyListeners.Add([this] { UpdateConnectionInfo(); });
}

// Only from the object they were added to, and only while it lives: one
// that another part of the program replaced took its lists with it.
void TfmSpeedTest::RemoveListeners() {
  if (!FTest || ExistingAutoSpeedTest() != FTest) return;
  FTest->FinishListeners.Remove(FFinishId);
  FTest->StartListeners.Remove(FStartId);
  FTest->ErrorListeners.Remove(FErrorId);
  FTest->ReadyListeners.Remove(FReadyId);
}

void TfmSpeedTest::RefreshState() {
  if (ExistingAutoSpeedTest() != FTest) {
    // Replaced elsewhere: nothing of the old one is read.
    FGaugeSource.Test = nullptr;
    return;
  }
  if (FTest->Ready) UpdateConnectionInfo();
  if (FTest->Phase != TSpeedTest::PhaseIdle) ShowRunning();
}

void TfmSpeedTest::UpdateConnectionInfo() {
  // One copy serves both lines, and an empty provider name or country code adds no trailing space.
  const TSpeedTestInfo Info = FTest->Info();
  std::string Top = Tr("Your IP address") + ": " + Info.ClientIp;
  if (!Info.IspName.empty()) Top += " " + Info.IspName;
  std::string Bottom = Tr("Nearest test server") + ": " + Info.Location();
  if (!Info.CountryCode.empty()) Bottom += " " + Info.CountryCode;
  ConnInfo->SetTopLine(Top);
  ConnInfo->SetBottomLine(Bottom);
}

void TfmSpeedTest::LookupFailed() {
  // The error takes the place of the address, and the lower line is emptied so that the dots set
  // by Refresh() do not stay.
  ConnInfo->SetTopLine(FTest->Info().ErrorText);
  ConnInfo->SetBottomLine({});
}

void TfmSpeedTest::TestStarted() {
  pbGauge->AnimationStep = 0;
  ShowRunning();
}

void TfmSpeedTest::TestFinished() {
  // List and button are brought up to date before the question, which holds this method up until
  // it is answered. It is asked only when the test was neither saved nor aborted, and a yes goes
  // the way of the Start button.
  LoadHistory();
  ShowIdle();
  if (!FTest->Saved && !FTest->Aborted() && Platform::AskYesNo(Tr("The last speed test failed. Try again?")))
    acStart->Execute();
}

void TfmSpeedTest::SetStartLook(bool Running) {
  const QString Caption = QString::fromStdString(Tr(Running ? "Stop" : "Start"));
  acStart->setText(Caption);
  acStart->setToolTip(Caption);
  acStart->setIcon(SvgIcon(Running ? Artwork::SpeedTestStopSvg() : Artwork::SpeedTestStartSvg(), devicePixelRatioF()));
}

void TfmSpeedTest::ShowRunning() {
  SetStartLook(true);
  pbGauge->update();
}

void TfmSpeedTest::ShowIdle() {
  pbGauge->update();
  SetStartLook(false);
}

void TfmSpeedTest::StartOrStop() {
  TAutoSpeedTest& Test = AutoSpeedTest();
  // Running is asked first, so a click during a test stops it and cannot start a second. When
  // neither condition holds, the click does nothing.
  if (Test.Running) Test.Stop();
  else if (Test.CanStart()) Test.Start();
}

void TfmSpeedTest::Refresh() {
  ConnInfo->SetTopLine("...");
  ConnInfo->SetBottomLine("...");
  // Order matters: once the object is recreated, RemoveListeners() would find another one in its
  // place and return at once. The new object is then followed and its state read.
  RemoveListeners();
  FTest = &RecreateAutoSpeedTest();
  RegisterListeners();
  RefreshState();
}

void TfmSpeedTest::Schedule() {
  TfmSchedSpeedTest Dialog(this);
  Dialog.SetEnabled(Settings().EnableAutoSpeedTest);
  Dialog.SetInterval(Settings().AutoSpeedTestMinutes);
  if (Dialog.exec() != QDialog::Accepted) return;
  Settings().EnableAutoSpeedTest = Dialog.Enabled();
  Settings().AutoSpeedTestMinutes = Dialog.Interval();
  Settings().Save();
}

void TfmSpeedTest::ClearRecords() {
  if (!Platform::AskWarningOkCancel(windowTitle().toStdString(), Tr("Clear all records?"))) return;
  ClearSpeedTests(Database());
  LoadHistory();
}

// --- actions ---------------------------------------------------------------------------

void TfmSpeedTest::BuildActions() {
  FActions = new Platform::TActionList(this);
  acStart = FActions->Add("Start");
  acStart->OnExecute = [this](Platform::TAction&) { StartOrStop(); };
  acStart->OnUpdate = [](Platform::TAction& A) { A.setEnabled(AutoSpeedTest().Ready); };
  acSchedule = FActions->Add("Schedule");
  acSchedule->OnExecute = [this](Platform::TAction&) { Schedule(); };
  acSave = FActions->Add("Save");
  acSave->OnExecute = [this](Platform::TAction&) { stSpeedTest->SaveWithDialog(); };
  acSave->OnUpdate = [this](Platform::TAction& A) { A.setEnabled(stSpeedTest->RootNodeCount() > 0); };
  acClear = FActions->Add("Clear Log");
  acClear->OnExecute = [this](Platform::TAction&) { ClearRecords(); };
  acClear->OnUpdate = [this](Platform::TAction& A) { A.setEnabled(!FHistory.empty()); };
  acRefresh = FActions->Add("Refresh");
  acRefresh->OnExecute = [this](Platform::TAction&) { Refresh(); };
  // Refresh() replaces the object that carries out the test, so it is offered only while that is
  // idle.
  acRefresh->OnUpdate = [](Platform::TAction& A) { A.setEnabled(AutoSpeedTest().Phase == TSpeedTest::PhaseIdle); };
  FActions->Translate(Tr);
  acSchedule->setToolTip(QString::fromStdString(Tr("Run speed tests automatically")));
  acSave->setToolTip(QString::fromStdString(Tr("Save to File")));
  acRefresh->setToolTip(QString::fromStdString(Tr("Refresh server and IP address")));
  const qreal Ratio = devicePixelRatioF();
  acSchedule->setIcon(SvgIcon(Artwork::SpeedTestScheduleSvg(), Ratio));
  acSave->setIcon(SvgIcon(Artwork::SpeedTestSaveSvg(), Ratio));
  acRefresh->setIcon(SvgIcon(Artwork::SpeedTestRefreshSvg(), Ratio));

  ToolBar = new QToolBar(this);
  ToolBar->setObjectName(QStringLiteral("ToolBar"));
  ToolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  ToolBar->setIconSize(QSize(ToolIconSize, ToolIconSize));
  // acClear is left out: it is reached through the list's popup menu.
  for (auto* A : {acStart, acSchedule, acSave, acRefresh}) {
    ToolBar->addAction(A);
    if (auto* Button = qobject_cast<QToolButton*>(ToolBar->widgetForAction(A)))
      Button->setMinimumSize(ToolButtonSize, ToolButtonSize);
  }
  SetStartLook(false);

  pmRecords = new QMenu(this);
  pmRecords->addAction(acClear);
  FActions->Watch(pmRecords);
  FMenuHandle.Menu = pmRecords;
}

// --- the list --------------------------------------------------------------------------

uint64_t TfmSpeedTest::Download(const TSpeedTestItem& Item) const {
  // Position 0 is the average, position 1 the maximum. Texts, bars, sorting and rating all ask
  // here, so they agree on the figure.
  return SpeedSwitch->ItemIndex() == 0 ? Item.AvgIn : Item.MaxIn;
}
uint64_t TfmSpeedTest::Upload(const TSpeedTestItem& Item) const {
  return SpeedSwitch->ItemIndex() == 0 ? Item.AvgOut : Item.MaxOut;
}
// Has to make the same choice as Download(), or the bars would be measured against the wrong
// largest value.
uint64_t TfmSpeedTest::MaxDownload() const { return SpeedSwitch->ItemIndex() == 0 ? FMaxAvgIn : FMaxMaxIn; }
uint64_t TfmSpeedTest::MaxUpload() const { return SpeedSwitch->ItemIndex() == 0 ? FMaxAvgOut : FMaxMaxOut; }

void TfmSpeedTest::SetupList() {
  auto& Columns = stSpeedTest->Header().Columns();
  // The columns are addressed by the Col constants below, so the order here has to match them.
  const struct {
    const char* Caption;
    int Width;
  } Spec[] = {{"Time", 150}, {"Ping", 80}, {"Download", 140}, {"Upload", 140}, {"Rating", 120}};
  for (const auto& S : Spec) {
    auto& C = Columns.Add();
    C.SetText(Tr(S.Caption));
    C.SetWidth(S.Width);
  }
  stSpeedTest->Header().SetAutoSizeIndex(ColTime);
  // Only the places on screen are swapped, Upload to 2 and Download to 3 counted from 0; the
  // column indexes that the handlers test stay the same.
  if (Settings().DisplayOrder == 1) {
    Columns[ColDownload].SetPosition(3);
    Columns[ColUpload].SetPosition(2);
  }
  stSpeedTest->SetPopupMenu(&FMenuHandle);
  stSpeedTest->SetupTree(clSortHeader | clCopy | clMultiSelect | clHeader);
  stSpeedTest->OnInitNode = [this](TBaseVellumTree*, PVellumNode, PVellumNode Node, TVellumNodeInitStates&) {
    // The row keeps a pointer into FHistory, which holds only until the vector changes.
    stSpeedTest->SetNodeObject(Node, Node->Index < FHistory.size() ? &FHistory[Node->Index] : nullptr);
  };
  stSpeedTest->OnGetText = [this](TBaseVellumTree*, PVellumNode Node, TColumnIndex Column, TVSTTextType TextType,
                                  std::string& Text) {
    if (const auto* Item = stSpeedTest->GetNodeObjectAs<TSpeedTestItem>(Node)) Text = ItemText(*Item, Column, TextType);
  };
  stSpeedTest->OnCompareNodes = [this](TBaseVellumTree*, PVellumNode N1, PVellumNode N2, TColumnIndex Column,
                                       int32_t& Result) {
    const auto* A = stSpeedTest->GetNodeObjectAs<TSpeedTestItem>(N1);
    const auto* B = stSpeedTest->GetNodeObjectAs<TSpeedTestItem>(N2);
    if (!A || !B) return;
    switch (Column) {
      case ColTime: Result = Compare(A->Timestamp, B->Timestamp); break;
      case ColPing: Result = Compare(A->Ping, B->Ping); break;
      case ColDownload: Result = Compare(Download(*A), Download(*B)); break;
      case ColUpload: Result = Compare(Upload(*A), Upload(*B)); break;
      case ColRating:
        Result = Compare(GetRating(A->Ping, Download(*A), Upload(*A)), GetRating(B->Ping, Download(*B), Upload(*B)));
        break;
      default: break;
    }
  };
  stSpeedTest->OnPaintText = [this](TBaseVellumTree*, TVellumCanvas*, PVellumNode Node, TColumnIndex, TVSTTextType,
                                    TVellumFont& Font) {
    const auto* Item = stSpeedTest->GetNodeObjectAs<TSpeedTestItem>(Node);
    // Bold marks the tests made since this window was opened.
    if (Item && Item->Timestamp > FOpenTime) Font.Bold = true;
  };
  stSpeedTest->OnBeforeCellPaint = [this](TBaseVellumTree*, TVellumCanvas* Canvas, PVellumNode Node, TColumnIndex Column,
                                          TVellumCellPaintMode Mode, const TRect& CellRect, TRect&) {
    const auto* Item = stSpeedTest->GetNodeObjectAs<TSpeedTestItem>(Node);
    if (Mode != cpmPaint || !Item || !Canvas) return;
    if (Column == ColDownload)
      TVellumStringTree::DrawValueBar(*Canvas, CellRect, Download(*Item), MaxDownload(), Settings().RecvColor);
    else if (Column == ColUpload)
      TVellumStringTree::DrawValueBar(*Canvas, CellRect, Upload(*Item), MaxUpload(), Settings().SendColor);
  };
  stSpeedTest->OnAfterCellPaint = [this](TBaseVellumTree*, TVellumCanvas* Canvas, PVellumNode Node, TColumnIndex Column,
                                         const TRect& CellRect) {
    const auto* Item = stSpeedTest->GetNodeObjectAs<TSpeedTestItem>(Node);
    // No ping means no stars, just as ItemText() leaves the ping cell blank on screen.
    if (Column != ColRating || !Item || !Canvas || Item->Ping <= 0) return;
    PaintRatingStars(*Canvas, CellRect, GetRating(Item->Ping, Download(*Item), Upload(*Item)), false);
  };
}

std::string TfmSpeedTest::ItemText(const TSpeedTestItem& Item, TColumnIndex Column, TVSTTextType TextType) const {
  const bool Raw = TextType == ttExportRaw;
  if (TextType != ttNormal && TextType != ttExport && !Raw) return {};
  // Raw export writes bare numbers: a rate as stored for display unit 0, passed through RateBits()
  // for unit 1.
  auto RawRate = [](uint64_t Rate) -> std::string {
    switch (Settings().DisplayUnit.Get()) {
      case 0: return std::to_string(Rate);
      case 1: return std::to_string(RateBits(Rate));
      default: return {};
    }
  };
  switch (Column) {
    case ColTime:
      if (Raw) return FormatDateTime("yyyy-mm-dd hh:nn", Item.Timestamp);
      return Formatter().FormatDayTime(Item.Timestamp, TextType == ttNormal);
    case ColPing:
      if (Raw) return std::to_string(Item.Ping);
      return Item.Ping > 0 ? std::to_string(Item.Ping) + " " + Tr("ms") : std::string();
    case ColDownload:
      return Raw ? RawRate(Download(Item)) : Formatter().FormatRate(Download(Item));
    case ColUpload:
      return Raw ? RawRate(Upload(Item)) : Formatter().FormatRate(Upload(Item));
    case ColRating: {
      const int Rating = GetRating(Item.Ping, Download(Item), Upload(Item));
      if (Raw) return std::to_string(Rating);
      // On screen OnAfterCellPaint paints the stars, so a text here would lie under them. An
      // export gets them as characters: a rating of 3 becomes three stars.
      if (TextType == ttNormal) return {};
      std::string Stars;
      for (int I = 0; I < Rating; ++I) Stars += "\u2605";
      return Stars;
    }
    default:
      return {};
  }
}

void TfmSpeedTest::LoadHistory() {
  stSpeedTest->SetRootNodeCount(0);
  FHistory.clear();
  FMaxAvgIn = FMaxAvgOut = FMaxMaxIn = FMaxMaxOut = 0;
  FHistory = LoadSpeedTests(Database());
  // All four maxima are kept, so the switch needs no reload. They stay at 0 when the history is
  // empty.
  for (const TSpeedTestItem& I : FHistory) {
    FMaxAvgIn = std::max(FMaxAvgIn, I.AvgIn);
    FMaxAvgOut = std::max(FMaxAvgOut, I.AvgOut);
    FMaxMaxIn = std::max(FMaxMaxIn, I.MaxIn);
    FMaxMaxOut = std::max(FMaxMaxOut, I.MaxOut);
  }
  stSpeedTest->SetRootNodeCount(uint32_t(FHistory.size()));
}

void TfmSpeedTest::showEvent(QShowEvent* Event) {
  QWidget::showEvent(Event);
  // The window is placed on its first show only, so one hidden and shown again is not moved. The
  // size at that first moment becomes the smallest allowed.
  if (FPlaced) return;
  FPlaced = true;
  setMinimumSize(size());
  CentreOnScreen(*this);
}

}  // namespace Meterix
