/*
 * Shows and edits a weekly grid of statuses 0 to 2 held in FStatuses. CellIn alone decides where a
 * cell lies, so painting and hit-testing agree. The mouse finds its cell through CellAt, the
 * keyboard steps from the focus cell, and both write through SetCell, which raises the flag
 * SaveToDB tests. Painting composes the control in FBitmap at device pixels and copies it to the
 * widget; on the way, Draw records the legend boxes that a mouse release is tested against.
 */
#include "windows/hour_display.h"

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "core/formats/date_time.h"
#include "core/settings/language.h"
#include "core/settings/text_format.h"
#include "core/storage/meterix_db.h"
#include "core/system/display_metrics.h"
#include "platform/ui/dialogs.h"

namespace Meterix {

namespace {

std::string Tr(const std::string& Text) { return Language().Translate(Text); }

QString ToQt(const std::string& Text) { return QString::fromUtf8(Text.data(), qsizetype(Text.size())); }

// A length designed at 96 dpi on the screen's density.
int Scaled(int Value) { return int(std::lround(double(Value) * DisplayMetrics().ScreenDpi() / 96.0)); }

Platform::TColor FromQColor(const QColor& C) {
  return Platform::RGBToColor(uint8_t(C.red()), uint8_t(C.green()), uint8_t(C.blue()));
}

// Row 0 is Monday; Draw relies on this order to find today's row.
const char* const DayNames[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

// The cell geometry of a client area Width × Height whose grid lies between
// the day labels and the legend.
QRect CellIn(int Width, int Height, int LabelWidth, int LegendWidth, int Row, int Hour) {
  // One pixel is kept for the closing border and the rest is divided in fractions. With 481 pixels
  // between labels and legend W is 20: hour 0 covers pixels 0 to 20 and hour 1 covers 20 to 40,
  // sharing the border at 20.
  const double W = double(Width - LegendWidth - LabelWidth - 1) / 24;
  const double H = double(Height - 1) / 7;
  const int Left = LabelWidth + int(std::ceil(Hour * W));
  const int Right = int(std::ceil(Left + W + 1));
  const int Top = int(std::ceil(Row * H));
  const int Bottom = int(std::ceil(Top + H + 1));
  // Rounding up can overshoot, hence the clipping: at Height 100, H is 14.14, so row 6 starts at
  // 85 and would end at 101.
  return QRect(QPoint(Left, Top), QPoint(Right - 1, Bottom - 1)).intersected(QRect(0, 0, Width, Height));
}

}  // namespace

THourDisplay::THourDisplay(QWidget* Parent) : QWidget(Parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  FLabelWidth = Scaled(40);
  FNames = {Tr("Peak"), Tr("Off-peak"), Tr("Unmetered")};
  // A placeholder pattern until LoadFromDB. It bypasses SetCell, so it does not count as a change.
  for (int N = 0; N < 7 * 24; ++N) FStatuses[size_t(N / 24)][size_t(N % 24)] = uint8_t(N % 3);
  FColors = {Platform::RGBToColor(255, 128, 128), Platform::RGBToColor(128, 255, 128),
             Platform::RGBToColor(192, 192, 192)};
}

QSize THourDisplay::sizeHint() const { return QSize(FLabelWidth + 24 * 20 + 1 + LegendWidth(), 7 * 20 + 1); }

// The widest name plus FLabelWidth: at 96 dpi its 40 pixels cover the 10 before the box, the 25
// from the box's left edge to the text, and 5 to spare.
int THourDisplay::LegendWidth() const {
  const QFontMetrics M(font());
  int Widest = 0;
  for (const std::string& N : FNames) Widest = std::max(Widest, M.horizontalAdvance(ToQt(N)));
  return Widest + FLabelWidth;
}

QRect THourDisplay::CellRect(int Row, int Hour) const {
  return CellIn(width(), height(), FLabelWidth, LegendWidth(), Row, Hour);
}

// Neighbouring cells overlap on their shared border. On a shared column the left cell wins, on a
// shared row the lower one. Row and Hour stay unset when nothing is hit, so callers must test the
// result first.
bool THourDisplay::CellAt(QPoint Point, int& Row, int& Hour) const {
  bool Found = false;
  for (int R = 0; R < 7; ++R)
    for (int H = 0; H < 24; ++H)
      if (CellRect(R, H).contains(Point)) {
        Row = R;
        Hour = H;
        Found = true;
        break;  // the first hit of a row; a later row replaces it
      }
  return Found;
}

void THourDisplay::LoadFromDB() { LoadHourGrid(Database(), FStatuses); }

void THourDisplay::SaveToDB() {
  if (!FModified) return;
  TMeterixDB& Db = Database();
  SaveHourGrid(Db, FStatuses);
  // The usage queries cache the present hour's status.
  Db.ResetHourStatus();
}

void THourDisplay::SetStatusColor(int Status, Platform::TColor Color) {
  FColors.at(size_t(Status)) = Color;
  update();
}

// The indexes are unchecked: callers pass a cell from CellAt or a clamped focus cell. The flag
// rises even when the status stays the same. Repainting is left to the caller, so a drag can set
// many cells for one update.
void THourDisplay::SetCell(int Row, int Hour, int Status) {
  FStatuses[size_t(Row)][size_t(Hour)] = uint8_t(Status);
  FModified = true;
}

std::string THourDisplay::CellText(int Row, int Hour) const {
  return FormatText("%s %d:00 - %d:59\r\n%s",
                    {Tr(DayNames[Row]), int64_t{Hour}, int64_t{Hour}, FNames[GetStatus(Row, Hour)]});
}

// The remembered cell lets mouseMoveEvent ignore moves inside it; the initial -1 matches no cell.
void THourDisplay::UpdateInformation(int Row, int Hour) {
  FInfoText = CellText(Row, Hour);
  FLastRow = Row;
  FLastHour = Hour;
}

// Clamps, so callers may step past an edge. It must follow a SetCell on the same cell, because the
// text is built from the stored status.
void THourDisplay::MoveFocus(int Row, int Hour) {
  FFocusRow = std::clamp(Row, 0, 6);
  FFocusHour = std::clamp(Hour, 0, 23);
  UpdateInformation(FFocusRow, FFocusHour);
  setAccessibleDescription(ToQt(FInfoText));
  update();
}

// The dialog edits a copy, stored only on confirmation. SaveToDB does not write colours, and a new
// one leaves FModified alone.
void THourDisplay::PickColor(int Status) {
  Platform::TColor Color = FColors.at(size_t(Status));
  if (Platform::ExecuteColorDialog(Color)) FColors.at(size_t(Status)) = Color;
  update();
}

void THourDisplay::mousePressEvent(QMouseEvent* Event) {
  QWidget::mousePressEvent(Event);
  if (Event->button() != Qt::LeftButton) return;
  int Row, Hour;
  if (!CellAt(Event->position().toPoint(), Row, Hour)) return;
  // Worked out once and kept for the drag, so a stroke paints one status instead of advancing each
  // cell. From Unmetered, (2 + 1) % 3 wraps to 0, Peak.
  FDragStatus = (GetStatus(Row, Hour) + 1) % 3;
  SetCell(Row, Hour, FDragStatus);
  FDragging = true;
  FLastPoint = Event->position().toPoint();
  FFocusRow = Row;
  FFocusHour = Hour;
  // The information text waits for the mouse to enter another cell.
  setAccessibleDescription(ToQt(CellText(Row, Hour)));
  update();
}

void THourDisplay::mouseMoveEvent(QMouseEvent* Event) {
  QWidget::mouseMoveEvent(Event);
  const QPoint To = Event->position().toPoint();
  if (FDragging) {
    // Qt merges quick moves into one: every cell on the way is painted.
    const QPoint From = FLastPoint;
    // The longer axis sets the step count, so a step moves at most one pixel on either axis. From
    // (10, 10) to (14, 12) the 4 steps are (11, 10), (12, 11), (13, 11) and (14, 12). The minimum
    // of 1 prevents a division by zero when the position has not changed.
    const int Steps = std::max(1, std::max(std::abs(To.x() - From.x()), std::abs(To.y() - From.y())));
    for (int I = 1; I <= Steps; ++I) {
      const QPoint P(From.x() + (To.x() - From.x()) * I / Steps, From.y() + (To.y() - From.y()) * I / Steps);
      int R, H;
      if (CellAt(P, R, H)) SetCell(R, H, FDragStatus);
    }
    FLastPoint = To;
  }
  int Row, Hour;
  // There is no new cell to describe here, but a drag may have painted cells on the way and still
  // needs the repaint.
  if (!CellAt(To, Row, Hour) || (Row == FLastRow && Hour == FLastHour)) {
    if (FDragging) update();
    return;
  }
  if (FDragging) SetCell(Row, Hour, FDragStatus);
  UpdateInformation(Row, Hour);
  update();
}

void THourDisplay::mouseReleaseEvent(QMouseEvent* Event) {
  QWidget::mouseReleaseEvent(Event);
  // Cleared before the colour dialog can open, so moves arriving after that paint nothing.
  FDragging = false;
  update();
  if (Event->button() != Qt::LeftButton) return;
  for (int S = 0; S < 3; ++S)
    if (FLegendBoxes[size_t(S)].contains(Event->position().toPoint())) {
      PickColor(S);
      break;
    }
}

// Arrows may push the tentative Row or Hour one past an edge; the clamp below brings it back, so
// the focus stops there and does not wrap into another day.
void THourDisplay::keyPressEvent(QKeyEvent* Event) {
  const bool Shift = Event->modifiers() & Qt::ShiftModifier;
  int Row = FFocusRow, Hour = FFocusHour;
  switch (Event->key()) {
    case Qt::Key_Left:
      --Hour;
      break;
    case Qt::Key_Right:
      ++Hour;
      break;
    case Qt::Key_Up:
      --Row;
      break;
    case Qt::Key_Down:
      ++Row;
      break;
    case Qt::Key_Home:
      Hour = 0;
      break;
    case Qt::Key_End:
      Hour = 23;
      break;
    case Qt::Key_Space:
      FDragStatus = (GetStatus(Row, Hour) + 1) % 3;
      SetCell(Row, Hour, FDragStatus);
      MoveFocus(Row, Hour);
      return;
    case Qt::Key_F2:
      PickColor(GetStatus(Row, Hour));
      return;
    default:
      // Return, Escape and the rest belong to the dialog.
      QWidget::keyPressEvent(Event);
      return;
  }
  Row = std::clamp(Row, 0, 6);
  Hour = std::clamp(Hour, 0, 23);
  const bool Arrow = Event->key() != Qt::Key_Home && Event->key() != Qt::Key_End;
  // Must run before MoveFocus, while the focus still names the source cell. At an edge the clamped
  // target equals the focus and nothing is written.
  if (Shift && Arrow && (Row != FFocusRow || Hour != FFocusHour)) SetCell(Row, Hour, GetStatus(FFocusRow, FFocusHour));
  MoveFocus(Row, Hour);
}

// Moving to the same cell rebuilds the text, which the mouse may have replaced, and repaints to
// show the focus frame.
void THourDisplay::focusInEvent(QFocusEvent* Event) {
  QWidget::focusInEvent(Event);
  MoveFocus(FFocusRow, FFocusHour);
}

void THourDisplay::focusOutEvent(QFocusEvent* Event) {
  QWidget::focusOutEvent(Event);
  update();
}

// Sizes are in the bitmap's pixels, so Draw scales the label and legend widths first. The % 3
// keeps the colour index in range whatever the grid holds.
void THourDisplay::DrawCells(Platform::TBitmap32& Bitmap, int LabelWidth, int LegendWidth, const THourGrid& Statuses,
                             const std::array<Platform::TColor, 3>& Colors, Platform::TColor Pen) {
  const int W = Bitmap.Width(), H = Bitmap.Height();
  for (int R = 0; R < 7; ++R)
    for (int Hr = 0; Hr < 24; ++Hr) {
      const QRect C = CellIn(W, H, LabelWidth, LegendWidth, R, Hr);
      Bitmap.Rectangle(C.left(), C.top(), C.right() + 1, C.bottom() + 1, Pen, Colors[Statuses[size_t(R)][size_t(Hr)] % 3]);
    }
}

// Bitmap calls take device pixels, the painter and the legend boxes logical ones. At a Scale of
// 1.5 a control 600 wide gets a bitmap 900 wide, and a label column of 40 becomes 60.
void THourDisplay::Draw(double Scale) {
  const int W = int(std::lround(width() * Scale)), H = int(std::lround(height() * Scale));
  FBitmap.SetSizeForOverwrite(W, H);
  if (FBitmap.Empty()) return;
  const QPalette& Pal = palette();
  const Platform::TColor Back = FromQColor(Pal.color(QPalette::Window));
  const Platform::TColor Pen = FromQColor(Pal.color(QPalette::WindowText));
  FBitmap.FillRect(0, 0, W, H, Back);
  const int LegendW = LegendWidth();
  const int LabelPx = int(std::lround(FLabelWidth * Scale)), LegendPx = int(std::lround(LegendW * Scale));

  // Cells: span fills at device pixels.
  const TDateTime Moment = Now();
  const int TodayRow = DayOfTheWeek(Moment) - 1;
  const int CurrentHour = DecodeTime(Moment).Hour;
  DrawCells(FBitmap, LabelPx, LegendPx, FStatuses, FColors, Pen);
  {
    // A black block marks the present hour; the inset leaves a rim of the status colour visible.
    const int Inset = int(std::lround(5 * Scale));
    const QRect C = CellIn(W, H, LabelPx, LegendPx, TodayRow, CurrentHour);
    FBitmap.FillRect(C.left() + Inset, C.top() + Inset, C.right() + 1 - Inset, C.bottom() + 1 - Inset,
                     Platform::RGBToColor(0, 0, 0));
  }
  if (hasFocus()) {
    const QRect C = CellIn(W, H, LabelPx, LegendPx, FFocusRow, FFocusHour);
    const Platform::TColor Focus = FromQColor(Pal.color(QPalette::Highlight));
    const int Frame = std::max(1, int(std::lround(2 * Scale)));
    // Starting at 1 spares the cell's own border. Scale 1 gives two nested frames, 1.5 gives
    // three.
    for (int I = 1; I <= Frame; ++I)
      FBitmap.FrameRect(C.left() + I, C.top() + I, C.right() + 1 - I, C.bottom() + 1 - I, Focus);
  }

  // Legend boxes, remembered in the control's pixels for clicks.
  const int LegendLeft = width() - LegendW + Scaled(10);
  for (int S = 0; S < 3; ++S) {
    const QRect Box(LegendLeft, S * Scaled(20), Scaled(20), Scaled(15));
    FLegendBoxes[size_t(S)] = Box;
    FBitmap.Rectangle(int(std::lround(Box.left() * Scale)), int(std::lround(Box.top() * Scale)),
                      int(std::lround((Box.right() + 1) * Scale)), int(std::lround((Box.bottom() + 1) * Scale)), Pen,
                      FColors[size_t(S)]);
  }

  // Texts through the painter, in logical pixels.
  QPainter P(&FBitmap.Image());
  P.setRenderHint(QPainter::TextAntialiasing);
  P.scale(Scale, Scale);
  P.setFont(font());
  P.setPen(Pal.color(QPalette::WindowText));
  const double RowH = double(height() - 1) / 7;
  for (int R = 0; R < 7; ++R) {
    const QRectF Label(5, std::ceil(R * RowH), FLabelWidth - 10, RowH);
    P.drawText(Label, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, ToQt(Tr(DayNames[R])));
  }
  const QFontMetrics M(font());
  for (int S = 0; S < 3; ++S) {
    const QRect& Box = FLegendBoxes[size_t(S)];
    const int Left = Box.left() + Scaled(25);
    const QRect Text(Left, Box.top(), std::max(0, width() - Left), Box.height());
    P.drawText(Text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               M.elidedText(ToQt(FNames[size_t(S)]), Qt::ElideRight, Text.width()));
  }
  // Three legend steps of 20 make 60, so the text starts below the last box.
  const QRect Info(LegendLeft, Scaled(60), std::max(0, width() - LegendLeft), std::max(0, height() - Scaled(60)));
  P.fillRect(Info, Pal.color(QPalette::Window));
  QString InfoText = ToQt(FInfoText);
  InfoText.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  P.drawText(Info, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, InfoText);
}

void THourDisplay::paintEvent(QPaintEvent*) {
  double Scale = devicePixelRatioF();
  if (Scale <= 0) Scale = 1;
  Draw(Scale);
  if (FBitmap.Empty()) return;
  QPainter Painter(this);
  // Copies the pixels without blending, which fits the opaque painting promised in the
  // constructor.
  Painter.setCompositionMode(QPainter::CompositionMode_Source);
  Painter.drawImage(rect(), FBitmap.Image());
}

}  // namespace Meterix
