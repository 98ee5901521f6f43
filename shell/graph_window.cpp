#include "shell/graph_window.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QActionGroup>
#include <QHBoxLayout>
#include <QIcon>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <climits>
#include <cmath>

#include "core/settings/language.h"
#include "core/settings/settings.h"
#include "core/storage/adapter_store.h"
#include "core/storage/meterix_db.h"
#include "platform/graphics/bitmap32.h"
#include "platform/ui/action_list.h"
#include "platform/ui/app_bar.h"
#include "platform/ui/display_session.h"
#include "platform/ui/window_manager_hints.h"
#include "platform/ui/x11_desktop.h"
#include "platform/ui/run_guarded.h"
#include "shell/bar_panel.h"
#include "shell/histogram.h"
#include "shell/process_lookup.h"
#include "shell/process_properties.h"
#include "shell/processes.h"
#include "shell/toolbar_pictures.h"
#include "traffic/process_rate_list.h"
#include "traffic/rate_history.h"
#include "traffic/traffic_monitor.h"
#include "traffic/traffic_snapshot.h"

namespace Meterix {

namespace Artwork {
std::string_view GraphPinOffSvg();
std::string_view GraphPinOnSvg();
std::string_view GraphFontPlusSvg();
std::string_view GraphFontMinusSvg();
std::string_view GraphBackSvg();
std::string_view GraphForwardSvg();
std::string_view GraphChartSvg();
std::string_view GraphApplicationsSvg();
std::string_view GraphLockOffSvg();
std::string_view GraphLockOnSvg();
}  // namespace Artwork

namespace {

constexpr int BandWidth = 10;
constexpr int DesignWidth = 455;
constexpr int MinVisiblePart = 50;
constexpr double MinFontScale = 0.4, MaxFontScale = 5.4, FontStep = 0.2;

std::string Tr(const std::string& Text) { return Language().Translate(Text); }

// The toolbar pictures, by the indexes the actions use.
QIcon ToolbarIcon(int Index, const QToolBar& Bar, const QPalette& Palette, qreal Ratio) {
  static std::string_view (*const Pictures[])() = {
      Artwork::GraphPinOffSvg, Artwork::GraphPinOnSvg,   Artwork::GraphFontPlusSvg,     Artwork::GraphFontMinusSvg,
      Artwork::GraphBackSvg,   Artwork::GraphForwardSvg, Artwork::GraphChartSvg,        Artwork::GraphApplicationsSvg,
      Artwork::GraphLockOffSvg, Artwork::GraphLockOnSvg};
  return ToolbarPicture(Pictures[Index](), Bar, Palette, Ratio);
}

// A rectangle as a database row writes it: right and bottom one past the
// last pixel, computed without overflow.
struct TBox {
  int64_t Left, Top, Right, Bottom;
};

TBox BoxOf(const QRect& R) { return {R.left(), R.top(), int64_t(R.left()) + R.width(), int64_t(R.top()) + R.height()}; }

}  // namespace

QRect ChooseGraphBounds(int64_t Left, int64_t Top, int64_t Width, int64_t Height, const std::vector<QRect>& Monitors,
                        const QRect& Primary) {
  QRect Desktop;
  for (const QRect& M : Monitors) Desktop = Desktop.united(M);
  const TBox Check = BoxOf(Desktop.adjusted(-MinVisiblePart, -MinVisiblePart, MinVisiblePart, MinVisiblePart));
  const bool SizeGood =
      Width >= 1 && Height >= 1 && Width <= Check.Right - Check.Left && Height <= Check.Bottom - Check.Top;
  const bool PlaceGood = Left >= Check.Left && Left <= Check.Right && Top >= Check.Top && Top <= Check.Bottom &&
                         Left + Width <= Check.Right && Top + Height <= Check.Bottom;
  bool OnMonitor = false;
  if (SizeGood && PlaceGood) {
    // A small window needs only as much of itself on screen as it has.
    const int64_t NeedW = std::min<int64_t>(MinVisiblePart, Width), NeedH = std::min<int64_t>(MinVisiblePart, Height);
    for (const QRect& M : Monitors) {
      const TBox B = BoxOf(M);
      const int64_t W = std::min(Left + Width, B.Right) - std::max(Left, B.Left);
      const int64_t H = std::min(Top + Height, B.Bottom) - std::max(Top, B.Top);
      if (W >= NeedW && H >= NeedH) OnMonitor = true;
    }
  }
  if (SizeGood && PlaceGood && OnMonitor)
    return QRect(static_cast<int>(Left), static_cast<int>(Top), static_cast<int>(Width), static_cast<int>(Height));
  const int W = Primary.width() / 2, H = Primary.height() / 4;
  return QRect(Primary.left() + (Primary.width() - W) / 2, Primary.top() + (Primary.height() - H) / 2, W, H);
}

TfmGraph::TfmGraph(const std::string& AdapterName, const TGraphMainActions& MainActions)
    : QWidget(nullptr, Qt::Tool), FAdapterName(AdapterName) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QString::fromStdString(AdapterName));
  FTrackMode = Settings().TrackMode;
  FHistogram = new THistogram(this);
  FHistogram->installEventFilter(this);
  FToolBar = new QToolBar(this);
  FToolBar->setIconSize(QSize(16, 16));
  FToolBar->installEventFilter(this);
  auto* Row = FRow = new QHBoxLayout;
  Row->setContentsMargins(0, 0, 0, 0);
  Row->setSpacing(0);
  Row->addWidget(FHistogram, 1);
  auto* Column = new QVBoxLayout(this);
  Column->setContentsMargins(0, 0, 0, 0);
  Column->setSpacing(0);
  Column->addWidget(FToolBar);
  Column->addLayout(Row, 1);
  BuildActions();
  BuildLookupActions();
  BuildToolBar();
  BuildPopup(MainActions);
  if (FTrackMode == 1) CreateProcesses();
  SetFontScale(1.0);
  ApplySettings();
  FDelaySave.setInterval(1000);
  connect(&FDelaySave, &QTimer::timeout, this, [this] { Platform::RunGuarded([this] { DelaySave(); }); });
  FDelaySave.start();
  WatchScreens();
}

