// The base of every modal dialog: the same frame, the OK/Cancel row at the
// bottom, one validation hook that keeps the dialog open while the input is
// incomplete, and a ready-made check for required edit boxes.
//
// OK runs ValidateInput and closes with Accepted only when it says valid;
// otherwise the dialog stays open with all that was typed.  Cancel, Escape
// and the close box close with Rejected and never validate, so a user can
// always leave a dialog whose required fields are empty.
//
// Derived dialogs put their controls into ClientArea() and set their own
// size; the dialog is centred over its owner when shown, or on the screen
// while the owner is hidden (the main form never shows).
//
// GUI thread only.
#pragma once

#include <QDialog>
#include <QString>
#include <optional>
#include <string>
#include <vector>

class QPushButton;

namespace Meterix {

class TfmModalButtons;

// Reads the text a user typed into a control, whatever kind of edit it is:
// line edits, editable combo boxes, plain and rich text editors, spin
// boxes, and any widget with a "text" property.  No value means the control
// has no text to check (a check box, a panel), and a required-field check
// passes over it.
class TControlText {
 public:
  static std::optional<QString> Read(const QWidget* Control);
  // The caption of the label that names Control (the QLabel whose buddy
  // it is, searched in Control's window), without the mnemonic marks;
  // empty when no label names it.
  static QString LabelCaption(const QWidget* Control);
};

class TfmBaseDialog : public QDialog {
  Q_OBJECT

 public:
  static constexpr int BorderWidth = 15;
  static constexpr int DesignWidth = 320;
  static constexpr int DesignHeight = 240;

  explicit TfmBaseDialog(QWidget* Owner = nullptr);

  // Adds a button to the row, left of the others; the caption is shown as
  // given.
  QPushButton* AddButton(const std::string& Caption);

  // The area above the button row that derived dialogs fill.
  QWidget* ClientArea() const { return FClient; }
  TfmModalButtons* ModalControls() const { return fmModalControls; }

  // True when every enabled edit of Edits that has text to check holds
  // some (spaces count as text).  Otherwise names the first empty one by
  // its label in an information box, moves the focus to it, and answers
  // false; the others are checked on the next press of OK.
  bool CheckRequired(const std::vector<QWidget*>& Edits);

 protected:
  // Derived dialogs' checks; the base finds everything valid.
  virtual void ValidateInput(bool& Valid);
  void OKButtonClick();
  void showEvent(QShowEvent* Event) override;

 private:
  void CentreOverOwner();

  QWidget* FClient = nullptr;
  TfmModalButtons* fmModalControls = nullptr;
};

}  // namespace Meterix
