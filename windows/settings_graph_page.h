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

struct TBuildLater;

class THistogram;
class TSettings;

class TSettingsGraphPage : public QWidget {
  Q_OBJECT

 public:
  explicit TSettingsGraphPage(QWidget* Parent = nullptr);
  // Without its controls: Build() makes them when the page is first needed.
  explicit TSettingsGraphPage(const TBuildLater&);
  void Build();
  void Fill(const TSettings& Settings);
  void UpdateControlStates();
  QString Validate(QWidget** Field) const;
  // Whether Validate would pass the controls as Fill leaves them from
  // Settings: a page not yet made need not be made to be checked.
  static bool AcceptsStored(const TSettings& Settings);
  // This page's part of the graph options (the previews take them too).
  void CopyGraphOptions(TSettings& Settings) const;
  // Step 11: the window frame and the tray icon's kind.
  void SaveWindowOptions(TSettings& Settings) const;
  // Closes every graph window, forgets their places and opens the window
  // of every active adapter.
  static void ResetGraphPositions();

  QCheckBox* cbAlwaysOnTop = nullptr;
  QCheckBox* cbGraphTitleBar = nullptr;
  QCheckBox* cbEnableOpacity = nullptr;
  QSpinBox* seGraphOpacity = nullptr;
  QCheckBox* cbDisplayAnibars = nullptr;
  QPushButton* btResetGraph = nullptr;
  QButtonGroup* rgDisplayOrder = nullptr;
  QButtonGroup* rgGraphType = nullptr;
  QCheckBox* cbFixedScale = nullptr;
  QLabel* lbMaxRate = nullptr;
  QLineEdit* leMaxRate = nullptr;
  QComboBox* cmbFixedRateUnit = nullptr;
  QComboBox* cmbGraphIconKind = nullptr;
  QCheckBox* cbLeftToRight = nullptr;
  QCheckBox* cbLogScale = nullptr;
  QCheckBox* cbMinuteTicks = nullptr;
  QLabel* lbFontName = nullptr;
  QComboBox* cmbFontName = nullptr;
  QSpinBox* seFontSize = nullptr;
  QGroupBox* pnSampleGraphTab = nullptr;
  THistogram* Preview = nullptr;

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
