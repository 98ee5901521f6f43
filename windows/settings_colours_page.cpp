/*
 * Builds the Graph Colours page and moves its values between the controls and TSettings. Build
 * makes the controls, Fill loads them from the stored settings, and CopyGraphOptions reads them
 * into whichever TSettings it is handed, for a save or for a preview. Edits that alter the sample
 * emit GraphChanged, and TfmSettings answers by redrawing the sample graphs here and on the Graph
 * page. Validate and AcceptsStored share IsReadablePicture, so a picture is judged alike whether
 * or not the page has its controls.
 */
#include "windows/settings_colours_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include "core/settings/color_scheme.h"
#include "core/settings/settings.h"
#include "core/settings/text_format.h"
#include "platform/ui/dialogs.h"
#include "shell/histogram.h"
#include "windows/settings_colour_button.h"
#include "windows/settings_conversions.h"
#include "windows/fit_to_text.h"
#include "windows/settings_page_tools.h"

namespace Meterix {

std::function<bool(std::string&, const std::string&)> TSettingsColoursPage::PickPicture =
    [](std::string& FileName, const std::string& Filter) {
      return Platform::ExecuteFileDialog(FileName, Filter, "", false);
    };

// THistogram is a widget, so although this is a free function it belongs on the GUI thread. A
// width of zero after loading counts as unreadable.
bool IsReadablePicture(const std::string& FileName) {
  // The same reader the graphs use, so a picture passes here exactly when
  // a graph can show it.
  THistogram Reader;
  Reader.BackImageFileName = FileName;
  Reader.LoadBackImage();
  return Reader.BackImage().Width() > 0;
}

TSettingsColoursPage::TSettingsColoursPage(QWidget* Parent) : QWidget(Parent) { Build(); }

TSettingsColoursPage::TSettingsColoursPage(const TBuildLater&) : QWidget(nullptr) {}

void TSettingsColoursPage::Build() {
  auto* Grid = new QGridLayout(this);
  cmbColorScheme = new QComboBox(this);
  for (const std::string& Name : ColorSchemes().Names()) cmbColorScheme->addItem(QString::fromStdString(Name));
  lbColorScheme = new QLabel(TrText("Colour scheme"), this);
  lbColorScheme->setBuddy(cmbColorScheme);
  Grid->addWidget(lbColorScheme, 0, 0);
  Grid->addWidget(cmbColorScheme, 0, 1);

  // Covers the four captioned buttons; the gradient's is made on its own below, since its check
  // box carries the caption and the button needs an accessible name instead.
  auto Button = [this](const char* Caption) {
    auto* B = new TColourButton(this);
    B->setText(TrText(Caption));
    connect(B, &TColourButton::ColorChanged, this, &TSettingsColoursPage::GraphChanged);
    return B;
  };
  cbColorBack = Button("Background");
  cbColorRecv = Button("Data in");
  cbColorSend = Button("Data out");
  cbColorText = Button("Text");
  Grid->addWidget(cbColorBack, 1, 0);
  Grid->addWidget(cbColorRecv, 1, 1);
  Grid->addWidget(cbColorSend, 2, 0);
  Grid->addWidget(cbColorText, 2, 1);
  cbEnableGradient = new QCheckBox(TrText("Gradient background"), this);
  cbColorGrad = new TColourButton(this);
  cbColorGrad->setAccessibleName(TrText("Gradient background"));
  connect(cbColorGrad, &TColourButton::ColorChanged, this, &TSettingsColoursPage::GraphChanged);
  Grid->addWidget(cbEnableGradient, 3, 0);
  Grid->addWidget(cbColorGrad, 3, 1, Qt::AlignLeft);
  // Enabled on this desktop: the taskbar widget is see-through wherever a
  // compositing manager runs.
  cbTransparent = new QCheckBox(TrText("Transparent background in the taskbar"), this);
  Grid->addWidget(cbTransparent, 4, 0, 1, 2);
  cbEnableBackImage = new QCheckBox(TrText("Background image"), this);
  feBackImage = new QLineEdit(this);
  btBackImage = new QPushButton("...", this);
  btBackImage->setAccessibleName(TrText("Background image"));
  auto* Picture = new QHBoxLayout;
  Picture->addWidget(feBackImage, 1);
  Picture->addWidget(btBackImage);
  Grid->addWidget(cbEnableBackImage, 5, 0);
  Grid->addLayout(Picture, 5, 1);
  tbLineSize = new QSlider(Qt::Horizontal, this);
  tbLineSize->setRange(1, 10);
  tbLineSize->setPageStep(1);
  lbLineSize = new QLabel(TrText("Line spacing and thickness"), this);
  lbLineSize->setBuddy(tbLineSize);
  Grid->addWidget(lbLineSize, 6, 0);
  Grid->addWidget(tbLineSize, 6, 1);

  pnSampleGraph = new QGroupBox(TrText("Sample graph"), this);
  Preview = new THistogram(pnSampleGraph);
  Preview->Border = true;
  (new QVBoxLayout(pnSampleGraph))->addWidget(Preview);
  Preview->FillWithSampleData();
  Grid->addWidget(pnSampleGraph, 7, 0, 1, 2);
  Grid->setRowStretch(7, 1);

  QWidget* Order[] = {cmbColorScheme, cbColorBack,       cbColorRecv, cbColorSend, cbColorText, cbEnableGradient,
                      cbColorGrad,    cbTransparent,     cbEnableBackImage, feBackImage, btBackImage, tbLineSize};
  for (size_t I = 1; I < std::size(Order); ++I) setTabOrder(Order[I - 1], Order[I]);

  // The activated signal comes only from a user's choice, never from setCurrentIndex, so Fill can
  // select the stored scheme without its colours overwriting the stored ones. It also comes when
  // the current item is chosen again, which puts back a scheme's colours after single buttons were
  // changed.
  connect(cmbColorScheme, &QComboBox::activated, this, &TSettingsColoursPage::ColorSchemeChange);
  for (QCheckBox* Box : {cbEnableGradient, cbEnableBackImage})
    connect(Box, &QCheckBox::toggled, this, &TSettingsColoursPage::GraphChanged);
  connect(feBackImage, &QLineEdit::textChanged, this, &TSettingsColoursPage::GraphChanged);
  connect(tbLineSize, &QSlider::valueChanged, this, &TSettingsColoursPage::GraphChanged);
  connect(btBackImage, &QPushButton::clicked, this, &TSettingsColoursPage::BrowsePicture);
  KeepListsWideEnough(*this);
}

// The check boxes, picture name and slider can emit GraphChanged as their values change here,
// while the page is half filled. TfmSettings::BuildGraphPages sets FPreviewsReady only after both
// graph pages are filled, so RefreshPreviews ignores these early signals.
void TSettingsColoursPage::Fill(const TSettings& S) {
  cbColorBack->SetColor(S.BackColor);
  cbColorRecv->SetColor(S.RecvColor);
  cbColorSend->SetColor(S.SendColor);
  cbColorText->SetColor(S.TextColor);
  // A stored name that isn't in the list shows the first scheme, and an empty list shows none; the
  // stored colours stay on the buttons either way.
  cmbColorScheme->setCurrentIndex(cmbColorScheme->count() > 0 ? 0 : -1);
  const int Stored = cmbColorScheme->findText(QString::fromStdString(S.ColorScheme.Get()), Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (Stored >= 0) cmbColorScheme->setCurrentIndex(Stored);
  cbTransparent->setChecked(S.Transparent);
  cbColorGrad->SetColor(S.GradientColor);
  cbEnableGradient->setChecked(S.EnableGradient);
  cbEnableBackImage->setChecked(S.EnableBackImage);
  feBackImage->setText(QString::fromStdString(S.BackImageFileName.Get()));
  // The slider holds its value to 1..10, so a stored 0 shows as 1.
  tbLineSize->setValue(S.GraphLineStep);
}

void TSettingsColoursPage::ColorSchemeChange() {
  const TColorScheme* Scheme = ColorSchemes().Find(cmbColorScheme->currentText().toStdString());
  if (!Scheme) return;
  cbColorRecv->SetColor(Scheme->Recv);
  cbColorSend->SetColor(Scheme->Send);
  cbColorBack->SetColor(Scheme->Back);
  cbColorText->SetColor(Scheme->Text);
  cbColorGrad->SetColor(CompanionColor(Scheme->Back));
  // SetColor sends no signal, so the five new colours reach the listeners as one change.
  emit GraphChanged();
}

QString TSettingsColoursPage::Validate(QWidget** Field) const {
  // The file is read only when the box is ticked, so a bad name behind an unticked box doesn't
  // block the save.
  if (!cbEnableBackImage->isChecked() || IsReadablePicture(feBackImage->text().toStdString())) return {};
  *Field = feBackImage;
  return QString::fromStdString(FormatText(Language().Translate("%s is not a picture that can be read"),
                                           {cbEnableBackImage->text().toStdString()}));
}

// Has to apply the same rule as Validate, since ValidatePages skips making the page when this
// returns true.
bool TSettingsColoursPage::AcceptsStored(const TSettings& S) {
  return !S.EnableBackImage || IsReadablePicture(S.BackImageFileName.Get());
}

// Runs on preview refreshes as well as on a save, so it has to stay free of lasting effects beyond
// S.
void TSettingsColoursPage::CopyGraphOptions(TSettings& S) const {
  S.BackColor = cbColorBack->Color();
  S.RecvColor = cbColorRecv->Color();
  S.SendColor = cbColorSend->Color();
  S.TextColor = cbColorText->Color();
  S.ColorScheme = cmbColorScheme->currentText().toStdString();
  S.Transparent = cbTransparent->isChecked();
  S.GradientColor = cbColorGrad->Color();
  S.EnableGradient = cbEnableGradient->isChecked();
  S.EnableBackImage = cbEnableBackImage->isChecked();
  S.BackImageFileName = feBackImage->text().toStdString();
  S.GraphLineStep = LineStepOption(tbLineSize->value());
}

void TSettingsColoursPage::BrowsePicture() {
  // Goes in as the current name and comes back chosen; when the dialog reports false, the field
  // stays. A new name set there emits GraphChanged through textChanged.
  std::string FileName = feBackImage->text().toStdString();
  if (PickPicture(FileName, Language().Translate("Images") + "|*.bmp;*.png;*.jpg;*.jpeg"))
    feBackImage->setText(QString::fromStdString(FileName));
}

}  // namespace Meterix
