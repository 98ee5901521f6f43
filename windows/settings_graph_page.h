// The settings window's Graph page: the graph windows' frame (on top,
// title bar, opacity, animated bars, position reset), the chart's type,
// order, scale and font, the tray icon's kind, and a preview.
//
// GUI thread only.
#pragma once

#include <QWidget>
#include <string>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace Meterix {

class THistogram;
class TSettings;

class TSettingsGraphPage : public QWidget {
  Q_OBJECT

 public:
  explicit TSettingsGraphPage(QWidget* Parent = nullptr);
  void Fill(const TSettings& Settings);
  void UpdateControlStates();
  QString Validate(QWidget** Field) const;
  // This page's part of the graph options (the previews take them too).
  void CopyGraphOptions(TSettings& Settings) const;
  // Step 11: the window frame and the tray icon's kind.
  void SaveWindowOptions(TSettings& Settings) const;
  // Closes every graph window, forgets their places and opens the window
  // of every active adapter.
  static void ResetGraphPositions();

  QCheckBox* cbAlwaysOnTop;
  QCheckBox* cbGraphTitleBar;
  QCheckBox* cbEnableOpacity;
  QSpinBox* seGraphOpacity;
  QCheckBox* cbDisplayAnibars;
  QPushButton* btResetGraph;
  QButtonGroup* rgDisplayOrder;
  QButtonGroup* rgGraphType;
  QCheckBox* cbFixedScale;
  QLabel* lbMaxRate;
  QLineEdit* leMaxRate;
  QComboBox* cmbFixedRateUnit;
  QComboBox* cmbGraphIconKind;
  QCheckBox* cbLeftToRight;
  QCheckBox* cbLogScale;
  QCheckBox* cbMinuteTicks;
  QLabel* lbFontName;
  QComboBox* cmbFontName;
  QSpinBox* seFontSize;
  QGroupBox* pnSampleGraphTab;
  THistogram* Preview;

 signals:
  // A control the chart draws by changed.
  void GraphChanged();
  void Changed();

 private:
  void FillTrayIconKinds();
  // A stored font that is not installed selects no item and is kept: the
  // previews draw with it (Qt falls back) and the save writes it back.
  std::string FStoredFont;
};

}  // namespace Meterix