TfmGraph::~TfmGraph() {
  FDelaySave.stop();
  // The list names the window's popup handle, which goes before children.
  delete FProcesses;
  FProcesses = nullptr;
  // The strut goes while the X window still exists.
  FAppBar.reset();
  if (OnDestroyed) OnDestroyed();
}

void TfmGraph::BuildActions() {
  FActions = new Platform::TActionList(this);
  auto Add = [this](const char* Caption, QKeySequence Key, std::function<void(Platform::TAction&)> Update) {
    Platform::TAction* A = FActions->Add(Caption);
    A->OnUpdate = std::move(Update);
    if (!Key.isEmpty()) {
      // Window-scoped: the arrows and the keypad belong to this window only,
      // never to another window of the program.
      A->setShortcut(Key);
      A->setShortcutContext(Qt::WindowShortcut);
      addAction(A);
    }
    return A;
  };
  auto ChartUnlocked = [this](Platform::TAction& A) { A.setEnabled(!FHistogram->isHidden() && !Locked()); };
  auto Opacity = [](Platform::TAction& A) { A.setEnabled(Settings().EnableOpacity); };
  auto PerApplication = [this](Platform::TAction& A) {
    A.setEnabled(FTrackMode == 1);
    A.setVisible(FTrackMode == 1);
  };
  auto Unlocked = [this](Platform::TAction& A) { A.setEnabled(!Locked()); };

  acBackward = Add("Go back", Qt::Key_Left, [this](Platform::TAction& A) { A.setEnabled(!FHistogram->isHidden()); });
  acBackward->OnExecute = [this](Platform::TAction&) { FHistogram->ScrollBack(60); };
  acForward = Add("Go forward", Qt::Key_Right, acBackward->OnUpdate);
  acForward->OnExecute = [this](Platform::TAction&) { FHistogram->ScrollForward(60); };
  acFontPlus = Add("Increase font size", QKeySequence(Qt::KeypadModifier | Qt::Key_Plus), ChartUnlocked);
  acFontPlus->OnExecute = [this](Platform::TAction&) {
    SetFontScale(FFontScale + FontStep);
    SaveState();
  };
  acFontMinus = Add("Decrease font size", QKeySequence(Qt::KeypadModifier | Qt::Key_Minus), ChartUnlocked);
  acFontMinus->OnExecute = [this](Platform::TAction&) {
    SetFontScale(FFontScale - FontStep);
    SaveState();
  };
  acFontReset = Add("Reset font size", QKeySequence(Qt::KeypadModifier | Qt::Key_Asterisk), ChartUnlocked);
  acFontReset->OnExecute = [this](Platform::TAction&) {
    SetFontScale(1.0);
    SaveState();
  };
  acAlphaPlus = Add("Increase opacity", Qt::Key_Up, Opacity);
  acAlphaPlus->OnExecute = [this](Platform::TAction&) { SetOpacity(FOpacity + 25); };
  acAlphaMinus = Add("Decrease opacity", Qt::Key_Down, Opacity);
  acAlphaMinus->OnExecute = [this](Platform::TAction&) { SetOpacity(FOpacity - 25); };

  acModeGraph = Add("Graph", Qt::Key_G, PerApplication);
  acModeProcess = Add("Applications", Qt::Key_A, PerApplication);
  auto* Views = new QActionGroup(this);
  for (auto* A : {acModeGraph, acModeProcess}) {
    A->setCheckable(true);
    Views->addAction(A);
    A->OnExecute = [this](Platform::TAction& Self) {
      Self.setChecked(true);
      SwitchViews();
    };
  }
  acModeGraph->setChecked(true);

  acAutoOpen = Add("Open at Startup", {}, [](Platform::TAction& A) { A.setEnabled(true); });
  acAutoOpen->setCheckable(true);
  acAutoOpen->OnExecute = [this](Platform::TAction&) { SaveState(); };

  auto* Docking = new QActionGroup(this);
  const std::pair<Platform::TAction**, std::pair<const char*, uint8_t>> Docks[] = {
      {&acDockAbove, {"Dock at Top of Screen", 1}},
      {&acDockBelow, {"Dock at Bottom of Screen", 2}},
      {&acDockFloat, {"Floating on Desktop", 0}}};
  for (const auto& [Field, What] : Docks) {
    const uint8_t Mode = What.second;
    *Field = Add(What.first, {}, [this, Mode, Unlocked](Platform::TAction& A) {
      Unlocked(A);
      A.setChecked(FDockState == Mode);
      // A Wayland desktop reserves no screen edge for a client.
      A.setVisible(Platform::X11DesktopPartsAvailable());
    });
    (*Field)->setCheckable(true);
    Docking->addAction(*Field);
    (*Field)->OnExecute = [this, Mode](Platform::TAction& A) {
      Dock(Mode);
      A.setChecked(true);
    };
  }

  acClose = Add("Close", {}, [this](Platform::TAction& A) {
    A.setEnabled(true);
    A.setVisible(!FTitleBar || FDockState != 0);
  });
  acClose->OnExecute = [this](Platform::TAction&) { close(); };
  acToolbar = Add("Toolbar", {}, [](Platform::TAction& A) {
    A.setEnabled(true);
    A.setChecked(Settings().GraphToolbar);
  });
  acToolbar->setCheckable(true);
  acToolbar->OnExecute = [this](Platform::TAction&) {
    Settings().GraphToolbar = !Settings().GraphToolbar;
    Settings().Save();
    ApplySettings();
  };
  acLockMode = Add("Lock window position", {}, [](Platform::TAction& A) { A.setEnabled(true); });
  acLockMode->setCheckable(true);
  acLockMode->OnExecute = [this](Platform::TAction&) {
    SaveState();
    ApplyX11Hints(isVisible());
  };
  acClear = Add("Clear", {}, [this](Platform::TAction& A) { A.setEnabled(acModeGraph->isChecked()); });
  acClear->OnExecute = [this](Platform::TAction&) { Clear(); };

  connect(acAutoOpen, &QAction::toggled, this, [this] { UpdateIcons(); });
  connect(acLockMode, &QAction::toggled, this, [this] { UpdateIcons(); });
  FActions->Translate([](const std::string& Key) { return Tr(Key); });
  for (auto* A : FActions->Actions()) A->setToolTip(A->text());
}

