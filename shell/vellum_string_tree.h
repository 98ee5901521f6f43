// The tree every list window places: the tree widget with the behaviour the
// windows share.  It carries the widget's own name in the program's
// namespace, so a window that names TVellumStringTree from inside Meterix
// gets this class without saying so.
//
// What it adds:
//   - SetupTree, the one set-up call a window makes before its first row:
//     header, sorting by header click, check boxes, multiple selection,
//     root lines, the shared commands, one object reference per row;
//   - the shared commands "Copy Row", "Copy All" and "Save to File" as
//     actions with update handlers, in the tree's popup menu;
//   - sorting by the natural order of the shown texts when the window has
//     no comparison of its own;
//   - DrawValueBar, the proportional bar of a cell.
//
// Text types: besides the tree's own 0 (shown) and 1 (static), the commands
// ask the window's text event for ttExport (formatted as on screen) and
// ttExportRaw (numbers as plain decimal digits).
//
// Saving never leaves a half-written file where the user's file was: the
// rows go into a new file beside it, which replaces it only once complete;
// a failure (a full disk) leaves the old file as it was and reaches the
// user as an error.
//
// Sorting caches the compared texts for the length of one sort of one child
// list, so a window's text event runs once per row, not once per comparison.
#pragma once

#include <QMenu>
#include <QPointer>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/system_color.h"
#include "vellum/qt/vellum_popup_menu.h"
#include "vellum/qt/vellum_string_tree.h"

namespace Meterix {

namespace Platform {
class TAction;
class TActionList;
}  // namespace Platform

class TReportWriter;

enum TCommonListFlag : uint8_t {
  clSortHeader = 0x01,   // header shown, a click on a column sorts
  clCopy = 0x02,         // "Copy Row" and "Copy All"
  clSave = 0x04,         // "Save to File"
  clCheckBoxes = 0x08,   // check boxes
  clMultiSelect = 0x10,  // several rows at once; a right click keeps the selection
  clHeader = 0x20,       // header shown, no sorting by it
  clShowRoot = 0x40,     // root lines without tree lines (else the reverse)
};
using TCommonListFlags = uint8_t;

inline constexpr Vellum::TVSTTextType ttExport = static_cast<Vellum::TVSTTextType>(2);
inline constexpr Vellum::TVSTTextType ttExportRaw = static_cast<Vellum::TVSTTextType>(3);

// Whether a cell text is written as a number: the canonical decimal form of
// an unsigned 64-bit value ("0", "1234"); "007", "-5", "1,234", "+1" and
// blanks around the digits make it text.
bool IsNumberCell(std::string_view Text);

class TVellumStringTree : public Vellum::TVellumStringTree {
 public:
  explicit TVellumStringTree(QWidget* Parent = nullptr);
  ~TVellumStringTree() override;

  // Call before the first row: the node data size it sets clears the tree.
  void SetupTree(TCommonListFlags Flags);
  TCommonListFlags CommonFlags() const { return FFlags; }

  // The object reference each row carries; its owner and its end are the
  // window's business.
  void* GetNodeObject(Vellum::PVellumNode Node);
  template <typename T>
  T* GetNodeObjectAs(Vellum::PVellumNode Node) {
    return static_cast<T*>(GetNodeObject(Node));
  }
  void SetNodeObject(Vellum::PVellumNode Node, void* Object);

  // A bar of Value / Max of the cell's width, inside the cell less one
  // pixel on every side; nothing for a zero Value or Max, never wider than
  // the cell (a Value above Max fills it).  Pale shades of Color, dark ones
  // in dark mode.  For a window's before-cell-paint event.
  static void DrawValueBar(Vellum::TVellumCanvas& Canvas, const Vellum::TRect& Rect, uint64_t Value, uint64_t Max,
                           Platform::TColor Color);

  // --- the shared commands ------------------------------------------------------
  // The text "Copy Row" (SelectedOnly) or "Copy All" puts on the clipboard:
  // a line per row, one blank per level in front, cells separated by tabs,
  // trailing blanks and tabs cut; the whole text trimmed at both ends.
  std::string RowsText(bool SelectedOnly);
  void CopyRows(bool SelectedOnly);
  // Writes every visible row to FileName in the format its ending names
  // (".htm" HTML, ".csv", ".xml", ".json", anything else plain text) and
  // puts the file in place only when complete.  Raises on failure; the old
  // file stays.
  void SaveToFile(const std::string& FileName);
  // "Save to File": asks for the name, then saves.
  void SaveWithDialog();
  // The filter the save dialog shows, translated.
  static std::string SaveFilter();

  // Null until the commands were added.
  Platform::TActionList* ActionList() const { return FActionList; }
  QMenu* OwnPopup() const { return FOwnPopup; }
  bool ItemsBuilt() const { return FItemsBuilt; }

  // --- overrides ---------------------------------------------------------------
  int32_t DoCompare(Vellum::PVellumNode Node1, Vellum::PVellumNode Node2, Vellum::TColumnIndex Column) override;
  Vellum::TVellumPopupMenu* DoGetPopupMenu(Vellum::PVellumNode Node, Vellum::TColumnIndex Column,
                                           Vellum::TPoint Position) override;
  void Sort(Vellum::PVellumNode Node, Vellum::TColumnIndex Column, Vellum::TSortDirection Direction,
            bool DoInit = true) override;

 private:
  // The texts of one child list while it is sorted, by the rows' index
  // among their siblings (which a sort changes only once it is done).
  struct TSortTexts {
    Vellum::PVellumNode Parent = nullptr;
    Vellum::TColumnIndex Column = Vellum::NoColumn;
    std::vector<std::string> Texts;
    std::vector<uint8_t> Fetched;
  };

  void AddCommands(QMenu* Menu);
  QMenu* AssignedMenu() const;
  std::string CellText(Vellum::PVellumNode Node, Vellum::TColumnIndex Column, Vellum::TVSTTextType TextType);
  const std::string& SortText(Vellum::PVellumNode Node, Vellum::TColumnIndex Column, std::string& Scratch);
  void WriteRows(TReportWriter& Writer);
  std::string FormCaption() const;

  TCommonListFlags FFlags = 0;
  bool FItemsBuilt = false;
  QPointer<QMenu> FOwnPopup;
  Vellum::TVellumPopupMenu FOwnPopupHandle;
  Platform::TActionList* FActionList = nullptr;  // a child of this widget
  TSortTexts* FSortTexts = nullptr;              // only during Sort
};

}  // namespace Meterix
