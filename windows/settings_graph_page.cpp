/*
 * Builds the chart options page, moves its values between the controls and a settings object, and
 * shows a sample chart. Control runs from Build, which makes and connects the controls, to Fill,
 * which loads them; after that Validate checks them, and CopyGraphOptions and SaveWindowOptions
 * write them out in two parts. Radio ids and list positions are themselves the stored numbers, so
 * the order of the items in the code is part of the settings format. Edits leave the page as
 * signals, while the position reset acts at once on the graph windows and the database.
 */
#include "windows/settings_graph_page.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "core/settings/settings.h"
#include "core/settings/text_format.h"
#include "core/storage/adapter_store.h"
#include "core/storage/meterix_db.h"
#include "shell/adapter_item_ex.h"
#include "shell/histogram.h"
#include "shell/tray_graph.h"
#include "traffic/adapter_list.h"
#include "windows/settings_conversions.h"
#include "windows/fit_to_text.h"
#include "windows/settings_page_tools.h"

namespace Meterix {

namespace {

// Each button's id is its position in Items, counted from 0. The page stores that id as the
// option, so a new choice belongs at the end: one put in the middle would shift the meaning of
// values already stored.
QButtonGroup* RadioGroup(QGroupBox* Box, std::initializer_list<const char*> Items, int Columns) {
  auto* Group = new QButtonGroup(Box);
  auto* Layout = new QGridLayout(Box);
  int Index = 0;
  // Rounded up, and the buttons run down each column first: six items in two columns give (6 + 2 -
  // 1) / 2 = 3 rows, so item 4 lands in row 1, column 1.
  const int Rows = (int(Items.size()) + Columns - 1) / Columns;
  for (const char* Item : Items) {
    // "▼ : ▲" and its mirror are pictures, not words.
    const bool Literal = QString(Item).contains(QChar(0x25BC));
    auto* Radio = new QRadioButton(Literal ? QString::fromUtf8(Item) : TrText(Item), Box);
    Group->addButton(Radio, Index);
    Layout->addWidget(Radio, Index % Rows, Index / Rows);
    ++Index;
  }
  return Group;
}

// A tray picture of each kind: the logos as drawn in the tray, the graph
// kinds over a few seconds of made-up traffic.
QIcon TrayKindPicture(int Kind) {
  constexpr int Size = 16;
  // Kinds 0 to 2 go to DrawLogo and the rest to TTrayGraph under the same number, so the logos
  // must stay first in FillTrayIconKinds.
  if (Kind < 3) {
    Platform::TBitmap32 Logo;
    Logo.SetSize(Size, Size);
    DrawLogo(Logo, Size, Size, Kind, TTrayIconState{});
    return QIcon(QPixmap::fromImage(Logo.Image()));
  }
  TRateHistory In, Out;
  for (int I = 0; I < Size; ++I) {
    // The remainder of a large multiple gives an uneven but repeatable curve: for I = 8 it is
    // 63352 % 60000 + 20000 = 23352. The first series stays within 20000 to 79999 and the second
    // within 5000 to 24999, so neither touches zero.
    In.Push(uint64_t(20000 + (I * 7919) % 60000));
    Out.Push(uint64_t(5000 + (I * 104729) % 20000));
  }
  TTrayGraph Graph;
  Graph.SetSize(Size, Size);
  Graph.Draw(In, Out, Kind);
  return QIcon(QPixmap::fromImage(Graph.Bitmap().Image()));
}

}  // namespace

TSettingsGraphPage::TSettingsGraphPage(QWidget* Parent) : QWidget(Parent) { Build(); }

// Leaves every control pointer null. Until Build has run, only the static methods may be called
// besides it; the others go straight through those pointers.
TSettingsGraphPage::TSettingsGraphPage(const TBuildLater&) : QWidget(nullptr) {}

// To be called once per page, as it installs the widget's layout and makes new controls each time.
// The signals are connected after the lists have their items, so adding items emits nothing; Fill
// comes later and does emit.
void TSettingsGraphPage::Build() {
  auto* Grid = new QGridLayout(this);
  cbAlwaysOnTop = new QCheckBox(TrText("Always on top"), this);
  cbGraphTitleBar = new QCheckBox(TrText("Display window title bar"), this);
  cbEnableOpacity = new QCheckBox(TrText("Window opacity, %"), this);
  seGraphOpacity = new QSpinBox(this);
  // The spin box clamps what setValue gives it: a stored opacity of 5 shows as 10 and is then
  // saved as 10. The step of 10 concerns stepping alone, so a typed 55 is kept.
  seGraphOpacity->setRange(10, 100);
  seGraphOpacity->setSingleStep(10);
  cbDisplayAnibars = new QCheckBox(TrText("Display animated usage bars on the graph"), this);
  btResetGraph = new QPushButton(TrText("Reset Position"), this);
  Grid->addWidget(cbAlwaysOnTop, 0, 0);
  Grid->addWidget(cbGraphTitleBar, 1, 0);
  auto* Opacity = new QHBoxLayout;
  Opacity->addWidget(cbEnableOpacity);
  Opacity->addWidget(seGraphOpacity);
  Opacity->addStretch();
  Grid->addLayout(Opacity, 2, 0);
  Grid->addWidget(cbDisplayAnibars, 3, 0);
  Grid->addWidget(btResetGraph, 4, 0, Qt::AlignLeft);

  auto* gbOrder = new QGroupBox(TrText("Display order"), this);
  rgDisplayOrder = RadioGroup(gbOrder, {"\u25BC : \u25B2", "\u25B2 : \u25BC"}, 1);
  auto* gbType = new QGroupBox(TrText("Graph type"), this);
  rgGraphType = RadioGroup(gbType, {"Histogram", "Polyline", "Numeric", "Columns", "Area", "Mirrored"}, 2);
  Grid->addWidget(gbOrder, 0, 1, 2, 1);
  Grid->addWidget(gbType, 2, 1, 3, 1);

  cbFixedScale = new QCheckBox(TrText("Fixed Y-axis scale"), this);
  leMaxRate = new QLineEdit(this);
  lbMaxRate = new QLabel(TrText("Max rate"), this);
  lbMaxRate->setBuddy(leMaxRate);
  cmbFixedRateUnit = new QComboBox(this);
  // The position in this list is what gets stored as the unit, Mbit being 3, so the order must not
  // change.
  AddTranslatedItems(*cmbFixedRateUnit, {"KB", "MB", "Kbit", "Mbit"});
  auto* Scale = new QHBoxLayout;
  Scale->addWidget(lbMaxRate);
  Scale->addWidget(leMaxRate);
  Scale->addWidget(cmbFixedRateUnit);
  Grid->addWidget(cbFixedScale, 5, 0);
  Grid->addLayout(Scale, 6, 0);

  cmbGraphIconKind = new QComboBox(this);
  auto* lbTrayIcon = new QLabel(TrText("Tray icon"), this);
  lbTrayIcon->setBuddy(cmbGraphIconKind);
  Grid->addWidget(lbTrayIcon, 5, 1);
  Grid->addWidget(cmbGraphIconKind, 6, 1);

  cbLeftToRight = new QCheckBox(TrText("Left to right"), this);
  cbLogScale = new QCheckBox(TrText("Logarithmic scale"), this);
  cbMinuteTicks = new QCheckBox(TrText("Minute tick marks"), this);
  Grid->addWidget(cbLeftToRight, 7, 0);
  Grid->addWidget(cbLogScale, 8, 0);
  Grid->addWidget(cbMinuteTicks, 9, 0);

  cmbFontName = new QComboBox(this);
  // Not translated, because CopyGraphOptions stores the item's text itself as the font name; a
  // translated word would be stored in its place and would not be found under another language.
  cmbFontName->addItem("default");
  cmbFontName->addItems(QFontDatabase::families());
  lbFontName = new QLabel(TrText("Font"), this);
  lbFontName->setBuddy(cmbFontName);
  seFontSize = new QSpinBox(this);
  seFontSize->setRange(0, 100);
  auto* Font = new QHBoxLayout;
  Font->addWidget(cmbFontName, 1);
  Font->addWidget(seFontSize);
  Grid->addWidget(lbFontName, 7, 1);
  Grid->addLayout(Font, 8, 1);

  pnSampleGraphTab = new QGroupBox(TrText("Sample graph"), this);
  Preview = new THistogram(pnSampleGraphTab);
  Preview->Border = true;
  (new QVBoxLayout(pnSampleGraphTab))->addWidget(Preview);
  Preview->FillWithSampleData();
  Grid->addWidget(pnSampleGraphTab, 10, 0, 1, 2);
  Grid->setRowStretch(10, 1);

  FillTrayIconKinds();

  // The radio buttons are taken from their groups, so a choice added to an item list joins the tab
  // order by itself. Any other new control has to be put in here by hand.
  std::vector<QWidget*> Order = {cbAlwaysOnTop, cbGraphTitleBar, cbEnableOpacity, seGraphOpacity, cbDisplayAnibars,
                                 btResetGraph};
  for (QAbstractButton* B : rgDisplayOrder->buttons()) Order.push_back(B);
  for (QAbstractButton* B : rgGraphType->buttons()) Order.push_back(B);
  for (QWidget* W : std::initializer_list<QWidget*>{cbFixedScale, leMaxRate, cmbFixedRateUnit, cmbGraphIconKind,
                                                    cbLeftToRight, cbLogScale, cbMinuteTicks, cmbFontName, seFontSize})
    Order.push_back(W);
  for (size_t I = 1; I < Order.size(); ++I) setTabOrder(Order[I - 1], Order[I]);

  // Choosing another radio button makes idToggled fire twice, for the one going off and the one
  // going on, so GraphChanged can come twice for one click and its receiver must bear that.
  auto Drawn = [this] { emit GraphChanged(); };
  connect(rgGraphType, &QButtonGroup::idToggled, this, Drawn);
  connect(rgDisplayOrder, &QButtonGroup::idToggled, this, Drawn);
  for (QCheckBox* Box : {cbLeftToRight, cbLogScale, cbMinuteTicks}) connect(Box, &QCheckBox::toggled, this, Drawn);
  connect(leMaxRate, &QLineEdit::textChanged, this, Drawn);
  connect(cmbFixedRateUnit, &QComboBox::currentIndexChanged, this, Drawn);
  // The one control here that also emits Changed: UpdateControlStates reads this box to enable the
  // rate field, its label and its unit.
  connect(cbFixedScale, &QCheckBox::toggled, this, [this] {
    emit Changed();
    emit GraphChanged();
  });
  connect(btResetGraph, &QPushButton::clicked, this, &TSettingsGraphPage::ResetGraphPositions);
  // The font list holds the user's own fonts, of any length.
  KeepListsWideEnough(*this, {cmbFontName});
}

void TSettingsGraphPage::FillTrayIconKinds() {
  static const char* const Kinds[] = {"Colourful icon", "Dark icon", "Light icon", "Histogram", "Thick bars",
                                      "Thin bars"};
  for (int Kind = 0; Kind < 6; ++Kind) cmbGraphIconKind->addItem(TrayKindPicture(Kind), TrText(Kinds[Kind]));
}

void TSettingsGraphPage::Fill(const TSettings& S) {
  cbAlwaysOnTop->setChecked(S.AlwaysOnTop);
  cbGraphTitleBar->setChecked(S.GraphTitleBar);
  cbEnableOpacity->setChecked(S.EnableOpacity);
  cbDisplayAnibars->setChecked(S.DisplayAnibars);
  seGraphOpacity->setValue(S.GraphOpacity);
  // An id without a button gives null. With a stored value of 9 and nothing selected before, the
  // group stays without a choice, checkedId is -1, and CopyGraphOptions leaves the stored 9 alone.
  if (QAbstractButton* B = rgDisplayOrder->button(S.DisplayOrder)) B->setChecked(true);
  if (QAbstractButton* B = rgGraphType->button(S.LineType)) B->setChecked(true);
  SelectIndex(*cmbGraphIconKind, S.GraphIconKind);
  cbLeftToRight->setChecked(S.LeftToRight);
  cbLogScale->setChecked(S.LogScale);
  cbMinuteTicks->setChecked(S.MinuteTicks);
  cbFixedScale->setChecked(S.FixedScale);
  leMaxRate->setText(QString::number(S.FixedScaleValue.Get()));
  SelectIndex(*cmbFixedRateUnit, S.FixedScaleUnit);
  FStoredFont = S.FontName.Get();
  cmbFontName->setCurrentIndex(cmbFontName->findText(QString::fromStdString(FStoredFont), Qt::MatchExactly));
  seFontSize->setValue(S.FontSize);
}

void TSettingsGraphPage::UpdateControlStates() {
  leMaxRate->setEnabled(cbFixedScale->isChecked());
  lbMaxRate->setEnabled(cbFixedScale->isChecked());
  cmbFixedRateUnit->setEnabled(cbFixedScale->isChecked());
}

// Returns an empty string when the page can be saved, and sets *Field only with a refusal. The
// figure counts only while the fixed scale is on: otherwise its field is disabled, and text the
// user cannot edit would block the save.
QString TSettingsGraphPage::Validate(QWidget** Field) const {
  // A fixed scale of 0 would draw nothing at all: refused rather than
  // stored.
  if (!cbFixedScale->isChecked() || ReadMaxRate(leMaxRate->text().toStdString()) != 0) return {};
  *Field = leMaxRate;
  return QString::fromStdString(FormatText(Language().Translate("%s must be a whole number from 1 to 999,999,999"),
                                           {lbMaxRate->text().toStdString()}));
}

// Puts the stored number through the same text form that Fill writes into leMaxRate, so the answer
// matches Validate's. The two conditions must be changed together, or a page could be passed over
// that would have refused its values.
bool TSettingsGraphPage::AcceptsStored(const TSettings& S) {
  return !S.FixedScale || ReadMaxRate(std::to_string(S.FixedScaleValue.Get())) != 0;
}

void TSettingsGraphPage::CopyGraphOptions(TSettings& S) const {
  // A group or list without a selection reports -1, which as uint8_t would be stored as 255. The
  // checks here and below leave the option as S already had it.
  if (rgGraphType->checkedId() >= 0) S.LineType = uint8_t(rgGraphType->checkedId());
  S.LeftToRight = cbLeftToRight->isChecked();
  S.LogScale = cbLogScale->isChecked();
  S.MinuteTicks = cbMinuteTicks->isChecked();
  S.FixedScale = cbFixedScale->isChecked();
  // Written with the fixed scale off as well, so a figure typed earlier is still there when the
  // scale is switched on again.
  S.FixedScaleValue = ReadMaxRate(leMaxRate->text().toStdString());
  if (cmbFixedRateUnit->currentIndex() >= 0) S.FixedScaleUnit = uint8_t(cmbFixedRateUnit->currentIndex());
  if (rgDisplayOrder->checkedId() >= 0) S.DisplayOrder = uint8_t(rgDisplayOrder->checkedId());
  S.FontName = cmbFontName->currentIndex() >= 0 ? cmbFontName->currentText().toStdString() : FStoredFont;
  S.FontSize = seFontSize->value();
}

void TSettingsGraphPage::SaveWindowOptions(TSettings& S) const {
  S.AlwaysOnTop = cbAlwaysOnTop->isChecked();
  S.GraphTitleBar = cbGraphTitleBar->isChecked();
  S.EnableOpacity = cbEnableOpacity->isChecked();
  S.DisplayAnibars = cbDisplayAnibars->isChecked();
  S.GraphOpacity = seGraphOpacity->value();
  if (cmbGraphIconKind->currentIndex() >= 0) S.GraphIconKind = uint8_t(cmbGraphIconKind->currentIndex());
}

// Works in three passes: every window is closed, then the stored places are dropped, and only then
// are windows opened again. Opening one before the places are gone could put it back where it was.
void TSettingsGraphPage::ResetGraphPositions() {
  TAdapterList& L = AdapterList();
  for (int I = 0; I < L.Count(); ++I) L[I].CloseGraph();
  ForgetGraphPlacements(Database());
  // The cast passes over items that are not TAdapterItemEx, as ShowGraph is called through that
  // class; inactive adapters stay without a window.
  for (int I = 0; I < L.Count(); ++I)
    if (auto* Item = dynamic_cast<TAdapterItemEx*>(&L[I]); Item && Item->Active()) Item->ShowGraph();
}

}  // namespace Meterix
