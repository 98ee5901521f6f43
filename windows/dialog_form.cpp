/*
 * Builds caption and field pairs on a dialog's grid and wires its buttons, focus and tab order.
 * The buddy link set in AddLabel is what LabelOf searches for later, so the caller need not keep
 * the label. OrderTabs reads the button row as it stands and so belongs after the last button is
 * added.
 */
#include "windows/dialog_form.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <vector>

#include "core/settings/language.h"
#include "platform/ui/action_list.h"
#include "shell/base_dialog.h"
#include "shell/modal_buttons.h"

namespace Meterix {

QString Tr(const std::string& English) { return QString::fromStdString(Language().Translate(English)); }

QLabel* AddLabel(QGridLayout* Grid, int Row, const char* Name, const std::string& Caption, QWidget* Buddy) {
  auto* Label = new QLabel(Tr(Caption), Grid->parentWidget());
  Label->setObjectName(QString::fromLatin1(Name));
  Label->setBuddy(Buddy);
  Grid->addWidget(Label, Row, 0);
  return Label;
}

QLineEdit* AddLabelledEdit(QGridLayout* Grid, int Row, const char* Name, const std::string& Caption) {
  auto* Edit = new QLineEdit(Grid->parentWidget());
  Edit->setObjectName(QString::fromLatin1(Name));
  // The first two characters of Name give way to lb: leSmtpHost gets the label lbSmtpHost. A
  // shorter Name would be read past its end.
  AddLabel(Grid, Row, (std::string("lb") + (Name + 2)).c_str(), Caption, Edit);
  // The span counts the columns in use now: with four the edit covers three, with one or two just
  // one.
  Grid->addWidget(Edit, Row, 1, 1, Grid->columnCount() > 2 ? Grid->columnCount() - 1 : 1);
  return Edit;
}

QLabel* LabelOf(const QWidget* Control) {
  for (QLabel* L : Control->window()->findChildren<QLabel*>())
    if (L->buddy() == Control) return L;
  return nullptr;
}

void BindButton(QPushButton* Button, Platform::TAction* Action) {
  Button->setEnabled(Action->isEnabled());
  QObject::connect(Action, &QAction::changed, Button, [Button, Action] { Button->setEnabled(Action->isEnabled()); });
  QObject::connect(Button, &QPushButton::clicked, Action, [Action] {
    // The enabled state may be out of date by the time of the click, so it is worked out again
    // first.
    Action->Update();
    if (Action->isEnabled()) Action->Execute();
  });
}

void OrderTabs(TfmBaseDialog* Dialog, std::initializer_list<QWidget*> Fields) {
  std::vector<QWidget*> Chain(Fields);
  // The row is built right to left (Cancel, OK, then each added button
  // further left): the order of creation reversed is the row left to right.
  std::vector<QPushButton*> Buttons;
  for (QObject* C : Dialog->ModalControls()->children())
    if (auto* B = qobject_cast<QPushButton*>(C)) Buttons.push_back(B);
  std::reverse(Buttons.begin(), Buttons.end());
  Chain.insert(Chain.end(), Buttons.begin(), Buttons.end());
  for (size_t I = 1; I < Chain.size(); ++I) QWidget::setTabOrder(Chain[I - 1], Chain[I]);
}

void FocusFirst(std::initializer_list<QWidget*> Fields) {
  // isVisibleTo also holds while the window itself is not shown yet.
  for (QWidget* W : Fields)
    if (W && W->isEnabled() && W->isVisibleTo(W->window())) {
      W->setFocus(Qt::OtherFocusReason);
      return;
    }
}

}  // namespace Meterix
