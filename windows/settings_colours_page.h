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

class TColourButton;
class THistogram;
class TSettings;

class TSettingsColoursPage : public QWidget {
  Q_OBJECT

 public:
  explicit TSettingsColoursPage(QWidget* Parent = nullptr);
  void Fill(const TSettings& Settings);
  QString Validate(QWidget** Field) const;
  void CopyGraphOptions(TSettings& Settings) const;
  // A scheme's colours into the four buttons and its companion into the
  // gradient's.
  void ColorSchemeChange();
  // The picture dialog's seam (the tests answer it): true with the chosen
  // file in FileName.
  static std::function<bool(std::string& FileName, const std::string& Filter)> PickPicture;

  QLabel* lbColorScheme;
  QComboBox* cmbColorScheme;
  TColourButton* cbColorBack;
  TColourButton* cbColorRecv;
  TColourButton* cbColorSend;
  TColourButton* cbColorText;
  QCheckBox* cbEnableGradient;
  TColourButton* cbColorGrad;
  QCheckBox* cbTransparent;
  QCheckBox* cbEnableBackImage;
  QLineEdit* feBackImage;
  QPushButton* btBackImage;
  QLabel* lbLineSize;
  QSlider* tbLineSize;
  QGroupBox* pnSampleGraph;
  THistogram* Preview;

 signals:
  void GraphChanged();

 private:
  void BrowsePicture();
};

// Whether FileName is a picture file that can be read and decoded.
bool IsReadablePicture(const std::string& FileName);

}  // namespace Meterix
