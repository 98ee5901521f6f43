// The settings window's Main page: start-up, update check, dark mode,
// units, the two global hot keys, what the tray icon does, and the
// counting mode with its adapters and networks.
//
// The autostart entry, the networks dialog, the adapters dialog and a
// change of counting mode act at once (the mode: one click turns counting
// per application on or off); the rest waits for Save.
//
// GUI thread only.
#pragma once

#include <QWidget>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace Meterix {

class TSettings;
namespace Platform {
class THotKey;
}

class TSettingsMainPage : public QWidget {
  Q_OBJECT

 public:
  explicit TSettingsMainPage(QWidget* Parent = nullptr);
  void Fill(const TSettings& Settings);
  void UpdateControlStates();
  QString Validate(QWidget** Field) const;
  // Steps 3 to 6 and 10 of the save: units, mode, tray choices, which
  // adapters count, the hot keys.  DarkMode is the dialog's (its box).
  void Save(TSettings& Settings) const;
  // The adapters listed as monitored: every active one but
  // "Applications".
  void LoadMonitoredAdapters();
  // Switches the live settings and adapters to the checked mode and saves
  // them through the monitor; the main form re-applies them.
  void ApplyMode();
  std::vector<std::string> MonitoredNames() const;

  QCheckBox* cbAutoStart;
  QCheckBox* cbAutoCheck;
  QCheckBox* cbDarkMode;
  QLabel* lbVolumeUnit;
  QComboBox* cmbVolumeUnit;
  QLabel* lbDisplayFormat;
  QComboBox* cmbDisplayFormat;
  QLabel* lbGraphHotkey;
  Platform::THotKey* hkGraph;
  QLabel* lbUsageHotkey;
  Platform::THotKey* hkUsage;
  QLabel* lbTrayClick;
  QComboBox* cmbTrayClick;
  QLabel* lbTrayHover;
  QComboBox* cmbTrayHover;
  QRadioButton* rbModeAdapter;
  QRadioButton* rbModeProcess;
  // Why the application mode cannot be chosen; hidden when it can.
  QLabel* lbModeProcessWhy;
  QListWidget* lbMonIfs;
  QPushButton* btManageAdapters;
  QPushButton* btManageNetworks;

 signals:
  void Changed();

 private:
  void ModeChange();
  void AutoStartChange(bool Checked);
  void ManageAdapters();
  void ManageNetworks();
  bool FFilling = false;
};

// Adapter activation of the save's step 6 on the live adapter list:
// application mode leaves the "Applications" adapter alone active;
// adapter mode makes exactly the named adapters active.
void ActivateAdapters(int TrackMode, const std::vector<std::string>& Monitored);

}  // namespace Meterix
