// The list windows' tree; see vellum_string_tree.h.
#include "shell/vellum_string_tree.h"

#include <QClipboard>
#include <QGuiApplication>
#include <algorithm>
#include <cctype>

#include "core/formats/json_writer.h"
#include "core/formats/replacing_file_stream.h"
#include "core/formats/report_writer_for_file.h"
#include "core/formats/report_writer_html.h"
#include "core/settings/color_util.h"
#include "core/settings/language.h"
#include "core/settings/natural_sort.h"
#include "core/settings/settings.h"
#include "platform/ui/action_list.h"
#include "platform/ui/dialogs.h"

namespace Meterix {

using namespace Vellum;

namespace {

// A plain function, so that the action list can be given it as its translator.
std::string Tr(const std::string& Text) { return Language().Translate(Text); }

// Blanks, tabs and line breaks: what the commands cut from line and text
// ends (every byte below 33; none of them is part of a UTF-8 sequence).
bool IsTrimmed(char C) { return static_cast<unsigned char>(C) < 33; }

}  // namespace

// Decides between WriteValue and WriteText in WriteRows. A negative number counts as text, and the
// empty test must come first because front() needs a character.
bool IsNumberCell(std::string_view Text) {
  return !Text.empty() && Text.front() != '-' && IsCanonicalInteger(Text);
}

TVellumStringTree::TVellumStringTree(QWidget* Parent) : Vellum::TVellumStringTree(Parent) {}

TVellumStringTree::~TVellumStringTree() = default;

// --- set-up -----------------------------------------------------------------------

void TVellumStringTree::SetupTree(TCommonListFlags Flags) {
  // Stored before anything else: AddCommands, called further down, and DoGetPopupMenu on later
  // right clicks read the flags from here.
  FFlags = Flags;
  TCustomVellumTreeOptions& Options = TreeOptions();
  if (Flags & clCheckBoxes) {
    TVellumMiscOptions Misc = Options.MiscOptions();
    Misc.Include(toCheckSupport);
    Options.SetMiscOptions(Misc);
  }
  TVellumPaintOptions Paint = Options.PaintOptions();
  const bool ShowRoot = (Flags & clShowRoot) != 0;
  // The root display and the tree lines exclude each other: clShowRoot turns the first on and the
  // second off, and its absence does the reverse.
  Paint.Set(toShowRoot, ShowRoot);
  Paint.Set(toShowTreeLines, !ShowRoot);
  Options.SetPaintOptions(Paint);
  if (Flags & clSortHeader) {
    Header().Options.Include(hoVisible);
    Header().Options.Include(hoHeaderClickAutoSort);
  }
  if (Flags & clHeader) Header().Options.Include(hoVisible);
  if (Flags & clMultiSelect) {
    TVellumSelectionOptions Selection = Options.SelectionOptions();
    Selection.Include(toMultiSelect);
    Selection.Exclude(toRightClickSelect);
    Options.SetSelectionOptions(Selection);
  }
  // A menu assigned before set-up gets the commands now; one assigned afterwards gets them in
  // DoGetPopupMenu.
  if (QMenu* Given = AssignedMenu()) AddCommands(Given);
  Header().Options.Include(hoAutoResize);
  Header().Options.Include(hoDblClickResize);
  // Room for one pointer in each node, the slot that GetNodeObject and SetNodeObject use. The tree
  // only stores the pointer; nothing here deletes the object.
  SetNodeDataSize(sizeof(void*));
}

// Null both for a node without data and for one whose slot holds null.
void* TVellumStringTree::GetNodeObject(PVellumNode Node) {
  void* const* Slot = static_cast<void* const*>(GetNodeData(Node));
  return Slot ? *Slot : nullptr;
}

void TVellumStringTree::SetNodeObject(PVellumNode Node, void* Object) {
  if (void** Slot = static_cast<void**>(GetNodeData(Node))) *Slot = Object;
}

// --- the commands --------------------------------------------------------------------

QMenu* TVellumStringTree::AssignedMenu() const {
  // The tree's menu property, not the window's call that shows a menu.
  const TVellumPopupMenu* Given = TBaseVellumTree::PopupMenu();
  return Given ? Given->Menu.data() : nullptr;
}

// Adds the commands that FFlags asks for to the end of Menu. FItemsBuilt makes it work once, so
// opening the menu again does not add them a second time.
void TVellumStringTree::AddCommands(QMenu* Menu) {
  if (FItemsBuilt) return;
  FActionList = new Platform::TActionList(this);
  if (FFlags & (clCopy | clSave)) {
    // A separator only below a command the menu really shows; plain items
    // and hidden commands do not count.
    for (QAction* Item : Menu->actions()) {
      auto* Command = qobject_cast<Platform::TAction*>(Item);
      if (!Command) continue;
      // Brings the command's state up to date first, since the visibility tested next may depend
      // on its OnUpdate.
      Command->Update();
      if (Command->isVisible()) {
        Menu->addSeparator();
        break;
      }
    }
  }
  if (FFlags & clCopy) {
    Platform::TAction* CopyRow = FActionList->Add("Copy Row");
    CopyRow->OnUpdate = [this](Platform::TAction& A) { A.setEnabled(SelectedCount() > 0); };
    CopyRow->OnExecute = [this](Platform::TAction&) { CopyRows(true); };
    Platform::TAction* CopyAll = FActionList->Add("Copy All");
    CopyAll->OnUpdate = [this](Platform::TAction& A) { A.setEnabled(RootNodeCount() > 0); };
    CopyAll->OnExecute = [this](Platform::TAction&) { CopyRows(false); };
  }
  if (FFlags & clSave) {
    Platform::TAction* Save = FActionList->Add("Save to File");
    Save->OnUpdate = [this](Platform::TAction& A) { A.setEnabled(RootNodeCount() > 0); };
    Save->OnExecute = [this](Platform::TAction&) { SaveWithDialog(); };
  }
  // Must follow the last Add, so that the texts of all the commands are translated before they
  // enter the menu.
  FActionList->Translate(Tr);
  for (Platform::TAction* A : FActionList->Actions()) Menu->addAction(A);
  FActionList->Watch(Menu);
  FActionList->UpdateAll();
  FItemsBuilt = true;
}

// The base class's answer wins. Only when it has none, and copying or saving was asked for, do the
// commands go into the assigned menu or, failing that, into a menu made here on first use.
Vellum::TVellumPopupMenu* TVellumStringTree::DoGetPopupMenu(PVellumNode Node, TColumnIndex Column,
                                                             Vellum::TPoint Position) {
  Vellum::TVellumPopupMenu* Menu = Vellum::TVellumStringTree::DoGetPopupMenu(Node, Column, Position);
  if (Menu || !(FFlags & (clCopy | clSave))) return Menu;
  // A menu given to the tree holds the commands itself, and shows when no
  // menu is answered here; an own menu in its place would hide it.
  if (QMenu* Given = AssignedMenu()) {
    AddCommands(Given);
    return nullptr;
  }
  if (!FOwnPopup) {
    FOwnPopup = new QMenu(this);
    FOwnPopupHandle.Menu = FOwnPopup;
  }
  AddCommands(FOwnPopup);
  return &FOwnPopupHandle;
}

// DoGetText may leave the text alone, so it starts as the default text and the cell then shows
// that.
std::string TVellumStringTree::CellText(PVellumNode Node, TColumnIndex Column, TVSTTextType TextType) {
  std::string Text = DefaultText();
  DoGetText(Node, Column, TextType, Text);
  return Text;
}

// One line per row: a blank for each level, then the cells with tabs between them. A row at level
// 1 with the cells "a", "", "b", "" becomes " a", two tabs and "b", the tabs at its end being cut.
// Columns are counted whole, hidden ones included, unlike in WriteRows.
std::string TVellumStringTree::RowsText(bool SelectedOnly) {
  // Without columns the tree still has its one cell, column 0.
  const TColumnIndex Columns = std::max<TColumnIndex>(1, Header().Columns().Count());
  std::string Result;
  auto AddRow = [&](PVellumNode Node) {
    const size_t LineStart = Result.size();
    Result.append(GetNodeLevel(Node), ' ');
    for (TColumnIndex Column = 0; Column < Columns; ++Column) {
      Result += CellText(Node, Column, ttExport);
      Result += '\t';
    }
    while (Result.size() > LineStart && IsTrimmed(Result.back())) Result.pop_back();
    Result += '\n';
  };
  if (SelectedOnly) {
    for (PVellumNode Node = GetFirstSelected(); Node; Node = GetNextSelected(Node)) AddRow(Node);
  } else {
    for (PVellumNode Node = GetFirstVisible(); Node; Node = GetNextVisible(Node)) AddRow(Node);
  }
  // The text as a whole is trimmed too, so the first row loses its indentation and the last its
  // line break, while rows between keep theirs.
  size_t Start = 0;
  while (Start < Result.size() && IsTrimmed(Result[Start])) ++Start;
  while (Result.size() > Start && IsTrimmed(Result.back())) Result.pop_back();
  return Result.substr(Start);
}

void TVellumStringTree::CopyRows(bool SelectedOnly) {
  const std::string Text = RowsText(SelectedOnly);
  QGuiApplication::clipboard()->setText(QString::fromUtf8(Text.data(), qsizetype(Text.size())));
}

std::string TVellumStringTree::SaveFilter() {
  return Language().TranslateText("Plain text|*.txt|CSV|*.csv|HTML|*.htm|XML|*.xml|JSON|*.json", '|');
}

void TVellumStringTree::SaveWithDialog() {
  std::string FileName;
  if (!Platform::ExecuteFileDialog(FileName, SaveFilter(), ".txt", true)) return;
  SaveToFile(FileName);
}

// window() answers the tree itself when it has no parent window; the caption is then empty.
std::string TVellumStringTree::FormCaption() const {
  const QWidget* Form = window();
  return Form && Form != this ? Form->windowTitle().toStdString() : std::string();
}

// Writes the visible rows and columns in the order table, header, records, end. Closing and
// committing are left to SaveToFile.
void TVellumStringTree::WriteRows(TReportWriter& Writer) {
  Writer.BeginTable("export", FormCaption());
  std::vector<TColumnIndex> Columns;
  std::vector<std::string> Names;
  if (Header().Columns().Count() == 0) {
    // The tree's one cell, under an empty title, as the copy commands see it.
    Columns.push_back(0);
    Names.emplace_back();
  } else {
    Columns = Header().Columns().GetVisibleColumns();
    for (TColumnIndex Column : Columns) Names.push_back(Header().Columns()[Column].Text());
  }
  Writer.WriteHeader(Names);
  // Formatted reports get the text meant for reading, the others the raw one.
  const TVSTTextType TextType = Writer.IsFormatted() ? ttExport : ttExportRaw;
  // One text for every cell: its memory is reused, not allocated per cell.
  std::string Text;
  for (PVellumNode Node = GetFirstVisible(); Node; Node = GetNextVisible(Node)) {
    Writer.BeginRecord();
    try {
      for (TColumnIndex Column : Columns) {
        // Text still holds the previous cell, so it is reset each time; otherwise a cell that
        // DoGetText leaves alone would repeat its neighbour.
        Text = DefaultText();
        DoGetText(Node, Column, TextType, Text);
        if (IsNumberCell(Text)) Writer.WriteValue(Text);
        else Writer.WriteText(Text);
      }
    } catch (...) {
      // Closes the open record before the exception goes on; EndTable is then skipped.
      Writer.EndRecord();
      throw;
    }
    Writer.EndRecord();
  }
  Writer.EndTable();
}

void TVellumStringTree::SaveToFile(const std::string& FileName) {
  SetHTMLReportTitle(windowTitle().toStdString());
  // Declared first, so it outlives the writer: a writer that fails is gone
  // before the stream removes its unfinished file.
  TReplacingFileStream Stream(FileName);
  {
    std::unique_ptr<TReportWriter> Writer = CreateReportWriterForFile(FileName, Stream);
    WriteRows(*Writer);
    Writer->Close();
  }
  // Reached only when every row was written and the writer closed without an exception; a failure
  // leaves the stream uncommitted.
  Stream.Commit();
}

// --- sorting -------------------------------------------------------------------------

void TVellumStringTree::Sort(PVellumNode Node, TColumnIndex Column, TSortDirection Direction, bool DoInit) {
  // A window's own comparison sees every call; it may depend on more than
  // one text.
  if (OnCompareNodes || FSortTexts) {
    // Also taken by a sort started inside another one: the outer sort's cache stays in place, and
    // SortText passes it by for nodes of a different parent.
    Vellum::TVellumStringTree::Sort(Node, Column, Direction, DoInit);
    return;
  }
  TSortTexts Texts;
  // No node means the top level, whose nodes have the root node as Parent; SortText compares
  // against that.
  Texts.Parent = Node ? Node : RootNode();
  Texts.Column = Column;
  // The cache lives on this stack frame, so the pointer must be cleared on both ways out, or a
  // later comparison would read a dead object.
  FSortTexts = &Texts;
  try {
    Vellum::TVellumStringTree::Sort(Node, Column, Direction, DoInit);
  } catch (...) {
    FSortTexts = nullptr;
    throw;
  }
  FSortTexts = nullptr;
}

// Fetches each node's text once per sort. Sorting 1000 nodes takes some 10,000 comparisons, or
// 20,000 texts, of which 1000 are really fetched. The slot is the node's Index, so indexes must
// hold still while comparisons run. Outside the sorted level or column the text goes into Scratch,
// and the reference lives only as long as that.
const std::string& TVellumStringTree::SortText(PVellumNode Node, TColumnIndex Column, std::string& Scratch) {
  TSortTexts* Cache = FSortTexts;
  if (Cache && Node->Parent == Cache->Parent && Column == Cache->Column) {
    const size_t Count = Cache->Parent->ChildCount;
    if (Cache->Texts.size() != Count) {
      // Sized in one go, not grown per node, so the first reference DoCompare holds stays valid
      // while it asks for the second.
      Cache->Texts.assign(Count, std::string());
      Cache->Fetched.assign(Count, 0);
    }
    const size_t Index = Node->Index;
    if (Index < Count) {
      // A separate mark, because an empty text is a valid result and must not be fetched again.
      if (!Cache->Fetched[Index]) {
        Cache->Texts[Index] = CellText(Node, Column, ttNormal);
        Cache->Fetched[Index] = 1;
      }
      return Cache->Texts[Index];
    }
  }
  Scratch = CellText(Node, Column, ttNormal);
  return Scratch;
}

int32_t TVellumStringTree::DoCompare(PVellumNode Node1, PVellumNode Node2, TColumnIndex Column) {
  if (OnCompareNodes) return Vellum::TVellumStringTree::DoCompare(Node1, Node2, Column);
  // Two buffers: with one, the second uncached text would overwrite the first and the node would
  // be compared with itself.
  std::string Scratch1, Scratch2;
  return CompareLogical(SortText(Node1, Column, Scratch1), SortText(Node2, Column, Scratch2));
}

// --- value bar -----------------------------------------------------------------------

void TVellumStringTree::DrawValueBar(TVellumCanvas& Canvas, const Vellum::TRect& Rect, uint64_t Value, uint64_t Max,
                                     Platform::TColor Color) {
  // One pixel is left free on each side, so a full bar does not touch the cell's edges.
  const Vellum::TRect Inner{Rect.Left + 1, Rect.Top + 1, Rect.Right - 1, Rect.Bottom - 1};
  const int64_t Width = Inner.Width();
  if (Value == 0 || Max == 0 || Width <= 0 || Inner.Height() <= 0) return;
  // Exact, rounded to the nearest pixel, whatever the sizes: the product
  // of a 64-bit value and a width needs more than 64 bits.
  const uint64_t Shown = std::min(Value, Max);
  // Adding Max before dividing by twice Max does the rounding. For 2 of 3 across 100 pixels: (2 *
  // 100 * 2 + 3) / 6 = 403 / 6, which is 67. Shown never exceeds Max, so the bar never exceeds the
  // width.
  const auto Scaled = static_cast<int64_t>((static_cast<unsigned __int128>(Shown) * uint64_t(Width) * 2 + Max) /
                                           (static_cast<unsigned __int128>(Max) * 2));
  // A small share can round to nothing: 1 of 1000 across 100 pixels gives 1200 / 2000, which is 0,
  // and no bar is drawn.
  if (Scaled <= 0) return;
  const Vellum::TRect Bar{Inner.Left, Inner.Top, static_cast<int>(Inner.Left + Scaled), Inner.Bottom};
  const bool Dark = Settings().DarkMode;
  // Outline and fill come from the same Color by different amounts, 60 and 75, so the outline
  // stays distinct from the fill.
  Canvas.Pen.Color = Dark ? DarkenColor(Color, 60) : LightenColor(Color, 60);
  Canvas.Pen.Style = psSolid;
  Canvas.Pen.Width = 1;
  Canvas.Brush.Color = Dark ? DarkenColor(Color, 75) : LightenColor(Color, 75);
  Canvas.Brush.Style = bsSolidBrush;
  // Corners of 2 by 2 pixels across: a radius of one.
  Canvas.RoundRect(Bar, 1, 1);
}

}  // namespace Meterix
