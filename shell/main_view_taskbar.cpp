// The main form's glue for the taskbar widget: its actions and settings
// submenu, the element's creation and removal as the TaskBar option says,
// the monitor items, and the widget's share of the one-second tick.
//
// A widget that cannot start (a width the panel has no room for, a panel
// gone at the wrong moment) is switched off for this run only: the menu
// item is unchecked and the stored option is left alone, because one
// transient failure must not remove the widget for good.  Checking the
// item again tries again.
//
// Only the instance that counts shows the widget.  A second instance on
// the same data folder waits with its adapters reset: its widget, laid
// over the same end of the same panel, would cover the counting one's with
// zero rates.  It gets its widget when it takes the role over.
//
// Under Wayland (XWayland included) no client may lay a window over the
// panel: the widget and its menu items are left out altogether, and the
// stored option is kept for the next X session.
#include <QActionGroup>
#include <QMenu>
#include <QMetaObject>

#include "core/settings/language.h"
#include "core/settings/settings.h"
#include "core/settings/text_format.h"
#include "platform/ui/action_list.h"
#include "platform/ui/display_session.h"
#include "platform/ui/multimon_tray.h"
#include "platform/ui/run_guarded.h"
#include "shell/main_view.h"
#include "shell/session_lock.h"
#include "shell/taskbar_element.h"
#include "shell/taskbar_form.h"
#include "traffic/traffic_monitor.h"

