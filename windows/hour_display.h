// The peak-hour grid: seven days by 24 hours, each cell Peak, Off-peak or
// Unmetered, with a legend whose boxes change the three colours and a line
// naming the cell under the mouse or the focus.
//
// Mouse: a left press advances a cell (Peak, Off-peak, Unmetered, Peak) and
// a drag paints that status into every cell it crosses, also those Qt
// merged into one move.  Keyboard: arrows, Home and End move the focus
// cell, Space advances it, Shift with an arrow carries its status into the
// next cell, F2 opens its status's colour.  Return and Escape are left to
// the dialog.
//
// The grid is edited in memory; LoadFromDB and SaveToDB exchange it with
// the HOUR table, and SaveToDB writes nothing until a cell was changed.
// GUI thread only.
#pragma once

#include <QWidget>
#include <array>
#include <string>

#include "core/storage/hour_store.h"
#include "platform/graphics/bitmap32.h"

namespace Meterix {

class THourDisplay : public QWidget {
  Q_OBJECT

 public:
  explicit THourDisplay(QWidget* Parent = nullptr);

  void LoadFromDB();
  void SaveToDB();
  void SetStatusColor(int Status, Platform::TColor Color);
  Platform::TColor StatusColor(int Status) const { return FColors.at(size_t(Status)); }
  int GetStatus(int Row, int Hour) const { return FStatuses.at(size_t(Row)).at(size_t(Hour)); }
  bool Modified() const { return FModified; }

  // A cell's rectangle in the control's pixels (right and bottom
  // exclusive), and the cell at a point; false when there is none.
  QRect CellRect(int Row, int Hour) const;
  bool CellAt(QPoint Point, int& Row, int& Hour) const;
  QRect LegendBox(int Status) const { return FLegendBoxes.at(size_t(Status)); }
  const std::string& InformationText() const { return FInfoText; }
  int FocusRow() const { return FFocusRow; }
  int FocusHour() const { return FFocusHour; }
  int LabelWidth() const { return FLabelWidth; }
  int LegendWidth() const;

  QSize sizeHint() const override;

  // The cells of a grid Width × Height pixels (day labels LabelWidth wide
  // on the left, the legend LegendWidth on the right) as span fills: each a
  // Pen frame around its status's colour, shared borders drawn once over.
  static void DrawCells(Platform::TBitmap32& Bitmap, int LabelWidth, int LegendWidth, const THourGrid& Statuses,
                        const std::array<Platform::TColor, 3>& Colors, Platform::TColor Pen);

 protected:
  void paintEvent(QPaintEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void focusInEvent(QFocusEvent* Event) override;
  void focusOutEvent(QFocusEvent* Event) override;

 private:
  void SetCell(int Row, int Hour, int Status);
  std::string CellText(int Row, int Hour) const;
  void UpdateInformation(int Row, int Hour);
  void MoveFocus(int Row, int Hour);
  void PickColor(int Status);
  void Draw(double Scale);

  THourGrid FStatuses{};
  std::array<Platform::TColor, 3> FColors{};
  std::array<std::string, 3> FNames;
  std::array<QRect, 3> FLegendBoxes;
  std::string FInfoText;
  bool FDragging = false;
  int FDragStatus = 0;
  int FLastRow = -1, FLastHour = -1;
  QPoint FLastPoint;  // of the press or the last move while dragging
  int FFocusRow = 0, FFocusHour = 0;
  int FLabelWidth = 40;
  bool FModified = false;
  Platform::TBitmap32 FBitmap;
};

}  // namespace Meterix