void TfmGraph::BuildLookupActions() {
  FLookupActions = new Platform::TActionList(this);
  auto OnRow = [this](Platform::TAction& A) { A.setEnabled(LookupItem() != nullptr); };
  acOpenLocation = FLookupActions->Add("Open File Location");
  acOpenLocation->OnUpdate = OnRow;
  acOpenLocation->OnExecute = [this](Platform::TAction&) {
    if (const TProcessRateItem* Item = LookupItem()) Lookup().OpenFileLocation(Item->Path);
  };
  acSearchWeb = FLookupActions->Add("Search the Web");
  acSearchWeb->OnUpdate = OnRow;
  acSearchWeb->OnExecute = [this](Platform::TAction&) {
    if (const TProcessRateItem* Item = LookupItem()) Lookup().SearchWeb(Item->Description);
  };
  acProperties = FLookupActions->Add("Properties");
  acProperties->OnUpdate = OnRow;
  acProperties->OnExecute = [this](Platform::TAction&) {
    if (const TProcessRateItem* Item = LookupItem()) ShowProperties(*Item);
  };
  FLookupActions->Translate([](const std::string& Key) { return Tr(Key); });
  FProcessPopup = std::make_unique<QMenu>();
  for (auto* A : {acProperties, acOpenLocation, acSearchWeb}) FProcessPopup->addAction(A);
  FLookupActions->Watch(FProcessPopup.get());
  FProcessPopupHandle.Menu = FProcessPopup.get();
}