namespace Meterix {

namespace {
std::string Tr(const std::string& Text) { return Language().Translate(Text); }
}  // namespace

void TfmMainView::SetUpTaskbar() {
  acDisplayTaskBar->setCheckable(true);
  acDisplayTaskBar->OnExecute = [this](Platform::TAction& A) {
    Settings().TaskBar = A.isChecked();
    FTaskbarOffThisRun = false;
    Settings().Save();
    ApplySettings();
  };
  auto Add = [this](const char* Caption, std::function<void(Platform::TAction&)> Update) {
    Platform::TAction* A = FActions->Add(Caption);
    A->OnUpdate = std::move(Update);
    return A;
  };
  // The anchors exist only where a panel reports gaps between its buttons,
  // which no X panel does: they stay hidden while no such layout is known.
  auto Anchor = [this](Platform::TAction& A, bool Right) {
    const bool Modern = acDisplayTaskBar->isChecked() && FTaskbarElement && FTaskbarElement->IsModernLayout();
    A.setVisible(Modern);
    A.setEnabled(Modern && (Right ? FTaskbarElement->CanAnchorRight() : FTaskbarElement->CanAnchorLeft()));
  };
  acTaskbarAnchorRight = Add("Show on Right", [Anchor](Platform::TAction& A) { Anchor(A, true); });
  acTaskbarAnchorLeft = Add("Show on Left", [Anchor](Platform::TAction& A) { Anchor(A, false); });
  auto* Anchors = new QActionGroup(this);
  for (auto [A, Value] : {std::pair{acTaskbarAnchorRight, 2}, std::pair{acTaskbarAnchorLeft, 1}}) {
    A->setCheckable(true);
    Anchors->addAction(A);
    A->OnExecute = [this, Value](Platform::TAction& Self) {
      Self.setChecked(true);
      Settings().TaskAnchor = uint8_t(Value);
      Settings().Save();
      QMetaObject::invokeMethod(this, [this] { Platform::RunGuarded([this] { UpdateTaskbarElement(); }); },
                                Qt::QueuedConnection);
    };
  }
  acTaskShowRates = Add("Display Upload/Download Rates", [this](Platform::TAction& A) {
    A.setVisible(true);
    A.setEnabled(acDisplayTaskBar->isChecked());
  });
  acTaskShowGraph = Add("Display the Graph", [this](Platform::TAction& A) {
    A.setVisible(true);
    A.setEnabled(acDisplayTaskBar->isChecked() && Settings().LineType != 2);
  });
  acTaskShowLabels = Add("Display the Graph Labels", [this](Platform::TAction& A) {
    A.setVisible(true);
    A.setEnabled(acDisplayTaskBar->isChecked() && acTaskShowGraph->isChecked() && Settings().LineType != 2);
  });
  const struct {
    Platform::TAction* Action;
    TOption<bool>* Option;
  } Shows[] = {{acTaskShowRates, &Settings().TaskShowRates},
               {acTaskShowGraph, &Settings().TaskShowGraph},
               {acTaskShowLabels, &Settings().TaskShowLabels}};
  for (const auto& S : Shows) {
    S.Action->setCheckable(true);
    S.Action->OnExecute = [this, Option = S.Option](Platform::TAction& A) {
      *Option = A.isChecked();
      Settings().Save();
      if (FTaskbarElement) FTaskbarElement->ApplySettings();
    };
  }

  // Right after "Display Speed in Taskbar", hidden until the widget asks.
  FTaskbarMenu = new QMenu(FMenu.get());
  FTaskbarMenu->addAction(acTaskbarAnchorRight);
  FTaskbarMenu->addAction(acTaskbarAnchorLeft);
  FTaskbarMenu->addSeparator();
  FTaskbarMenu->addSeparator();
  FTaskbarMenu->addAction(acTaskShowGraph);
  FTaskbarMenu->addAction(acTaskShowLabels);
  FTaskbarMenu->addAction(acTaskShowRates);
  const QList<QAction*> Items = FMenu->actions();
  const qsizetype At = Items.indexOf(acDisplayTaskBar);
  FMenu->insertMenu(At >= 0 && At + 1 < Items.size() ? Items[At + 1] : nullptr, FTaskbarMenu);
  FTaskbarMenu->menuAction()->setVisible(false);
  FActions->Watch(FTaskbarMenu);
  TranslateTaskbarMenu();

  // The widget repaints every second, also while paused.
  FSubscriptions.push_back(TrafficMonitor().SubscribeTick([this](const TTrafficMonitor::TTick&) {
    if (FTaskbarElement)
      if (TfmTaskbar* W = FTaskbarElement->Widget()) W->Refresh(*TrafficMonitor().Snapshot());
  }));
}

void TfmMainView::TranslateTaskbarMenu() {
  if (FTaskbarMenu) FTaskbarMenu->setTitle(QString::fromStdString(Tr("Taskbar Widget Settings")));
}

void TfmMainView::ApplyTaskbarSettings() {
  TSettings& S = Settings();
  acDisplayTaskBar->setChecked(S.TaskBar && !FTaskbarOffThisRun && Platform::X11DesktopPartsAvailable());
  QMetaObject::invokeMethod(this, [this] { Platform::RunGuarded([this] { UpdateTaskbarElement(); }); },
                            Qt::QueuedConnection);
  acTaskbarAnchorLeft->setChecked(S.TaskAnchor == 1);
  acTaskbarAnchorRight->setChecked(S.TaskAnchor == 2);
  if (S.TaskAnchor != 1 && S.TaskAnchor != 2) {
    // A group keeps one action checked; neither is the stored choice here.
    acTaskbarAnchorLeft->actionGroup()->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    acTaskbarAnchorLeft->setChecked(false);
    acTaskbarAnchorRight->setChecked(false);
  }
  acTaskShowRates->setChecked(S.TaskShowRates);
  acTaskShowGraph->setChecked(S.TaskShowGraph);
  acTaskShowLabels->setChecked(S.TaskShowLabels);
}

bool TfmMainView::TaskbarWanted() const {
  return Settings().TaskBar && !FTaskbarOffThisRun && Platform::X11DesktopPartsAvailable() &&
         TrafficMonitor().Collecting();
}

void TfmMainView::TaskbarFollowsCollecting() {
  if (TaskbarWanted() == bool(FTaskbarElement)) return;
  // Out of the tick that noticed the change: the element starts a worker.
  QMetaObject::invokeMethod(this, [this] { Platform::RunGuarded([this] { UpdateTaskbarElement(); }); },
                            Qt::QueuedConnection);
}

void TfmMainView::UpdateTaskbarElement() {
  const bool On = TaskbarWanted();
  if (On && !FTaskbarElement) {
    TTaskbarElementHost Host;
    Host.OnStarted = [this](TTaskbarElement&) { BuildTaskbarMonitorMenu(); };
    // Freed from the event loop, never from inside the element's own call.
    Host.OnFailed = [this](TTaskbarElement* Element) {
      QMetaObject::invokeMethod(
          this, [this, Element] { Platform::RunGuarded([this, Element] { TaskbarElementFailed(Element); }); },
          Qt::QueuedConnection);
    };
    Host.Widget.Click = [this] { Platform::RunGuarded([this] { TrayIconClick(); }); };
    Host.Widget.PopupOpen = [this] { Platform::RunGuarded([this] { TrayIconPopupOpen(); }); };
    Host.Widget.PopupClose = [this] { Platform::RunGuarded([this] { TrayIconPopupClose(); }); };
    Host.Widget.Menu = FMenu.get();
    try {
      FTaskbarElement = std::make_unique<TTaskbarElement>(Platform::MultimonTray(), std::move(Host));
    } catch (const std::exception&) {
      FreeTaskbarElement();
    }
  } else if (!On && FTaskbarElement) {
    FreeTaskbarElement();
  }
  if (FTaskbarElement) {
    FTaskbarElement->ApplySettings();
    FTaskbarElement->Layout();
  }
}

void TfmMainView::FreeTaskbarElement() {
  FTaskbarElement.reset();
  if (FTaskbarMenu) FTaskbarMenu->menuAction()->setVisible(false);
}

void TfmMainView::TaskbarElementFailed(TTaskbarElement* Element) {
  if (!Element || Element != FTaskbarElement.get()) return;
  FreeTaskbarElement();
  FTaskbarOffThisRun = true;
  acDisplayTaskBar->setChecked(false);
}

void TfmMainView::BuildTaskbarMonitorMenu() {
  FTaskbarMenu->menuAction()->setVisible(true);
  if (FMonitorMenuBuilt || !FTaskbarElement || !FTaskbarElement->Widget()) return;
  FMonitorMenuBuilt = true;
  Platform::TMultimonTray& Tray = Platform::MultimonTray();
  Platform::TMultimonTrayReadLock Lock(Tray);
  if (Tray.Count() <= 1) return;
  const Platform::TTaskbarLayoutItem* Chosen = Tray.Find(Settings().TaskMonitor.Get());
  FMonitorGroup = new QActionGroup(FTaskbarMenu);
  for (int I = 0; I < Tray.Count(); ++I) {
    QAction* Item = FTaskbarMenu->addAction(
        QString::fromStdString(FormatText(Tr("Display %u"), {int64_t(I + 1)})));
    Item->setCheckable(true);
    Item->setChecked(&Tray.Items(I) == Chosen);
    FMonitorGroup->addAction(Item);
    connect(Item, &QAction::triggered, this, [this, I] { Platform::RunGuarded([this, I] { TaskbarMonitorClick(I); }); });
  }
}

void TfmMainView::TaskbarMonitorClick(int Index) {
  Platform::TMultimonTray& Tray = Platform::MultimonTray();
  {
    Platform::TMultimonTrayReadLock Lock(Tray);
    if (Index < 0 || Index >= Tray.Count()) return;
    Settings().TaskMonitor = Tray.Items(Index).DeviceName;
  }
  if (FTaskbarElement) FTaskbarElement->RequestRebuild();
  Settings().Save();
}

}  // namespace Meterix
