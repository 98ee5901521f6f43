#include "shell/tray_click_popup.h"

#include <xcb/xcb.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "core/formats/date_time.h"
#include "core/settings/formatter.h"
#include "core/settings/settings.h"
#include "platform/ui/multimon_tray.h"
#include "shell/panel_placement.h"
#include "traffic/process_rate_list.h"
#include "traffic/traffic_monitor.h"

namespace Meterix {

namespace {

const char* const Received = "\u25BC";  // ▼
const char* const Sent = "\u25B2";      // ▲
const char* const Sum = "\u2211";       // ∑

// Open popups, oldest first.  A popup enters at construction and leaves at
// destruction, so the list never holds a freed window.
std::vector<TfmTrayClickPopup*>& Popups() {
  static std::vector<TfmTrayClickPopup*> List;
  return List;
}

// The application object owns the popups: whatever is still open when it
// goes is freed before the windowing system is shut down.
void FreePopups() {
  const std::vector<TfmTrayClickPopup*> Open = Popups();
  for (TfmTrayClickPopup* P : Open) std::unique_ptr<TfmTrayClickPopup> Owned(P);
}

void OwnByApplication() {
  static QCoreApplication* RegisteredWith = nullptr;
  if (RegisteredWith == QCoreApplication::instance()) return;
  RegisteredWith = QCoreApplication::instance();
  qAddPostRoutine(FreePopups);
}

enum TDirection { dirNone, dirReceived, dirSent };

// Which of a popup's lines show the two directions: lines 0 and 1, or
// lines 1 and 2 of every group of three in the applications popup;
// DisplayOrder 1 puts the sent line first.
TDirection LineDirection(const TPopupInfo& Info, int Index) {
  const int Slot = Info.Tag == 5 ? Index % 3 - 1 : Index;
  if (Slot != 0 && Slot != 1) return dirNone;
  const bool ReceivedFirst = Settings().DisplayOrder == 0;
  return (Slot == 0) == ReceivedFirst ? dirReceived : dirSent;
}

// The lines of kinds 0 to 4 get the popup's snapshot as their data.
const TTrafficSnapshot& SnapshotOf(void* Data) { return *static_cast<const TTrafficSnapshot*>(Data); }

void GetRatesLine(TPopupInfo& Info, void* Data, int Index, TLineInfo& Line) {
  const TSettings& S = Settings();
  const TTrafficSnapshot& Snapshot = SnapshotOf(Data);
  switch (LineDirection(Info, Index)) {
    case dirReceived:
      Line.Color = S.RecvColor;
      Line.Text = Formatter().FormatRate(Snapshot.RateIn, Received);
      break;
    case dirSent:
      Line.Color = S.SendColor;
      Line.Text = Formatter().FormatRate(Snapshot.RateOut, Sent);
      break;
    case dirNone:
      break;
  }
}

void GetSessionLine(TPopupInfo& Info, void* Data, int Index, TLineInfo& Line) {
  const TSettings& S = Settings();
  const TTrafficSnapshot& Snapshot = SnapshotOf(Data);
  const TUsageTotals& Session = Snapshot.Session;
  switch (LineDirection(Info, Index)) {
    case dirReceived:
      Line.Color = S.RecvColor;
      Line.Text = Formatter().FormatBytes(Session.DataIn, Received);
      return;
    case dirSent:
      Line.Color = S.SendColor;
      Line.Text = Formatter().FormatBytes(Session.DataOut, Sent);
      return;
    case dirNone:
      break;
  }
  Line.Color = S.TextColor;
  if (Index == 2) {
    Line.Text = Formatter().FormatBytes(Session.Total(), Sum);
  } else if (Index == 3) {
    // Whole seconds, counted from milliseconds so that a day fraction a
    // hair below a whole second does not lose it; a clock set back before
    // the reset shows no time rather than a negative one.
    const double Ms = std::round((Snapshot.Time - Snapshot.ResetTime) * MSecsPerDay);
    Line.Text = Formatter().FormatDuration(int32_t(std::clamp(Ms / 1000.0, 0.0, 2147483647.0)));
  }
}

void GetPeriodLine(TPopupInfo& Info, void* Data, int Index, TLineInfo& Line) {
  const TSettings& S = Settings();
  // Stored totals plus what was counted since the last save.
  const TTrafficSnapshot& Snapshot = SnapshotOf(Data);
  const TUsageTotals& Usage = Info.Tag == 2 ? Snapshot.Day : Info.Tag == 3 ? Snapshot.Week : Snapshot.Month;
  switch (LineDirection(Info, Index)) {
    case dirReceived:
      Line.Color = S.RecvColor;
      Line.Text = Formatter().FormatBytes(Usage.DataIn, Received);
      return;
    case dirSent:
      Line.Color = S.SendColor;
      Line.Text = Formatter().FormatBytes(Usage.DataOut, Sent);
      return;
    case dirNone:
      break;
  }
  Line.Color = S.TextColor;
  Line.Text = Formatter().FormatBytes(Usage.Total(), Sum);
}

std::shared_ptr<void> GetApplicationData() {
  auto List = std::make_shared<TProcessRateList>();
  List->Update(ProcessTracker());
  return List;
}

void GetApplicationLine(TPopupInfo& Info, void* Data, int Index, TLineInfo& Line) {
  const auto& List = *static_cast<const TProcessRateList*>(Data);
  const int Application = Index / 3;
  if (Application >= List.Count()) return;
  const TProcessRateItem& Item = List[Application];
  const TSettings& S = Settings();
  switch (LineDirection(Info, Index)) {
    case dirReceived:
      Line.Color = S.RecvColor;
      Line.Text = Formatter().FormatRate(Item.RateIn, Received);
      break;
    case dirSent:
      Line.Color = S.SendColor;
      Line.Text = Formatter().FormatRate(Item.RateOut, Sent);
      break;
    case dirNone:
      Line.Color = S.TextColor;
      Line.Text = Item.Description;
      break;
  }
  Line.Separator = Index % 3 == 2;
}

// The popup type in place of the one Qt gives a tool window, and no taskbar
// button or pager entry, before the window is mapped.  On Qt's own
// connection, so that the requests follow the type Qt wrote when the window
// was made instead of racing it, and come before Qt reads the state back at
// mapping (it keeps the atoms it does not manage).
void MarkAsPopup(uint32_t Window) {
  auto* X11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* C = X11 ? X11->connection() : nullptr;
  if (!C) return;
  auto Atom = [C](const char* Name) {
    xcb_intern_atom_reply_t* Reply =
        xcb_intern_atom_reply(C, xcb_intern_atom(C, 0, static_cast<uint16_t>(std::strlen(Name)), Name), nullptr);
    const xcb_atom_t A = Reply ? Reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(Reply);
    return A;
  };
  const xcb_atom_t Type = Atom("_NET_WM_WINDOW_TYPE"), Popup = Atom("_NET_WM_WINDOW_TYPE_POPUP_MENU");
  const xcb_atom_t State = Atom("_NET_WM_STATE");
  const xcb_atom_t Skip[] = {Atom("_NET_WM_STATE_SKIP_TASKBAR"), Atom("_NET_WM_STATE_SKIP_PAGER")};
  for (xcb_atom_t A : {Type, Popup, State, Skip[0], Skip[1]})
    if (A == xcb_atom_t(XCB_ATOM_NONE)) return;
  xcb_change_property(C, XCB_PROP_MODE_REPLACE, Window, Type, XCB_ATOM_ATOM, 32, 1, &Popup);
  xcb_change_property(C, XCB_PROP_MODE_APPEND, Window, State, XCB_ATOM_ATOM, 32, 2, Skip);
}

// The monitor of the TaskMonitor option, else the primary one.
QScreen* TaskScreen() {
  const QString Name = QString::fromStdString(Settings().TaskMonitor.Get());
  if (!Name.isEmpty())
    for (QScreen* S : QGuiApplication::screens())
      if (S->name() == Name) return S;
  return QGuiApplication::primaryScreen();
}

}  // namespace

// A tool window is a client of the window manager, which a task list shows;
// the popup is one only for a few seconds and places itself, so it passes
// the window manager by as the tray menu does and says it is a popup.
TfmTrayClickPopup::TfmTrayClickPopup()
    : QWidget(nullptr, Qt::Tool | Qt::X11BypassWindowManagerHint | Qt::FramelessWindowHint |
                           Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      FInfo(new TPopupInfo(this)) {
  setAttribute(Qt::WA_DeleteOnClose);
  setAttribute(Qt::WA_ShowWithoutActivating);
  const TSettings& S = Settings();
  const double Dpi = screen() ? screen()->logicalDotsPerInch() : 96.0;
  FInfo->FontName = S.FontName.Get();
  // Points to a character height in pixels; halves to the even neighbour.
  FInfo->FontHeight = int(std::nearbyint(-double(S.FontSize.Get()) * Dpi / 72.0));
  Popups().push_back(this);
  OwnByApplication();
}

TfmTrayClickPopup::~TfmTrayClickPopup() { std::erase(Popups(), this); }

void TfmTrayClickPopup::Prepare() {
  FInfo->Refresh();
  setFixedSize(FInfo->sizeHint());
  const QPoint Pointer = QCursor::pos();
  QRect WorkArea;
  TPanel Panel;
  // The panel of the TaskMonitor option as the panel list sees it; the
  // work area's bands when the list has none (no X server, a panel that
  // is no dock).
  Platform::TMultimonTray& Tray = Platform::MultimonTray();
  Tray.Refresh();
  {
    Platform::TMultimonTrayReadLock Lock(Tray);
    if (const Platform::TTaskbarLayoutItem* Item = Tray.Find(Settings().TaskMonitor.Get()))
      if (QScreen* S = QGuiApplication::screenAt(Item->Rect.center())) {
        Panel = PanelAt(Item->Rect, S->geometry());
        WorkArea = S->availableGeometry();
      }
  }
  if (Panel.Edge == TPanelEdge::None)
    if (QScreen* S = TaskScreen()) {
      Panel = FindPanel(S->geometry(), S->availableGeometry(), Pointer);
      WorkArea = S->availableGeometry();
    }
  if (Panel.Edge == TPanelEdge::None)
    if (QScreen* S = QGuiApplication::screenAt(Pointer)) WorkArea = S->availableGeometry();
  move(PopupPosition(Panel, Pointer, size(), WorkArea));
}

void TfmTrayClickPopup::Tick(std::shared_ptr<const TTrafficSnapshot> Snapshot) {
  if (FClosed) return;
  SetSnapshot(std::move(Snapshot));
  if (++FTickCount > 10)
    close();
  else
    FInfo->Refresh();
}

void TfmTrayClickPopup::showEvent(QShowEvent* Event) {
  QWidget::showEvent(Event);
  if (windowHandle()) MarkAsPopup(static_cast<uint32_t>(windowHandle()->winId()));
}

void TfmTrayClickPopup::closeEvent(QCloseEvent* Event) {
  FClosed = true;
  Event->accept();
}

void TfmTrayClickPopup::resizeEvent(QResizeEvent* Event) {
  QWidget::resizeEvent(Event);
  FInfo->setGeometry(rect());
}

TfmTrayClickPopup& ShowTrayClickPopup(int Kind, const std::string& Title,
                                      std::shared_ptr<const TTrafficSnapshot> Snapshot) {
  static const struct {
    int Lines;
    TPopupInfo::TGetLineEvent Provider;
  } Kinds[] = {{2, GetRatesLine}, {4, GetSessionLine}, {3, GetPeriodLine},
               {3, GetPeriodLine}, {3, GetPeriodLine}, {9, GetApplicationLine}};
  if (Kind < 0 || Kind > 5) throw std::invalid_argument("Unknown tray popup kind " + std::to_string(Kind));
  auto Popup = std::make_unique<TfmTrayClickPopup>();
  TPopupInfo& Info = Popup->Info();
  Info.Caption = Title;
  Info.Tag = Kind;
  Info.OnGetLine = Kinds[Kind].Provider;
  Popup->SetSnapshot(Snapshot ? std::move(Snapshot) : PublishedSnapshot());
  if (Kind == 5) {
    Info.OnGetData = GetApplicationData;
  } else {
    // The line providers read the snapshot the popup holds; they never
    // write to it.
    const TfmTrayClickPopup* Self = Popup.get();
    Info.OnGetData = [Self] {
      return std::shared_ptr<void>(std::const_pointer_cast<TTrafficSnapshot>(Self->SnapshotPtr()));
    };
  }
  Info.AddLines(Kinds[Kind].Lines);
  Popup->Prepare();
  Popup->show();
  // From here the window frees itself when it closes.
  return *Popup.release();
}

std::vector<TfmTrayClickPopup*> OpenTrayClickPopups() {
  std::vector<TfmTrayClickPopup*> Open;
  for (TfmTrayClickPopup* P : Popups())
    if (!P->Closed()) Open.push_back(P);
  return Open;
}

TfmTrayClickPopup* FindTrayClickPopup() {
  for (TfmTrayClickPopup* P : Popups())
    if (!P->Closed()) return P;
  return nullptr;
}

}  // namespace Meterix
