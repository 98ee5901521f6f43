/*
 * Edits the advanced options on a copy: construction loads them into FRows, one editor at a time
 * lies over the value cell of row FEdited, and the destructor writes the rows back. Mouse, arrow
 * keys and code all change rows through EditRow, which commits the old row before loading the new
 * one. A typed value enters FRows only through CommitEditor, which has CheckHiddenRow judge it
 * first. FEdited also decides which of the two editors is in use, so code that changes it must
 * hide the old editor before and show the new one after.
 */
#include "windows/hidden_settings_dialog.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <memory>

#include "core/settings/language.h"
#include "core/settings/settings.h"
#include "shell/vellum_string_tree.h"
#include "traffic/custom_ranges.h"

namespace Meterix {

namespace {

std::string Tr(const std::string& Text) { return Language().Translate(Text); }

// Gives the untranslated text the rows store and ReadBoolean recognises; Tr is applied only for
// display.
std::string BooleanText(bool Value) { return Value ? TrueText : FalseText; }

// Each node carries its row's index.
size_t IndexOf(Vellum::PVellumNode Node) { return Node ? Node->Index : size_t(-1); }

}  // namespace

TfmHiddenSettings::TfmHiddenSettings(QWidget* Owner) : QDialog(Owner), FRows(LoadHiddenRows(Settings().Hidden())) {
  setObjectName(QStringLiteral("fmHiddenSettings"));
  setWindowTitle(QString::fromStdString(Tr("Hidden Settings")));
  setFixedSize(FormWidth, FormHeight);

  veHiddenSettings = new TVellumStringTree(this);
  veHiddenSettings->setObjectName(QStringLiteral("veHiddenSettings"));
  auto& Columns = veHiddenSettings->Header().Columns();
  Columns.Add().SetText(Tr("Parameter"));
  Columns[0].SetWidth(NameWidth);
  Columns.Add().SetText(Tr("Value"));
  veHiddenSettings->Header().SetAutoSizeIndex(1);
  veHiddenSettings->SetupTree(clHeader);
  auto Selection = veHiddenSettings->TreeOptions().SelectionOptions();
  Selection.Include(Vellum::toFullRowSelect);
  veHiddenSettings->TreeOptions().SetSelectionOptions(Selection);

  lbMessage = new QLabel(this);
  lbMessage->setObjectName(QStringLiteral("lbMessage"));
  lbMessage->setWordWrap(true);
  lbMessage->hide();

  auto* Layout = new QVBoxLayout(this);
  Layout->addWidget(veHiddenSettings, 1);
  Layout->addWidget(lbMessage);

  veHiddenSettings->OnGetText = [this](Vellum::TBaseVellumTree*, Vellum::PVellumNode Node,
                                       Vellum::TColumnIndex Column, Vellum::TVSTTextType, std::string& Text) {
    // Without a node IndexOf gives size_t(-1), which the size test turns away.
    const size_t I = IndexOf(Node);
    if (I >= FRows.size()) return;
    // A switch keeps its run-time text and reads in the chosen language.
    Text = Column <= 0                                      ? Tr(FRows[I].Name)
           : FRows[I].Kind == THiddenRowKind::Boolean ? Tr(BooleanText(ReadBoolean(FRows[I].Value, true)))
                                                      : FRows[I].Value;
  };
  veHiddenSettings->OnPaintText = [this](Vellum::TBaseVellumTree*, Vellum::TVellumCanvas*,
                                         Vellum::PVellumNode Node, Vellum::TColumnIndex Column,
                                         Vellum::TVSTTextType, Vellum::TVellumFont& Font) {
    const size_t I = IndexOf(Node);
    if (Column == 1 && I < FRows.size() && RowBold(I)) Font.Bold = true;
  };
  veHiddenSettings->OnFocusChanged = [this](Vellum::TBaseVellumTree*, Vellum::PVellumNode Node,
                                            Vellum::TColumnIndex) {
    const size_t I = IndexOf(Node);
    // EditRow focuses the node itself, after setting FEdited, so the second test stops it from
    // being entered again from here.
    if (I < FRows.size() && I != FEdited) EditRow(I);
  };
  veHiddenSettings->OnScroll = [this](Vellum::TBaseVellumTree*, int32_t, int32_t) { PlaceEditor(); };
  veHiddenSettings->SetRootNodeCount(uint32_t(FRows.size()));

  // Both editors are children of the viewport, so the cell rectangle PlaceEditor gets from the
  // tree can be used as their geometry.
  FLineEdit = new QLineEdit(veHiddenSettings->viewport());
  FLineEdit->setObjectName(QStringLiteral("edValue"));
  FPickList = new QComboBox(veHiddenSettings->viewport());
  FPickList->setObjectName(QStringLiteral("cmbValue"));
  // The order matters: EditorText and SetEditorText take item 0 as true and item 1 as false,
  // whatever the language.
  FPickList->addItems({QString::fromStdString(Tr(TrueText)), QString::fromStdString(Tr(FalseText))});
  for (QWidget* E : {static_cast<QWidget*>(FLineEdit), static_cast<QWidget*>(FPickList)}) {
    E->hide();
    E->installEventFilter(this);
  }
  connect(FLineEdit, &QLineEdit::returnPressed, this, [this] { CommitEditor(); });
  // Qt emits activated only for a choice by the user, so SetEditorText can change the index
  // without causing a commit.
  connect(FPickList, &QComboBox::activated, this, [this] { CommitEditor(); });
  // Comes last because it needs the rows in the tree and both editors.
  EditRow(0);
}

// The editors are still alive here, as child widgets go only in the base destructor. Text still
// being typed is committed first; if it is refused, the row's last accepted value is stored.
TfmHiddenSettings::~TfmHiddenSettings() {
  if (FEditing) CommitEditor();
  StoreHiddenRows(FRows, Settings().Hidden());
}

void TfmHiddenSettings::Execute(QWidget* Owner) {
  auto Dialog = std::make_unique<TfmHiddenSettings>(Owner);
  Dialog->exec();
}

QWidget* TfmHiddenSettings::Editor() const {
  return FRows[FEdited].Kind == THiddenRowKind::Boolean ? static_cast<QWidget*>(FPickList)
                                                         : static_cast<QWidget*>(FLineEdit);
}

std::string TfmHiddenSettings::EditorText() const {
  if (FRows[FEdited].Kind != THiddenRowKind::Boolean) return FLineEdit->text().toStdString();
  // The item picked, as the rows keep it; a text set into the list that is
  // none of its items is read as the rows read it.
  const int Picked = FPickList->findText(FPickList->currentText());
  if (Picked == 0) return TrueText;
  if (Picked == 1) return FalseText;
  return FPickList->currentText().toStdString();
}

void TfmHiddenSettings::SetEditorText(const std::string& Text) {
  // Text that reads as neither true nor false selects True, the same default the list uses to show
  // the row.
  if (FRows[FEdited].Kind == THiddenRowKind::Boolean)
    FPickList->setCurrentIndex(ReadBoolean(Text, true) ? 0 : 1);
  else
    FLineEdit->setText(QString::fromStdString(Text));
}

bool TfmHiddenSettings::CommitEditor() {
  const std::string Text = EditorText();
  // Unchanged text is neither checked nor redrawn, and a message from an earlier refusal stays
  // until a changed value is accepted.
  if (Text == FRows[FEdited].Value) return true;
  try {
    // Throws before the row is touched. With "x" typed for the number of decimals, ReadInteger
    // falls back to -1, the check refuses it, and the editor gets the old value back.
    CheckHiddenRow(FEdited, Text);
  } catch (const EParserError& E) {
    // Refused: the row keeps its text, and the user reads why.
    lbMessage->setText(QString::fromStdString(E.what()));
    lbMessage->show();
    SetEditorText(FRows[FEdited].Value);
    return false;
  }
  lbMessage->hide();
  FRows[FEdited].Value = Text;
  veHiddenSettings->Invalidate();
  return true;
}

void TfmHiddenSettings::EditRow(size_t Index) {
  if (Index >= FRows.size()) return;
  // Read before the editor is hidden, since hiding takes the focus away.
  const bool HadFocus = Editor()->hasFocus();
  // On the first call the editor holds no row's text yet. Committing then would write the pick
  // list's initial True over a first row that is False. Later the result is ignored: a refused
  // value returns to its old text and the move goes on.
  if (FEditing) CommitEditor();
  FEditing = true;
  // Must come before FEdited changes, or Editor() could name the other widget and leave the old
  // one showing.
  Editor()->hide();
  FEdited = Index;
  SetEditorText(FRows[Index].Value);
  Vellum::PVellumNode Node = veHiddenSettings->GetFirst();
  while (Node && Node->Index != Index) Node = veHiddenSettings->GetNext(Node);
  if (Node && veHiddenSettings->FocusedNode() != Node) veHiddenSettings->SetFocusedNode(Node);
  PlaceEditor();
  Editor()->show();
  // During construction the window is not visible yet, so the focus is left to showEvent.
  if (HadFocus || isVisible()) Editor()->setFocus();
}

// Must run whenever the cell may have moved: on scrolling, showing, resizing and a change of row.
// Column 1 is the value.
void TfmHiddenSettings::PlaceEditor() {
  Vellum::PVellumNode Node = veHiddenSettings->GetFirst();
  while (Node && Node->Index != FEdited) Node = veHiddenSettings->GetNext(Node);
  if (!Node) return;
  const Vellum::TRect R = veHiddenSettings->GetDisplayRect(Node, 1, false);
  Editor()->setGeometry(R.Left, R.Top, int(R.Width()), int(R.Bottom - R.Top));
}

bool TfmHiddenSettings::eventFilter(QObject* Watched, QEvent* Event) {
  if ((Watched == FLineEdit || Watched == FPickList) && Event->type() == QEvent::KeyPress) {
    const int Key = static_cast<QKeyEvent*>(Event)->key();
    // Up and down walk the rows as in the list; the pick list keeps them
    // only with its popup open.
    if (Key == Qt::Key_Up && FEdited > 0) {
      EditRow(FEdited - 1);
      return true;
    }
    if (Key == Qt::Key_Down && FEdited + 1 < FRows.size()) {
      EditRow(FEdited + 1);
      return true;
    }
    // Escape first undoes the typing; on an unchanged value it closes.
    if (Key == Qt::Key_Escape && EditorText() != FRows[FEdited].Value) {
      SetEditorText(FRows[FEdited].Value);
      return true;
    }
  }
  return QDialog::eventFilter(Watched, Event);
}

void TfmHiddenSettings::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  PlaceEditor();
  Editor()->setFocus();
  // Centring over the owner happens only at the first showing, so a window the user has moved is
  // not pulled back.
  if (FPlaced) return;
  FPlaced = true;
  if (QWidget* Owner = parentWidget(); Owner && Owner->isVisible()) {
    QRect Frame = frameGeometry();
    Frame.moveCenter(Owner->window()->frameGeometry().center());
    move(Frame.topLeft());
  }
}

void TfmHiddenSettings::resizeEvent(QResizeEvent* Event) {
  QDialog::resizeEvent(Event);
  PlaceEditor();
}

}  // namespace Meterix
