// The settings window: the user options on pages (Main, Advanced, Graph,
// Graph Colours, then the notification and report pages), written back
// on OK or Apply in a fixed order, stored, and applied by the main form
// at once; DarkMode alone waits for a restart.  Modeless and single: the
// tray menu opens it after the application password.  While it is open the
// global hot keys are let go, so a combination pressed into a hot key
// field reaches it; they are taken again when it goes.
//
// Nothing reaches the options before OK or Apply: the previews draw from
// a temporary settings object, and Cancel stores nothing.  What acts at
// once stays so (autostart, the password, networks, the adapters dialog,
// the counting mode, the hidden settings, the graph positions' reset).
//
// A value that cannot work is refused before anything is written: the box
// names the field and why, its page comes to the front with the field
// focused, and everything typed stays.
//
// Only the Main page has its controls when the window opens; another
// page's are made and filled from the options when it is first shown or
// its values are checked (every OK and Apply checks every page, shown or
// not).  Saving takes nothing from a page without controls: it holds the
// stored values.
//
// GUI thread only.
#pragma once

#include <functional>
#include <vector>

#include "shell/base_dialog.h"

class QAction;
class QTabWidget;
class QPushButton;

namespace Meterix {

class THistogram;
class TSettings;
class TSettingsAdvancedPage;
class TSettingsColoursPage;
class TSettingsGraphPage;
class TSettingsMainPage;
class TSettingsNotificationsPage;
class TSettingsReportsPage;
class TfmSettings;

// A page whose controls are made when first needed: reaching the page
// through it makes them.
template <class TPageClass>
class TSettingsLazyPage {
 public:
  TPageClass* operator->() const { return Get(); }
  operator TPageClass*() const { return Get(); }
  TPageClass* Get() const;
  // The page as it is, with or without its controls.
  TPageClass* Page() const { return FPage; }
  bool Built() const;

 private:
  friend class TfmSettings;
  TfmSettings* FOwner = nullptr;
  TPageClass* FPage = nullptr;
};

class TfmSettings : public TfmBaseDialog {
  Q_OBJECT

 public:
  static constexpr int FormWidth = 850;
  static constexpr int FormHeight = 660;

  explicit TfmSettings(QWidget* Owner = nullptr);
  ~TfmSettings() override;

  // A page of pcMain, after those added before it: its check before a
  // save (empty when every value can be stored; otherwise the refusal,
  // with *Field the control to focus) and its enabling rules.
  struct TPage {
    QWidget* Widget = nullptr;
    std::function<QString(QWidget** Field)> Validate;
    std::function<void()> UpdateControlStates;
    // Makes and fills the controls of a page added without them.
    std::function<void()> Build;
    // For a page without controls: whether it would pass its check as
    // made from the options (it is made for the check only when not).
    std::function<bool()> AcceptsStored;
    bool Built = false;
  };
  void AddPage(const char* Caption, TPage Page);
  // Makes Page's controls unless it has them: filled from the options,
  // enabled by the rules, in the tab order between the pages and the
  // buttons.  The two graph pages are made together, as each preview
  // draws from both.
  void BuildPage(QWidget* Page);
  bool PageBuilt(const QWidget* Page) const;

  // True when every page takes its values; otherwise the first refusal is
  // shown on its page and false comes back.
  bool ValidatePages();
  // The controls into the global options, in the save's thirteen steps.
  void SaveSettings();
  // OK: checked, saved, stored, applied, closed.  Apply: the same without
  // closing.  False when a value was refused.
  bool btOKClick();
  bool btApplyClick();
  void btHelpClick();
  void btPasswordClick();
  void HiddenSettings();
  void UpdateControlStates();
  void RefreshPreviews();
  // The graph options of the controls into Target (the global settings or
  // the previews' temporary object).
  void CopyGraphOptions(TSettings& Target) const;

  QTabWidget* pcMain;
  TSettingsMainPage* tsMain;
  TSettingsLazyPage<TSettingsAdvancedPage> tsAdvanced;
  TSettingsLazyPage<TSettingsGraphPage> tsGraph;
  TSettingsLazyPage<TSettingsColoursPage> tsGraphColours;
  TSettingsLazyPage<TSettingsNotificationsPage> tsNotifications;
  // Its changes are stored as they are made, not by OK or Apply.
  TSettingsLazyPage<TSettingsReportsPage> tsReports;
  QPushButton* btApply = nullptr;
  QPushButton* btPassword = nullptr;
  QPushButton* btHelp = nullptr;
  QAction* acHiddenSettings;

 protected:
  void mouseDoubleClickEvent(QMouseEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void showEvent(QShowEvent* Event) override;

 private:
  bool Store();
  void BuildGraphPages();
  void KeepButtonsLastInTabOrder();
  TPage* FindPage(const QWidget* Page);
  template <class TPageClass>
  void AddLazyPage(const char* Caption, TSettingsLazyPage<TPageClass>& Slot, TPage Page);
  std::vector<TPage> FPages;
  // Both graph pages made and filled: the previews may draw.
  bool FPreviewsReady = false;
  bool FFocused = false;
};

template <class TPageClass>
TPageClass* TSettingsLazyPage<TPageClass>::Get() const {
  FOwner->BuildPage(FPage);
  return FPage;
}

template <class TPageClass>
bool TSettingsLazyPage<TPageClass>::Built() const {
  return FOwner->PageBuilt(FPage);
}

}  // namespace Meterix
