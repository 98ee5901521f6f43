#include "shell/base_dialog.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTextEdit>
#include <QVBoxLayout>

#include "core/settings/language.h"
#include "core/settings/text_format.h"
#include "core/system/version.h"
#include "platform/ui/dialogs.h"
#include "shell/modal_buttons.h"

namespace Meterix {

std::optional<QString> TControlText::Read(const QWidget* Control) {
  if (!Control) return std::nullopt;
  if (auto* E = qobject_cast<const QLineEdit*>(Control)) return E->text();
  // A fixed list has no text of its own to type; its choice is the text.
  if (auto* C = qobject_cast<const QComboBox*>(Control)) return C->currentText();
  if (auto* P = qobject_cast<const QPlainTextEdit*>(Control)) return P->toPlainText();
  if (auto* T = qobject_cast<const QTextEdit*>(Control)) return T->toPlainText();
  if (auto* S = qobject_cast<const QAbstractSpinBox*>(Control)) return S->text();
  // A button's or a label's "text" is its caption, never something typed.
  if (qobject_cast<const QAbstractButton*>(Control) || qobject_cast<const QLabel*>(Control)) return std::nullopt;
  const QVariant V = Control->property("text");
  if (V.isValid() && V.canConvert<QString>()) return V.toString();
  return std::nullopt;
}

QString TControlText::LabelCaption(const QWidget* Control) {
  if (!Control) return {};
  const QWidget* Top = Control->window();
  for (const QLabel* L : Top->findChildren<QLabel*>())
    if (L->buddy() == Control) {
      QString Caption = L->text();
      // "&&" is a literal ampersand; a single one marks the mnemonic.
      Caption.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
      Caption.remove(QLatin1Char('&'));
      Caption.replace(QLatin1Char('\x01'), QLatin1Char('&'));
      return Caption;
    }
  return {};
}

TfmBaseDialog::TfmBaseDialog(QWidget* Owner) : QDialog(Owner) {
  setWindowTitle(QString::fromUtf8(ProductName));
  // A fixed frame: no size grip, and the window manager offers no resize.
  setSizeGripEnabled(false);
  setWindowFlag(Qt::MSWindowsFixedSizeDialogHint, true);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  auto* Layout = new QVBoxLayout(this);
  Layout->setContentsMargins(BorderWidth, BorderWidth, BorderWidth, BorderWidth);
  Layout->setSpacing(0);
  FClient = new QWidget(this);
  FClient->setObjectName(QStringLiteral("ClientArea"));
  Layout->addWidget(FClient, 1);
  fmModalControls = new TfmModalButtons(this);
  Layout->addWidget(fmModalControls, 0);
  connect(fmModalControls->btOK, &QPushButton::clicked, this, &TfmBaseDialog::OKButtonClick);
  connect(fmModalControls->btCancel, &QPushButton::clicked, this, &QDialog::reject);
  resize(DesignWidth, DesignHeight);
}

QPushButton* TfmBaseDialog::AddButton(const std::string& Caption) { return fmModalControls->AddButton(Caption); }

void TfmBaseDialog::ValidateInput(bool& Valid) { Valid = true; }

void TfmBaseDialog::OKButtonClick() {
  bool Valid = false;
  ValidateInput(Valid);
  if (Valid) accept();
}

bool TfmBaseDialog::CheckRequired(const std::vector<QWidget*>& Edits) {
  // The captions are taken before any box is shown: a derived dialog that
  // relabels its fields while the message is up must not change the name.
  std::vector<QString> Captions;
  Captions.reserve(Edits.size());
  for (QWidget* E : Edits) Captions.push_back(TControlText::LabelCaption(E));
  for (size_t I = 0; I < Edits.size(); ++I) {
    QWidget* E = Edits[I];
    if (!E || !E->isEnabled()) continue;
    const std::optional<QString> Text = TControlText::Read(E);
    if (!Text || !Text->isEmpty()) continue;
    Platform::ShowInformation(FormatText(Language().Translate("%s is required"), {Captions[I].toStdString()}));
    E->setFocus(Qt::OtherFocusReason);
    return false;
  }
  return true;
}

void TfmBaseDialog::showEvent(QShowEvent* Event) {
  // The size each derived dialog chose is the frame's: the user cannot
  // change it.
  setFixedSize(size());
  CentreOverOwner();
  QDialog::showEvent(Event);
}

void TfmBaseDialog::CentreOverOwner() {
  const QWidget* Owner = parentWidget() ? parentWidget()->window() : nullptr;
  QRect Area;
  if (Owner && Owner->isVisible()) {
    Area = Owner->frameGeometry();
  } else {
    const QScreen* S = Owner ? Owner->screen() : screen();
    if (!S) S = QGuiApplication::primaryScreen();
    if (!S) return;
    Area = S->availableGeometry();
  }
  QRect Frame = frameGeometry();
  Frame.moveCenter(Area.center());
  move(Frame.topLeft());
}

}  // namespace Meterix