void TfmGraph::CreateProcesses() {
  FProcesses = new TProcesses(this);
  FProcesses->setObjectName(QStringLiteral("Processes"));
  FProcesses->hide();
  FRow->insertWidget(0, FProcesses, 1);
  // Half the width for the name, a quarter for each rate, of the window's
  // width at creation (its design width: it is not placed yet); the header
  // keeps them from then on.
  const int Width = DesignWidth;
  Vellum::TVellumTreeColumns& Columns = FProcesses->Header().Columns();
  const std::pair<const char*, int> Captions[] = {
      {"Application", Width / 2}, {"Download", Width / 4}, {"Upload", Width / 4}};
  for (const auto& [Caption, ColumnWidth] : Captions) {
    Vellum::TVellumTreeColumn& Column = Columns.Add();
    Column.SetText(Tr(Caption));
    Column.SetWidth(ColumnWidth);
  }
  FProcesses->SetPopupMenu(&FProcessPopupHandle);
  FProcesses->Header().Options.Include(Vellum::hoVisible);
  // The spare width goes to the names, whichever rate is shown first; left
  // unset, the header would give it to the last column by index.  The
  // hidden list first takes the width its columns were made for, so that
  // only the names' column follows the list's real width once it shows.
  FProcesses->resize(Width, FProcesses->height());
  FProcesses->Header().SetAutoSizeIndex(TProcesses::ColApplication);
  FProcesses->SetupTree(clHeader | clMultiSelect | clCopy);
  const TSettings& S = Settings();
  FProcesses->SetColor(S.BackColor);
  FProcesses->SetFontColor(S.TextColor);
}

const TProcessRateItem* TfmGraph::LookupItem() const {
  if (!FProcesses || !acModeProcess->isChecked()) return nullptr;
  return FProcesses->GetSelectedItem();
}

TProcessLookup& TfmGraph::Lookup() { return FLookup ? *FLookup : ProcessLookup(); }

void TfmGraph::ShowProperties(const TProcessRateItem& Item) {
  std::string Ids;
  for (uint32_t PID : Item.PIDs) Ids += (Ids.empty() ? "" : ", ") + std::to_string(PID);
  auto* Properties = new TfmProcessProperties(this);
  Properties->AddProperty(Tr("Process ID"), Ids);
  Properties->AddProperty(Tr("Application"), Item.Path);
  Properties->AddProperty(Tr("Description"), Item.Description);
  Properties->show();
}

void TfmGraph::BuildToolBar() {
  for (auto* A : {acAutoOpen, acFontPlus, acFontMinus, acBackward, acForward, acModeGraph, acModeProcess, acLockMode})
    FToolBar->addAction(A);
  DrawToolbarPictures();
  FActions->UpdateAll();
}

void TfmGraph::DrawToolbarPictures() {
  if (!FToolBar || !acModeProcess) return;
  const int Pictures[] = {2, 3, 4, 5, 6, 7};
  Platform::TAction* Fixed[] = {acFontPlus, acFontMinus, acBackward, acForward, acModeGraph, acModeProcess};
  for (size_t I = 0; I < std::size(Fixed); ++I)
    Fixed[I]->setIcon(ToolbarIcon(Pictures[I], *FToolBar, palette(), devicePixelRatioF()));
  UpdateIcons();
}

