/*
 * Keeps one widget window placed against the tray end of a panel. Start hooks up the lock and
 * panel notices and makes the first Rebuild, which finds the panel, records it in FPanel, builds
 * the widget and lays it out. Later notices go through PanelsChanged or TaskbarCreated, which
 * compare with FPanel and then move, rebuild or remove the widget. Rectangles and
 * FWidgetWidth/FWidgetHeight are kept in X pixels and turned into Qt's units only when the widget
 * is touched. UseTaskbar has to run before any layout arithmetic, since ClassicRect reads the
 * rectangles it stores.
 */
#include "shell/taskbar_element.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <cmath>
#include <cstring>

#include "core/settings/settings.h"
#include "shell/automation.h"
#include "shell/session_lock.h"

namespace Meterix {

namespace {

// Panels are measured in the X server's pixels; Qt places windows in
// its own, which differ when it scales.
qreal PixelRatio() {
  const QScreen* S = qGuiApp ? QGuiApplication::primaryScreen() : nullptr;
  return S ? S->devicePixelRatio() : 1.0;
}

QRect ToLogical(const QRect& R) {
  const qreal F = PixelRatio();
  if (F == 1.0) return R;
  // Each value is rounded on its own: at ratio 1.5 an x of 101 becomes 67 and a width of 212
  // becomes 141.
  return QRect(int(std::lround(R.x() / F)), int(std::lround(R.y() / F)), int(std::lround(R.width() / F)),
               int(std::lround(R.height() / F)));
}

TPanelSnapshot Snapshot(const Platform::TTaskbarLayoutItem& Item) { return {Item.Wnd, Item.Rect, Item.TrayRect}; }

}  // namespace

// The context, worker and lock stay null here, so RequestRebuild does nothing, SessionLocked is
// false and IsModernLayout is false.
TTaskbarElement::TTaskbarElement(Platform::TMultimonTray& Tray) : FTray(Tray) {}

TTaskbarElement::TTaskbarElement(Platform::TMultimonTray& Tray, TTaskbarElementHost Host,
                                 std::unique_ptr<TSessionLock> Lock)
    : FTray(Tray), FHost(std::move(Host)), FContext(std::make_unique<QObject>()), FLock(std::move(Lock)) {
  FAutomation = std::make_unique<TAutomation>([this] { Start(); }, Settings().TaskMonitor.Get(), [this] {
    try {
      Layout();
    } catch (const std::exception&) {
    }
  });
}

TTaskbarElement::~TTaskbarElement() {
  // The callbacks capture this, so their sources are cut off before the widget goes: the context
  // first, which drops a rebuild still posted by RequestRebuild, then the lock and the watcher.
  FContext.reset();
  if (FLock) FLock->OnChange = nullptr;
  FWatcher.reset();
  TearDown();
  FAutomation.reset();
}

void TTaskbarElement::Fail() {
  if (FHost.OnFailed) FHost.OnFailed(this);
}

void TTaskbarElement::Start() {
  if (FStarted) return;
  FStarted = true;
  if (!FLock) FLock = std::make_unique<TLogindSessionLock>();
  FLock->OnChange = [this](bool Locked) { SessionChanged(Locked); };
  FWatcher = std::make_unique<TPanelWatcher>();
  FWatcher->OnChange = [this] { PanelsChanged(); };
  FWatcher->OnTrayManager = [this] { TaskbarCreated(); };
  try {
    Rebuild();
  } catch (const ETaskbarException& E) {
    // The session may start its panel after us: wait for one.
    if (std::strcmp(E.what(), "Taskbar not found") != 0) Fail();
  } catch (const std::exception&) {
    Fail();
  }
}

void TTaskbarElement::FindTaskbar(const std::string& MonitorName) {
  FTray.Refresh();
  // Item points into the tray list, so the lock is held until UseTaskbar has copied what it needs.
  Platform::TMultimonTrayReadLock Lock(FTray);
  const Platform::TTaskbarLayoutItem* Item = FTray.Find(MonitorName);
  if (!Item) throw ETaskbarException("Taskbar not found");
  UseTaskbar(*Item);
}

void TTaskbarElement::UseTaskbar(const Platform::TTaskbarLayoutItem& Item) {
  FTaskbarWnd = Item.Wnd;
  FPrimary = Item.Primary;
  FTaskbarRect = Item.Rect;
  FTrayRect = Item.TrayRect;
  // A square panel counts as horizontal.
  FVertical = FTaskbarRect.height() > FTaskbarRect.width();
}

void TTaskbarElement::Rebuild() {
  ++FRebuildCount;
  try {
    FindTaskbar(Settings().TaskMonitor.Get());
  } catch (const ETaskbarException&) {
    // With no panel left the old widget and snapshot go too, which makes WaitingForPanel true
    // again; the exception still travels on so that Start can tell this case from a real failure.
    TearDown();
    FPanel.reset();
    if (FWatcher) FWatcher->Watch(0);
    throw;
  }
  // Recorded before Build, which may throw: the next panel notice is then compared with this panel
  // even if no widget came of it.
  FPanel = TPanelSnapshot{FTaskbarWnd, FTaskbarRect, FTrayRect};
  if (FWatcher) FWatcher->Watch(FTaskbarWnd);
  Build();
  Layout();
  if (!FStartedNotified && FWidget) {
    FStartedNotified = true;
    if (FHost.OnStarted) FHost.OnStarted(*this);
  }
}

// The size is checked against the panel before any window exists, so a
// widget that does not fit never flashes on screen.
void TTaskbarElement::Build() {
  TearDown();
  FWidgetWidth = Settings().TaskWidth;
  FWidgetHeight = Settings().TaskHeight;
  const QRect Bounds = ClassicBounds(FWidgetWidth, FWidgetHeight);
  auto* W = new TfmTaskbar(FVertical, FHost.Widget, FHost.Translucent ? FHost.Translucent() : false);
  W->OnResize = [this](TfmTaskbar* Sender) { WidgetResized(Sender); };
  // Mapped where it belongs: the window manager takes the position and
  // size of the first map as the user's.
  W->setGeometry(ToLogical(Bounds));
  FWidget = W;
  W->show();
}

void TTaskbarElement::Layout() {
  if (!FWidget) return;
  const QRect Bounds = ClassicBounds(FWidgetWidth, FWidgetHeight);
  // The grip may take the band down to one pixel.
  const int Room = FVertical ? FTrayRect.y() - FTaskbarRect.y() - 1 : FTrayRect.x() - FTaskbarRect.x() - 1;
  // One pixel of band is kept because ClassicRect rejects a band of 0. With the panel at x 0 and
  // the tray at 1700 the room is 1699, or 849 in Qt's units at ratio 2.
  FWidget->SetMaxLength(int(Room / PixelRatio()));
  const QRect Wanted = ToLogical(Bounds);
  if (FWidget->geometry() != Wanted) FWidget->setGeometry(Wanted);
  RaiseOverPanel();
}

void TTaskbarElement::TearDown() {
  // The QPointer clears itself on deletion, so a second call finds nothing to free.
  if (FWidget) delete FWidget.data();
}

void TTaskbarElement::ApplySettings() {
  if (FWidget) FWidget->ApplySettings();
}

void TTaskbarElement::RequestRebuild() {
  if (!FContext) return;
  // Runs from the event loop after the caller has returned, and not at all once FContext is
  // destroyed.
  QTimer::singleShot(0, FContext.get(), [this] { TaskbarCreated(); });
}

bool TTaskbarElement::SessionLocked() const { return FLock && FLock->Locked(); }

void TTaskbarElement::TaskbarCreated() {
  if (SessionLocked()) {
    ++FPendingRebuilds;
    return;
  }
  try {
    Rebuild();
  } catch (const std::exception&) {
  }
}

void TTaskbarElement::SessionChanged(bool Locked) {
  if (Locked) {
    // Counting restarts at each lock notice. Three notices while locked leave 3 here and cause one
    // rebuild on unlock; none leaves the widget alone.
    FPendingRebuilds = 0;
    return;
  }
  if (FPendingRebuilds <= 0) return;
  FPendingRebuilds = 0;
  try {
    Rebuild();
  } catch (const std::exception&) {
  }
}

std::optional<Platform::TTaskbarLayoutItem> TTaskbarElement::CurrentPanel() {
  FTray.Refresh();
  Platform::TMultimonTrayReadLock Lock(FTray);
  const Platform::TTaskbarLayoutItem* Item = FTray.Find(Settings().TaskMonitor.Get());
  if (!Item) return std::nullopt;
  // Returned as a copy, since the list may change once the lock is released.
  return *Item;
}

void TTaskbarElement::PanelsChanged() {
  if (!FStarted) return;
  try {
    const std::optional<Platform::TTaskbarLayoutItem> Now = CurrentPanel();
    const std::optional<TPanelSnapshot> After = Now ? std::optional(Snapshot(*Now)) : std::nullopt;
    switch (ClassifyPanelChange(FPanel, After)) {
      case TPanelChange::Created:
        TaskbarCreated();
        break;
      case TPanelChange::Destroyed:
        TearDown();
        FPanel.reset();
        if (FWatcher) FWatcher->Watch(0);
        break;
      case TPanelChange::Moved:
        // Rectangles and snapshot are both updated before Layout, so if it throws, the next notice
        // is still compared with the panel's new place.
        UseTaskbar(*Now);
        FPanel = After;
        Layout();
        break;
      case TPanelChange::Reoriented:
        // Unlike Created, this rebuilds at once even while the session is locked.
        Rebuild();
        break;
      case TPanelChange::None:
        RaiseOverPanel();
        break;
    }
  } catch (const std::exception&) {
    // The widget stays as it is until the next notice.
  }
}

// A panel raised over the widget hides it; the widget goes back on top.
void TTaskbarElement::RaiseOverPanel() {
  if (!FWidget || !FWatcher || !FPanel) return;
  if (FWatcher->IsBelow(FWidget->NativeId(), FPanel->Wnd)) FWidget->raise();
}

// During a drag Sender is the widget, and Layout puts it back against the tray at its new length.
// On release Sender is null, and only then are the settings written.
void TTaskbarElement::WidgetResized(TfmTaskbar* Sender) {
  if (!FWidget) return;
  const qreal F = PixelRatio();
  // Back to X pixels: a width of 106 at ratio 2 is kept as 212.
  FWidgetWidth = int(std::lround(FWidget->width() * F));
  FWidgetHeight = int(std::lround(FWidget->height() * F));
  if (Sender) {
    try {
      Layout();
    } catch (const std::exception&) {
    }
    return;
  }
  // Only the length along the panel is the user's choice; the other side follows the panel's
  // thickness.
  if (FVertical) Settings().TaskHeight = FWidgetHeight;
  else Settings().TaskWidth = FWidgetWidth;
  Settings().Save();
}

bool TTaskbarElement::IsModernLayout() const { return FAutomation && FAutomation->LayoutKnown(); }
bool TTaskbarElement::CanAnchorLeft() const { return IsModernLayout() && FAutomation->LeftGapValid(); }
bool TTaskbarElement::CanAnchorRight() const { return IsModernLayout() && FAutomation->RightGapValid(); }

// The band runs from the panel's start to the tray; the widget takes the
// last Size pixels of it.  The cross margin between tray and band is 0 on
// X: our tray box already spans the panel's thickness.
QRect TTaskbarElement::ClassicRect(int Size) const {
  const QRect& T = FTrayRect;
  const QRect& B = FTaskbarRect;
  QRect R;
  int BandLength;
  if (FVertical) {
    R = QRect(T.x(), T.y() - Size, T.width(), Size);
    BandLength = T.y() - Size - B.y();
  } else {
    R = QRect(T.x() - Size, T.y(), Size, T.height());
    BandLength = T.x() - Size - B.x();
  }
  const int BandCross = FVertical ? B.width() : B.height();
  // With the panel at x 0 and the tray at 1700, a Size of 212 gives a strip at 1488 and leaves a
  // band of 1488; a Size of 1700 leaves 0 and throws.
  if ((BandLength <= 0 || BandCross <= 0) && Size > 0)
    throw ETaskbarException("Taskbar layout produced invalid dimensions");
  return R;
}

QRect TTaskbarElement::ClassicBounds(int WidgetWidth, int WidgetHeight) const {
  constexpr int Margin = 0;
  if (FVertical) {
    const QRect R = ClassicRect(WidgetHeight);
    return QRect(FTaskbarRect.x() + Margin + 2, R.y(), R.width() - 4 - Margin, R.height());
  }
  const QRect R = ClassicRect(WidgetWidth);
  // Only the length along the panel is taken from the arguments, here WidgetWidth. A panel at y
  // 1040 with a tray 40 high gives y 1042 and height 36.
  return QRect(R.x(), FTaskbarRect.y() + Margin + 2, R.width(), R.height() - 4 - Margin);
}

}  // namespace Meterix
