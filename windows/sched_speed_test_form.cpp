/*
 * Builds the dialog that switches scheduled speed tests on and sets their interval in minutes.
 * Each change of the text, typed or stepped, passes through edIntervalChange, which keeps
 * FPosition at the last valid number and lets OK be pressed only for a valid text. Stepping starts
 * from FPosition and writes the field through SetInterval, so the number and the text follow each
 * other.
 */
#include "windows/sched_speed_test_form.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <utility>

#include "core/settings/language.h"
#include "shell/modal_buttons.h"

namespace Meterix {

namespace {

QString Tr(const char* Text) { return QString::fromStdString(Language().Translate(Text)); }

// The Up and Down keys in the field step it as its arrows do.
class TArrowKeys : public QObject {
 public:
  TArrowKeys(QObject* Parent, std::function<void(int)> Step) : QObject(Parent), FStep(std::move(Step)) {}

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Event->type() != QEvent::KeyPress) return QObject::eventFilter(Watched, Event);
    const auto* Key = static_cast<QKeyEvent*>(Event);
    // Arrow keys can carry KeypadModifier, so it alone is let through; Ctrl+Up or Shift+Down
    // returns false and goes on to the field's own handling.
    if (Key->modifiers() & ~Qt::KeypadModifier) return false;
    if (Key->key() == Qt::Key_Up) FStep(1);
    else if (Key->key() == Qt::Key_Down) FStep(-1);
    else return false;
    return true;
  }

 private:
  std::function<void(int)> FStep;
};

}  // namespace

TfmSchedSpeedTest::TfmSchedSpeedTest(QWidget* Owner) : TfmBaseDialog(Owner) {
  setObjectName(QStringLiteral("fmSchedSpeedTest"));
  setWindowTitle(Tr("Scheduled Speed Tests"));
  resize(FormWidth, FormHeight);
  auto* Layout = new QVBoxLayout(ClientArea());
  Layout->setContentsMargins(0, 0, 0, 0);
  auto* lbHeading = new QLabel(
      Tr("Here you can schedule speed tests to run automatically. Please note this will use a share of your usage "
         "allowance."),
      ClientArea());
  lbHeading->setWordWrap(true);
  Layout->addWidget(lbHeading);
  Layout->addSpacing(10);
  auto* gbSettings = new QGroupBox(Tr("Settings"), ClientArea());
  auto* Row = new QHBoxLayout(gbSettings);
  cbEnableScheduledTest = new QCheckBox(Tr("Run a speed test every (minutes)"), gbSettings);
  cbEnableScheduledTest->setObjectName(QStringLiteral("cbEnableScheduledTest"));
  Row->addWidget(cbEnableScheduledTest);
  edInterval = new QLineEdit(QStringLiteral("5"), gbSettings);
  edInterval->setObjectName(QStringLiteral("edInterval"));
  // Keeps out typed non-digits only; an empty or out-of-range text can stand in the field, and
  // edIntervalChange judges it.
  edInterval->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edInterval));
  edInterval->setMaximumWidth(80);
  Row->addWidget(edInterval);
  auto* Arrows = new QVBoxLayout;
  Arrows->setSpacing(0);
  btUp = new QToolButton(gbSettings);
  btUp->setObjectName(QStringLiteral("udIntervalUp"));
  btUp->setArrowType(Qt::UpArrow);
  btDown = new QToolButton(gbSettings);
  btDown->setObjectName(QStringLiteral("udIntervalDown"));
  btDown->setArrowType(Qt::DownArrow);
  for (QToolButton* B : {btUp, btDown}) {
    B->setAutoRepeat(true);
    B->setFixedSize(18, 12);
    Arrows->addWidget(B);
  }
  Row->addLayout(Arrows);
  Row->addStretch(1);
  Layout->addWidget(gbSettings);
  Layout->addStretch(1);
  connect(btUp, &QToolButton::clicked, this, [this] { StepInterval(1); });
  connect(btDown, &QToolButton::clicked, this, [this] { StepInterval(-1); });
  connect(edInterval, &QLineEdit::textChanged, this, [this] { edIntervalChange(); });
  edInterval->installEventFilter(new TArrowKeys(edInterval, [this](int Direction) { StepInterval(Direction); }));
  // The text was set before textChanged was connected, so the first check is run by hand.
  edIntervalChange();
}

bool TfmSchedSpeedTest::Enabled() const { return cbEnableScheduledTest->isChecked(); }

void TfmSchedSpeedTest::SetEnabled(bool Value) { cbEnableScheduledTest->setChecked(Value); }

int32_t TfmSchedSpeedTest::ParseInterval(const QString& Text) {
  // Nine digits always fit an int; a longer text is refused before conversion.
  if (Text.isEmpty() || Text.size() > 9) return -1;
  bool Ok = false;
  const int Value = Text.toInt(&Ok, 10);
  return Ok && Value >= MinMinutes && Value <= MaxMinutes ? Value : -1;
}

void TfmSchedSpeedTest::SetInterval(int32_t Minutes) {
  FPosition = std::clamp(Minutes, MinMinutes, MaxMinutes);
  // A changed text comes back through textChanged to edIntervalChange, which reads the same number
  // and enables OK.
  edInterval->setText(QString::number(FPosition));
}

// Steps from FPosition, not from the text: after a typed 7, Up gives 12, and with the field
// emptied after 30, Up gives 35. SetInterval clamps, so Up at 1440 stays there.
void TfmSchedSpeedTest::StepInterval(int Direction) { SetInterval(FPosition + Direction * Step); }

void TfmSchedSpeedTest::edIntervalChange() {
  const int32_t Value = ParseInterval(edInterval->text());
  // Text on the way to a number leaves FPosition alone: typing 12 into an empty field passes
  // through 1, which is below 5 and disables OK, then 12 sets both.
  if (Value > 0) FPosition = Value;
  ModalControls()->btOK->setEnabled(Value > 0);
}

}  // namespace Meterix