void TfmGraph::UpdateIcons() {
  acAutoOpen->setIcon(ToolbarIcon(acAutoOpen->isChecked() ? 1 : 0, *FToolBar, palette(), devicePixelRatioF()));
  acLockMode->setIcon(ToolbarIcon(acLockMode->isChecked() ? 9 : 8, *FToolBar, palette(), devicePixelRatioF()));
}

void TfmGraph::changeEvent(QEvent* Event) {
  QWidget::changeEvent(Event);
  // The pictures' ink follows the colours they are drawn on: the window's
  // colour, the desktop's palette and the style (dark mode).
  if (Event->type() == QEvent::PaletteChange || Event->type() == QEvent::StyleChange)
    DrawToolbarPictures();
}

void TfmGraph::BuildPopup(const TGraphMainActions& M) {
  FPopup = std::make_unique<QMenu>();
  auto AddMain = [this](QAction* A) {
    if (A) FPopup->addAction(A);
  };
  for (auto* A : {acClose, acClear, acToolbar}) FPopup->addAction(A);
  FPopup->addSeparator();
  for (auto* A : {M.SpeedTest, M.UsageReport, M.Quota, M.Settings}) AddMain(A);
  FPopup->addSeparator();
  for (auto* A : {acDockAbove, acDockBelow, acDockFloat}) FPopup->addAction(A);
  FPopup->addSeparator();
  for (auto* A : {M.ConnectionMonitor, M.Netstat}) AddMain(A);
  FPopup->addSeparator();
  AddMain(M.Exit);
  FActions->Watch(FPopup.get());
}

bool TfmGraph::Locked() const { return acLockMode->isChecked(); }
bool TfmGraph::Pinned() const { return acAutoOpen->isChecked(); }

void TfmGraph::SwitchViews() {
  if (FTrackMode != 1 || !FProcesses) return;
  const bool Applications = acModeProcess->isChecked();
  FHistogram->setVisible(!Applications);
  // The list shows the programs of now, not those of its last refresh.
  if (Applications && FProcesses->isHidden()) FProcesses->Refresh();
  FProcesses->setVisible(Applications);
}

void TfmGraph::SetFontScale(double Value) {
  // Steps of 0.2 drift in binary; keep the value on the tenths it shows.
  FFontScale = std::clamp(std::round(Value * 10) / 10, MinFontScale, MaxFontScale);
  FHistogram->SetFontScale(FFontScale);
}

void TfmGraph::SetOpacity(int Value) {
  FOpacity = std::clamp(Value, 25, 255);
  setWindowOpacity(Settings().EnableOpacity ? FOpacity / 255.0 : 1.0);
}

void TfmGraph::UpdateData(const TTrafficSnapshot& Snapshot) {
  if (FProcesses && acModeProcess->isChecked()) FProcesses->Refresh();
  const TAdapterSnapshot* Adapter = Snapshot.Find(FAdapterName);
  if (!Adapter) return;
  FHistogram->SetData(*Adapter->InHistory, *Adapter->OutHistory);
  if (FBarPanel) {
    FBarPanel->SetMaxIn(FHistogram->GetScaleMax());
    FBarPanel->SetMaxOut(FHistogram->GetScaleMax());
    FBarPanel->SetIn(FHistogram->GetCurrentIn());
    FBarPanel->SetOut(FHistogram->GetCurrentOut());
  }
}

void TfmGraph::ApplySettings() {
  TSettings& S = Settings();
  SwitchViews();
  QPalette P = palette();
  P.setColor(QPalette::Window, QColor(QRgb(Platform::TColor(S.EnableGradient ? S.GradientColor : S.BackColor))));
  setPalette(P);
  setAutoFillBackground(true);
  FHistogram->ApplySettings(S);
  FTitleBar = S.GraphTitleBar;
  if (FDockState == 0 && FShown) LoadPosition();
  SetOpacity(static_cast<int>(std::lround(S.GraphOpacity * 255 / 100.0)));
  ApplyProcessSettings();
  if (!S.DisplayAnibars) {
    delete FBarPanel;
    FBarPanel = nullptr;
  } else {
    if (!FBarPanel) {
      FBarPanel = new TBarPanel(this);
      FBarPanel->setFixedWidth(30);
      FRow->addWidget(FBarPanel);
      FBarPanel->CreateBars();
    }
    FBarPanel->SetEnableGradient(S.EnableGradient);
    FBarPanel->SetInColor(S.RecvColor);
    FBarPanel->SetOutColor(S.SendColor);
    FBarPanel->SetBackColor(S.BackColor);
    FBarPanel->SetGradientColor(S.GradientColor);
  }
  FToolBar->setVisible(S.GraphToolbar);
  acToolbar->setChecked(S.GraphToolbar);
  ApplyWindowStyles();
}

