// The settings window's Graph Colours page: a colour scheme that fills the
// four colour buttons, the gradient, the taskbar widget's transparency, a
// background picture, the line spacing, and a preview.
//
// GUI thread only.
#pragma once

#include <QWidget>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;

namespace Meterix {

struct TBuildLater;

class TColourButton;
class THistogram;
class TSettings;

class TSettingsColoursPage : public QWidget {
  Q_OBJECT

 public:
  explicit TSettingsColoursPage(QWidget* Parent = nullptr);
  // Without its controls: Build() makes them when the page is first needed.
  explicit TSettingsColoursPage(const TBuildLater&);
  void Build();
  void Fill(const TSettings& Settings);
  QString Validate(QWidget** Field) const;
  // Whether Validate would pass the controls as Fill leaves them from
  // Settings: a page not yet made need not be made to be checked.
  static bool AcceptsStored(const TSettings& Settings);
  void CopyGraphOptions(TSettings& Settings) const;
  // A scheme's colours into the four buttons and its companion into the
  // gradient's.
  void ColorSchemeChange();
  // The picture dialog's seam (the tests answer it): true with the chosen
  // file in FileName.
  static std::function<bool(std::string& FileName, const std::string& Filter)> PickPicture;

  QLabel* lbColorScheme = nullptr;
  QComboBox* cmbColorScheme = nullptr;
  TColourButton* cbColorBack = nullptr;
  TColourButton* cbColorRecv = nullptr;
  TColourButton* cbColorSend = nullptr;
  TColourButton* cbColorText = nullptr;
  QCheckBox* cbEnableGradient = nullptr;
  TColourButton* cbColorGrad = nullptr;
  QCheckBox* cbTransparent = nullptr;
  QCheckBox* cbEnableBackImage = nullptr;
  QLineEdit* feBackImage = nullptr;
  QPushButton* btBackImage = nullptr;
  QLabel* lbLineSize = nullptr;
  QSlider* tbLineSize = nullptr;
  QGroupBox* pnSampleGraph = nullptr;
  THistogram* Preview = nullptr;

 signals:
  void GraphChanged();

 private:
  void BrowsePicture();
};

// Whether FileName is a picture file that can be read and decoded.
bool IsReadablePicture(const std::string& FileName);

}  // namespace Meterix
