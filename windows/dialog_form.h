// What the device and report dialogs share in laying out their forms: a
// translated caption, a labelled edit (the label is the edit's buddy, so
// the required-field check names it), a push button that mirrors an
// action's enabled state, and the keyboard order (the fields as designed,
// then the button row from left to right).
#pragma once

#include <QString>
#include <initializer_list>
#include <string>

class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace Meterix {

namespace Platform {
class TAction;
}

class TfmBaseDialog;

QString Tr(const std::string& English);
// A label in column 0 and its buddy's row; the buddy is placed by the caller.
QLabel* AddLabel(QGridLayout* Grid, int Row, const char* Name, const std::string& Caption, QWidget* Buddy);
// A label and an edit beside it, the edit spanning the rest of the row.
QLineEdit* AddLabelledEdit(QGridLayout* Grid, int Row, const char* Name, const std::string& Caption);
// The label whose buddy Control is, in Control's window.
QLabel* LabelOf(const QWidget* Control);
// Button follows Action's enabled state; a click executes it.
void BindButton(QPushButton* Button, Platform::TAction* Action);
// Tab order: Fields as given, then the dialog's buttons left to right.
void OrderTabs(TfmBaseDialog* Dialog, std::initializer_list<QWidget*> Fields);
// The first of Fields that is enabled and visible gets the focus.
void FocusFirst(std::initializer_list<QWidget*> Fields);

}  // namespace Meterix