void TfmGraph::ApplyProcessSettings() {
  if (!FProcesses) return;
  const TSettings& S = Settings();
  // Upload first at 1, download first at 0.
  const bool UploadFirst = S.DisplayOrder == 1;
  Vellum::TVellumTreeColumns& Columns = FProcesses->Header().Columns();
  Columns[TProcesses::ColDownload].SetPosition(UploadFirst ? 2 : 1);
  Columns[TProcesses::ColUpload].SetPosition(UploadFirst ? 1 : 2);
  QFont Font = FProcesses->font();
  if (!S.FontName.Get().empty()) Font.setFamily(QString::fromStdString(S.FontName.Get()));
  if (S.FontSize > 0) Font.setPointSize(S.FontSize);
  FProcesses->setFont(Font);
  FProcesses->Header().SetFont(FProcesses->Font());
}

void TfmGraph::ApplyWindowStyles() {
  const TSettings& S = Settings();
  Qt::WindowFlags F = Qt::Tool;
  if (!FTitleBar || FDockState != 0) F |= Qt::FramelessWindowHint;
  if (S.AlwaysOnTop) F |= Qt::WindowStaysOnTopHint;
  // Clicks pass through only to a see-through window, or the user could
  // not tell why the window ignores the mouse.
  if (S.ClickThrough && S.EnableOpacity) F |= Qt::WindowTransparentForInput;
  SetFlagsKeepingPlace(F);
}

void TfmGraph::SetFlagsKeepingPlace(Qt::WindowFlags Flags) {
  if (windowFlags() == (Flags | Qt::Window)) return;
  const bool Visible = isVisible();
  const QRect Place = geometry();
  // Some flag changes make xcb recreate the native window while mapping
  // it, after showEvent: the hints we write there would go onto the old
  // window.  A fresh native window is created before showEvent instead.
  if (Visible) hide();
  if (Platform::TX11Desktop::Instance()) destroy();
  setWindowFlags(Flags);
  if (Visible) {
    setGeometry(Place);
    show();
  }
}

void TfmGraph::ApplyX11Hints(bool Mapped) {
  Platform::TX11Desktop* Desktop = Platform::TX11Desktop::Instance();
  if (!Desktop || !windowHandle()) return;
  const uint32_t Id = static_cast<uint32_t>(windowHandle()->winId());
  if (!Mapped && FAppBar) FAppBar->Rebind(Id);
  // A dock has no taskbar button anyway; a floating window is a tool
  // window, which gets none either.
  if (FDockState == 0) Platform::SetSkipTaskbar(*Desktop, Id, Mapped);
  Platform::SetMoveResizeAllowed(*Desktop, Id, !Locked());
}

void TfmGraph::WatchScreens() {
  // A docked window follows its monitor: a new layout may move the edge it
  // stands on or end the monitor under it.
  auto Redock = [this] {
    if (FDockState != 0)
      QMetaObject::invokeMethod(
          this, [this] { Platform::RunGuarded([this] { if (FDockState != 0) Dock(FDockState); }); },
          Qt::QueuedConnection);
  };
  auto Follow = [this, Redock](QScreen* S) { connect(S, &QScreen::geometryChanged, this, Redock); };
  for (QScreen* S : QGuiApplication::screens()) Follow(S);
  connect(qGuiApp, &QGuiApplication::screenAdded, this, [Follow, Redock](QScreen* S) {
    Follow(S);
    Redock();
  });
  connect(qGuiApp, &QGuiApplication::screenRemoved, this, Redock);
}

// The native window's frame margins, not the widget's cached frame: the
// cache lags behind a change of decoration.
static QMargins FrameMargins(const QWidget& W) {
  const QWindow* Native = W.windowHandle();
  return Native && W.isVisible() ? Native->frameMargins() : QMargins();
}

QRect TfmGraph::OuterBounds() const { return geometry().marginsAdded(FrameMargins(*this)); }

