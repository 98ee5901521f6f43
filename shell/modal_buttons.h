// The OK/Cancel row at the bottom of every modal dialog.
//
// The row runs right to left: Cancel sits at the right edge, OK to its
// left, and every button added later further left, each with the same
// spacing to its right neighbour.  Added buttons are never smaller than
// OK, so a row of short captions stays even, and a long caption widens
// its own button only.
//
// OK is the default button (Enter); Cancel answers Escape through the
// dialog's reject, so neither runs the dialog's validation.
#pragma once

#include <QFrame>
#include <string>

class QPushButton;
class QHBoxLayout;

namespace Meterix {

class TfmModalButtons : public QFrame {
  Q_OBJECT

 public:
  static constexpr int RowHeight = 31;
  static constexpr int ButtonWidth = 94;
  static constexpr int ButtonHeight = 31;
  // Space left of each button, between it and its left neighbour.
  static constexpr int ButtonSpacing = 18;

  explicit TfmModalButtons(QWidget* Parent = nullptr);

  // A new button left of the others; the caption is shown as given (the
  // caller translates it).  The caller wires its click.
  QPushButton* AddButton(const std::string& Caption);

  QPushButton* btOK = nullptr;
  QPushButton* btCancel = nullptr;

 private:
  QHBoxLayout* fpFlowPanel = nullptr;
};

}  // namespace Meterix
