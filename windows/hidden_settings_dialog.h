// The hidden settings: a two-column list of the advanced options (name and
// value) with an editor of the window's own over the focused row's value:
// a line edit, or a True/False pick list for the switches.  Values that
// differ from their defaults are drawn bold.  There is no OK or Cancel:
// what the rows hold when the window goes is written into the options
// (the settings dialog saves them with its own save).  A custom LAN range
// list the parser refuses is not taken; the row keeps its text and the
// parser's message shows.
//
// GUI thread only.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "windows/hidden_settings_rows.h"

class QComboBox;
class QLabel;
class QLineEdit;

namespace Meterix {

class TVellumStringTree;

class TfmHiddenSettings : public QDialog {
  Q_OBJECT
 public:
  explicit TfmHiddenSettings(QWidget* Owner = nullptr);
  ~TfmHiddenSettings() override;

  // Shows the dialog modally over Owner and frees it: the options hold the
  // rows from then on.
  static void Execute(QWidget* Owner);

  static constexpr int FormWidth = 600;
  static constexpr int FormHeight = 500;
  static constexpr int NameWidth = 290;

  // Moves the editor to row Index (the keyboard and the mouse do it too).
  void EditRow(size_t Index);
  // The editor of the focused row: the line edit or the pick list shown.
  QWidget* Editor() const;
  // Takes the editor's text into its row; false when the row refuses it.
  bool CommitEditor();
  const std::vector<THiddenRow>& Rows() const { return FRows; }
  TVellumStringTree& List() { return *veHiddenSettings; }
  QLabel& Message() { return *lbMessage; }
  bool RowBold(size_t Index) const { return HiddenRowChanged(Index, FRows.at(Index).Value); }

 protected:
  void showEvent(QShowEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void PlaceEditor();
  void SetEditorText(const std::string& Text);
  std::string EditorText() const;

  TVellumStringTree* veHiddenSettings;
  QLineEdit* FLineEdit;
  QComboBox* FPickList;
  QLabel* lbMessage;
  std::vector<THiddenRow> FRows;
  size_t FEdited = 0;
  bool FEditing = false;  // the editor holds a row's text
  bool FPlaced = false;
};

}  // namespace Meterix