void TfmGraph::SetOuterBounds(const QRect& Bounds) {
  FWanted = Bounds;
  FWantedMargins = FrameMargins(*this);
  // A new decoration reports its frame only after the window manager has
  // framed the window; look again shortly, and at every delayed save.
  QTimer::singleShot(100, this, [this] { SettleFrame(); });
  QRect Inner = Bounds.marginsRemoved(FrameMargins(*this));
  if (Inner.width() < 1) Inner.setWidth(1);
  if (Inner.height() < 1) Inner.setHeight(1);
  setGeometry(Inner);
}

void TfmGraph::LoadPosition() {
  const TGraphPlacement Stored = LoadGraphPlacement(Database(), FAdapterName);
  // A part never stored lets ChooseGraphBounds pick it.
  const int64_t Width = Stored.Width.value_or(INT_MAX), Height = Stored.Height.value_or(INT_MAX),
                Left = Stored.Left.value_or(INT_MAX), Top = Stored.Top.value_or(INT_MAX);
  std::vector<QRect> Monitors;
  for (const QScreen* S : QGuiApplication::screens()) Monitors.push_back(S->geometry());
  const QScreen* Primary = QGuiApplication::primaryScreen();
  const QRect Bounds = ChooseGraphBounds(Left, Top, Width, Height, Monitors, Primary ? Primary->geometry() : QRect());
  SetOuterBounds(Bounds);
  FSaved = Bounds;
}

void TfmGraph::SavePosition() {
  if (FDockState != 0) return;
  const QRect B = OuterBounds();
  SaveGraphPlacement(Database(), FAdapterName, {B.width(), B.height(), B.left(), B.top()});
}

void TfmGraph::LoadState() {
  int DockMode = -1;
  if (const std::optional<TGraphState> Stored = LoadGraphState(Database(), FAdapterName)) {
    SetFontScale(Stored->FontScale);
    acAutoOpen->setChecked(Stored->Pinned);
    acLockMode->setChecked(Stored->Locked);
    DockMode = Stored->Dock;
  }
  // Under Wayland a docked window floats, and its stored place at the edge
  // is kept for the next X session.
  if ((DockMode == 1 || DockMode == 2) && !Platform::X11DesktopPartsAvailable()) {
    FKeptDock = uint8_t(DockMode);
    DockMode = -1;
  }
  // Docking waits until the window has been shown and placed.
  Platform::TAction* Target = DockMode == 0 ? acDockFloat : DockMode == 1 ? acDockAbove
                            : DockMode == 2 ? acDockBelow : nullptr;
  if (Target)
    QMetaObject::invokeMethod(
        this, [Target] { Target->Execute(); }, Qt::QueuedConnection);
}

void TfmGraph::SaveState() {
  SaveGraphState(Database(), FAdapterName, {FFontScale, Pinned(), Locked(), FDockState ? FDockState : FKeptDock});
}

void TfmGraph::Dock(uint8_t Mode) {
  if (Mode > 2 || (Mode != 0 && !Platform::X11DesktopPartsAvailable())) return;
  QScreen* Screen = screen() ? screen() : QGuiApplication::primaryScreen();
  Platform::TX11Desktop* Desktop = Platform::TX11Desktop::Instance();
  const bool Visible = isVisible();
  if (Mode != 0) {
    // The monitor's full bounds: the dock stands at its very edge.
    const QRect M = Screen ? Screen->geometry() : QRect();
    const int Height = frameGeometry().height();
    const bool Entering = FDockState == 0;
    const bool Changed = FDockState != Mode;
    // The window manager reads the window type when the window is mapped.
    if (Entering && Desktop && Visible) hide();
    FDockState = Mode;
    if (Changed) SaveState();
    ApplyWindowStyles();
    QRect Bar(M.left(), Mode == 1 ? M.top() : M.top() + M.height() - Height, M.width(), Height);
    if (Desktop) {
      if (!FAppBar) {
        winId();  // the native window must exist
        FAppBar = std::make_unique<Platform::TAppBar>(*Desktop, static_cast<uint32_t>(windowHandle()->winId()));
        FAppBar->OnPosChanged = [this] {
          QMetaObject::invokeMethod(
              this, [this] { Platform::RunGuarded([this] { if (FDockState != 0) Dock(FDockState); }); },
              Qt::QueuedConnection);
        };
      }
      // X works in device pixels; Qt keeps a screen's native origin and
      // scales what lies inside it.
      const qreal Ratio = Screen ? Screen->devicePixelRatio() : 1.0;
      const QRect Device(M.topLeft(), M.size() * Ratio);
      const QRect Placed = FAppBar->SetPos(Mode == 1 ? Platform::TAppBarEdge::Top : Platform::TAppBarEdge::Bottom,
                                           Device, static_cast<int>(std::lround(Height * Ratio)));
      Bar.moveTop(M.top() + static_cast<int>(std::lround((Placed.top() - Device.top()) / Ratio)));
    }
    setGeometry(Bar);
    if (Entering && Desktop && Visible) {
      ApplyX11Hints(false);
      show();
    }
    QMetaObject::invokeMethod(
        this, [this, Bar] { setGeometry(Bar); }, Qt::QueuedConnection);
  } else if (FDockState != 0) {
    if (Desktop && Visible) hide();
    FAppBar.reset();
    FDockState = 0;
    ApplyWindowStyles();
    SaveState();
    if (Desktop && Visible) {
      ApplyX11Hints(false);
      show();
    }
    // The frame comes back with the new native window; place the outer
    // bounds once it is there.
    QMetaObject::invokeMethod(
        this, [this] { Platform::RunGuarded([this] { LoadPosition(); }); }, Qt::QueuedConnection);
  }
}

