// The settings window's Advanced page: the peak-hour grid with its three
// colours, where weeks and months begin, and peer sync with its shared
// key.  The key is typed twice and never shown back: the fields start
// empty, and empty fields keep the stored key.
//
// GUI thread only.
#pragma once

#include <QWidget>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;

namespace Meterix {

struct TBuildLater;

class THourDisplay;
class TSettings;

class TSettingsAdvancedPage : public QWidget {
  Q_OBJECT

 public:
  explicit TSettingsAdvancedPage(QWidget* Parent = nullptr);
  // Without its controls: Build() makes them when the page is first needed.
  explicit TSettingsAdvancedPage(const TBuildLater&);
  void Build();
  void Fill(const TSettings& Settings);
  QString Validate(QWidget** Field) const;
  // Fill leaves the key fields empty, and empty fields pass Validate.
  static bool AcceptsStored(const TSettings&) { return true; }
  // Step 1 of the save: the grid into table HOUR.
  void SaveGrid();
  // Steps 7 and 8: the grid's colours, the week and month starts, peer
  // sync; a typed key is written to its private file.
  void Save(TSettings& Settings);

  QGroupBox* gbHours = nullptr;
  THourDisplay* Hours = nullptr;
  QLabel* lbWeekStarts = nullptr;
  QComboBox* cmbWeekStarts = nullptr;
  QLabel* lbMonthStarts = nullptr;
  QComboBox* cmbMonthStarts = nullptr;
  QCheckBox* cbEnablePeerSync = nullptr;
  QLabel* lbPeerKey = nullptr;
  QLineEdit* edPeerKey = nullptr;
  QLabel* lbPeerKeyAgain = nullptr;
  QLineEdit* edPeerKeyAgain = nullptr;
};

}  // namespace Meterix