bool TfmGraph::SettleFrame() {
  if (FWanted.isNull() || FrameMargins(*this) == FWantedMargins || FDockState != 0) return false;
  SetOuterBounds(FWanted);
  return true;
}

void TfmGraph::DelaySave() {
  if (!FShown || FDockState != 0 || SettleFrame()) return;
  const QRect Now = OuterBounds();
  if (Now == FSaved) return;
  FSaved = Now;
  FWanted = Now;
  FWantedMargins = FrameMargins(*this);
  SavePosition();
}

void TfmGraph::Clear() {
  // The usage so far is saved first, through the loop's save.
  TrafficMonitor().ClearAdapter(FAdapterName);
  FHistogram->Clear();
}

Qt::Edges TfmGraph::BandEdges(const QPoint& P) const {
  if (FTitleBar || Locked() || FDockState != 0) return {};
  const int W = width(), H = height();
  Qt::Edges E;
  if (P.x() < BandWidth) E |= Qt::LeftEdge;
  if (P.x() > W - BandWidth) E |= Qt::RightEdge;
  if (P.y() < BandWidth) E |= Qt::TopEdge;
  if (P.y() > H - BandWidth) E |= Qt::BottomEdge;
  return E;
}

bool TfmGraph::MousePress(const QPoint& GlobalPos) {
  QWindow* Native = windowHandle();
  if (!Native || Locked() || FDockState != 0) return false;
  const Qt::Edges Edges = BandEdges(mapFromGlobal(GlobalPos));
  if (Edges) return Native->startSystemResize(Edges);
  return Native->startSystemMove();
}

bool TfmGraph::eventFilter(QObject* Watched, QEvent* Event) {
  if (Event->type() == QEvent::MouseButtonPress) {
    auto* Mouse = static_cast<QMouseEvent*>(Event);
    if (Mouse->button() == Qt::LeftButton && MousePress(Mouse->globalPosition().toPoint())) return true;
  }
  return QWidget::eventFilter(Watched, Event);
}

void TfmGraph::showEvent(QShowEvent* Event) {
  QWidget::showEvent(Event);
  // Shown but not yet mapped: the hints go on before the window manager
  // looks, and once more as messages after it has taken the window, in
  // case it dropped them while withdrawing the window last time.
  ApplyX11Hints(false);
  QTimer::singleShot(300, this, [this] {
    if (isVisible()) ApplyX11Hints(true);
  });
  if (FShown) return;
  Platform::RunGuarded([this] {
    LoadPosition();
    LoadState();
    UpdateData(*PublishedSnapshot());
    SetFontScale(FFontScale);
  });
  FShown = true;
}

void TfmGraph::closeEvent(QCloseEvent* Event) {
  Platform::RunGuarded([this] {
    SavePosition();
    SaveState();
  });
  QWidget::closeEvent(Event);
}

void TfmGraph::contextMenuEvent(QContextMenuEvent* Event) { FPopup->exec(Event->globalPos()); }

}  // namespace Meterix
