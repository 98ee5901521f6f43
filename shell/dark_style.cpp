/*
 * Draws the widgets whose Fusion look does not suit the dark palette and leaves the rest to Fusion
 * through QProxyStyle. The draw overrides are the entry points: each first sends anything inside a
 * calendar to Fusion, then picks a helper by element, and falls back to Fusion for elements it
 * does not handle. Most shades are derived from the button face colour with Bright and Dim, while
 * menus and spin box rims use fixed colours. Check and radio marks are rendered once into a shared
 * image cache and then only placed. Calendars are given the light palette in polish, which is why
 * the drawing code has to leave them alone.
 */
#include "shell/dark_style.h"

#include <QCalendarWidget>
#include <QMap>
#include <QPainter>
#include <QPainterPath>
#include <QStyleFactory>
#include <QStyleOption>
#include <QWidget>
#include <cmath>
#include <mutex>

#include "shell/dark_colors.h"

namespace Meterix {

namespace {

const QColor MenuBackground(45, 45, 45);
// The same value as entry 13 of the dark table, the highlight; the two are separate constants, so
// changing one does not move the other.
const QColor MenuHot(42, 130, 218);
const QColor MenuSeparator(112, 112, 112);
const QColor MenuCheck(212, 212, 212);
const QColor MenuCheckBackground(81, 81, 81);
const QColor MenuArrow(111, 111, 111);
const QColor SpinOuter(38, 38, 38);
const QColor SpinInner(92, 92, 92);

// Largest first, because GlyphSize takes the first entry that fits.
constexpr int GlyphSizes[] = {32, 28, 24, 20, 16};

QColor Face() { return DarkColor(15); }

// Walks up the parents because a calendar's buttons and day grid are child widgets that are styled
// one by one. A null widget counts as outside a calendar.
bool InCalendar(const QWidget* Widget) {
  for (const QWidget* W = Widget; W; W = W->parentWidget())
    if (qobject_cast<const QCalendarWidget*>(W)) return true;
  return false;
}

double Ratio(const QPainter* Painter) {
  const QPaintDevice* Device = Painter ? Painter->device() : nullptr;
  return Device ? Device->devicePixelRatioF() : 1.0;
}

// A one-pixel line in logical coordinates, drawn on pixel centres.
void Line(QPainter* P, int X1, int Y1, int X2, int Y2, const QColor& C) {
  // Width 0 makes a cosmetic pen, one device pixel wide at any scale. Both end points are
  // included: X1 = 3 and X2 = 7 cover five pixels at ratio 1.
  P->setPen(QPen(C, 0));
  P->drawLine(QPointF(X1 + 0.5, Y1 + 0.5), QPointF(X2 + 0.5, Y2 + 0.5));
}

// Outline of a rounded rectangle (corners Corner x Corner) on pixel
// centres, optionally filled.
void RoundRect(QPainter* P, const QRect& R, int Corner, const QColor& Pen, const QBrush& Brush) {
  P->setRenderHint(QPainter::Antialiasing, true);
  P->setPen(QPen(Pen, 1));
  P->setBrush(Brush);
  // Corner is the full width of the corner arc, so 10 gives a radius of 5. Moving each side in by
  // half a pixel keeps the one-pixel pen wholly inside R.
  P->drawRoundedRect(QRectF(R).adjusted(0.5, 0.5, -0.5, -0.5), Corner / 2.0, Corner / 2.0);
  P->setRenderHint(QPainter::Antialiasing, false);
}

void PaintGlyph(QImage& Image, TDarkStyle::TGlyph Glyph, int Size) {
  QPainter P(&Image);
  P.setRenderHint(QPainter::Antialiasing, true);
  const double S = Size;
  const double Edge = std::max(1.0, S / 16.0);
  // The rim stays one pixel clear of the image border. At size 16 Edge is 1 and the box runs from
  // 1.5 to 14.5, so the pen covers 1 to 15; at size 32 Edge is 2 and the pen covers 1 to 31.
  const QRectF Box(1 + Edge / 2, 1 + Edge / 2, S - 2 - Edge, S - 2 - Edge);
  const bool On = Glyph == TDarkStyle::TGlyph::CheckOn || Glyph == TDarkStyle::TGlyph::RadioOn;
  const bool Radio = Glyph == TDarkStyle::TGlyph::RadioOn || Glyph == TDarkStyle::TGlyph::RadioOff;
  // Off: a dark well with a grey rim; on: the highlight colour with a
  // white mark.
  P.setPen(QPen(On ? DarkColor(13) : DarkColor(17), Edge));
  P.setBrush(On ? DarkColor(13) : DarkColor(5));
  if (Radio) P.drawEllipse(Box);
  else P.drawRoundedRect(Box, S / 8, S / 8);
  if (!On) return;
  P.setPen(Qt::NoPen);
  P.setBrush(DarkColor(14));
  if (Radio) {
    // The dot is three eighths of the glyph: 6 pixels at size 16, starting at 5, which centres it
    // exactly.
    const double D = S * 0.375;
    P.drawEllipse(QRectF((S - D) / 2, (S - D) / 2, D, D));
  } else {
    P.setPen(QPen(DarkColor(14), std::max(1.5, S / 8), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    P.setBrush(Qt::NoBrush);
    const QPointF Tick[] = {{S * 0.27, S * 0.52}, {S * 0.43, S * 0.68}, {S * 0.74, S * 0.34}};
    P.drawPolyline(Tick, 3);
  }
}

// The arrow of a spin box half: an isosceles triangle with 45-degree sides,
// at least 5 wide and 3 high, centred, drawn as lines.
void SpinArrow(QPainter* P, const QRect& R, bool Up, const QColor& C) {
  // A half of 16 x 10 gives min(4, 3) = 3 rows with Half = 2. Pointing up, the rows reach 0, 1 and
  // 2 pixels to each side and are 1, 3 and 5 wide; pointing down, the order is reversed.
  const int Height = std::max(3, std::min(R.width() / 4, R.height() / 3));
  const int Half = Height - 1;  // the base spans 2 * Half + 1 >= 5 pixels
  const int Cx = R.left() + (R.width() - 1) / 2;
  const int Top = R.top() + (R.height() - Height) / 2;
  for (int Row = 0; Row < Height; ++Row) {
    const int Reach = Up ? Row : Half - Row;
    const int Y = Top + Row;
    Line(P, Cx - Reach, Y, Cx + Reach, Y, C);
  }
}

}  // namespace

TDarkStyle::TDarkStyle(const QPalette& LightPalette) : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {
  // Setting every role explicitly marks it as resolved in FLightPalette. A plain copy could leave
  // roles unset, and a calendar would then inherit those from the dark application palette. NoRole
  // names no colour and is skipped.
  for (int G = 0; G < QPalette::NColorGroups; ++G)
    for (int R = 0; R < QPalette::NColorRoles; ++R) {
      if (R == QPalette::NoRole) continue;
      const auto Group = QPalette::ColorGroup(G);
      const auto Role = QPalette::ColorRole(R);
      FLightPalette.setBrush(Group, Role, LightPalette.brush(Group, Role));
    }
}

// Takes device pixels. A 13-pixel box at ratio 2 is 26 wide and gets the 24 glyph. A box below 16
// still gets 16, so the glyph can be larger than its box.
int TDarkStyle::GlyphSize(int Width, int Height) {
  for (int S : GlyphSizes)
    if (S <= Width && S <= Height) return S;
  return 16;
}

QImage TDarkStyle::GlyphImage(TGlyph Glyph, int Size, bool Grey) {
  // Drawn once per glyph, size and tone; painting may run on several
  // widgets' behalf, all on the GUI thread, but the cache costs nothing to
  // guard.
  static std::mutex Lock;
  static QMap<int, QImage> Cache;
  // Size * 2 plus the grey bit is at most 65 for the listed sizes, well below the step of 1000
  // between glyphs, so no two combinations share a key.
  const int Key = static_cast<int>(Glyph) * 1000 + Size * 2 + (Grey ? 1 : 0);
  std::lock_guard<std::mutex> Guard(Lock);
  if (auto It = Cache.constFind(Key); It != Cache.constEnd()) return *It;
  // This format does not premultiply alpha, so the grey pass below can weigh the colour channels
  // directly, even on half-transparent edge pixels.
  QImage Image(Size, Size, QImage::Format_ARGB32);
  Image.fill(Qt::transparent);
  PaintGlyph(Image, Glyph, Size);
  if (Grey)
    for (int Y = 0; Y < Size; ++Y) {
      auto* Row = reinterpret_cast<QRgb*>(Image.scanLine(Y));
      for (int X = 0; X < Size; ++X) {
        const QRgb Px = Row[X];
        // The three weights add up to 1, so white stays 255 and the mark keeps its contrast. The
        // highlight (42, 130, 218) becomes 118. Alpha is kept, so the smooth edges survive.
        const int L = static_cast<int>(std::lround(0.2125 * qRed(Px) + 0.7154 * qGreen(Px) + 0.0721 * qBlue(Px)));
        Row[X] = qRgba(L, L, L, qAlpha(Px));
      }
    }
  Cache.insert(Key, Image);
  return Image;
}

void TDarkStyle::polish(QWidget* Widget) {
  QProxyStyle::polish(Widget);
  // Pairs with the InCalendar tests in the draw methods: Fusion paints the calendar with these
  // light colours, and dark elements mixed into it would clash.
  if (qobject_cast<QCalendarWidget*>(Widget)) Widget->setPalette(FLightPalette);
}

void TDarkStyle::polish(QPalette& Palette) { QProxyStyle::polish(Palette); }

// Chooses the glyph from the state flags, its size from the box in device pixels, and draws it
// centred without scaling, so that it stays sharp. The caller has already sent boxes that are
// neither on nor off to Fusion.
void TDarkStyle::DrawGlyph(bool Radio, const QStyleOption* Option, QPainter* Painter) const {
  const QStyle::State S = Option->state;
  const bool Disabled = !(S & State_Enabled);
  const bool Pressed = S & State_Sunken;
  bool On;
  if (S & State_On) On = true;
  else if (S & State_Off) On = false;
  else return;
  // A pressed box already shows what the click will give; radio buttons
  // do not change until released.
  if (!Radio && Pressed && !Disabled) On = !On;
  const double Dpr = Ratio(Painter);
  const QRect R = Option->rect;
  // The small addend keeps rounding errors from costing a pixel: a product of 15.9999999 still
  // counts as 16.
  const int Size = GlyphSize(static_cast<int>(std::floor(R.width() * Dpr + 1e-6)),
                             static_cast<int>(std::floor(R.height() * Dpr + 1e-6)));
  const TGlyph Glyph = Radio ? (On ? TGlyph::RadioOn : TGlyph::RadioOff) : (On ? TGlyph::CheckOn : TGlyph::CheckOff);
  QImage Image = GlyphImage(Glyph, Size, Disabled);
  // Image shares its pixels with the cached copy until this call detaches it, so the ratio is
  // never written into the cache.
  Image.setDevicePixelRatio(Dpr);
  const double Logical = Size / Dpr;
  // The offset is rounded down to whole device pixels, since a fraction would blur the glyph. For
  // a 13-pixel box at ratio 2, Size is 24 and Logical 12, and the offset is 0.5 logical, exactly
  // one device pixel.
  const QPointF TopLeft(R.left() + std::floor((R.width() - Logical) / 2 * Dpr) / Dpr,
                        R.top() + std::floor((R.height() - Logical) / 2 * Dpr) / Dpr);
  Painter->drawImage(TopLeft, Image);
}

void TDarkStyle::drawPrimitive(PrimitiveElement Element, const QStyleOption* Option, QPainter* Painter,
                               const QWidget* Widget) const {
  if (InCalendar(Widget)) return QProxyStyle::drawPrimitive(Element, Option, Painter, Widget);
  // A partly checked box has no glyph of its own: Fusion's, in the dark
  // palette, keeps it visible.
  const bool Indicator = Element == PE_IndicatorCheckBox || Element == PE_IndicatorItemViewItemCheck ||
                         Element == PE_IndicatorRadioButton;
  if (Indicator && !(Option->state & (State_On | State_Off)))
    return QProxyStyle::drawPrimitive(Element, Option, Painter, Widget);
  // The painter is restored before the fallback below, so Fusion starts from the caller's pen,
  // brush and hints.
  Painter->save();
  bool Done = true;
  switch (Element) {
    case PE_IndicatorCheckBox:
    case PE_IndicatorItemViewItemCheck:
      DrawGlyph(false, Option, Painter);
      break;
    case PE_IndicatorRadioButton:
      DrawGlyph(true, Option, Painter);
      break;
    case PE_FrameGroupBox:
      RoundRect(Painter, Option->rect, 10, DarkColor(20), Qt::NoBrush);
      break;
    case PE_PanelMenu:
      Painter->fillRect(Option->rect, MenuBackground);
      break;
    case PE_FrameMenu: {
      const QRect R = Option->rect;
      Painter->setPen(QPen(DarkColor(16), 0));
      Painter->setBrush(Qt::NoBrush);
      // An outline drawn with drawRect reaches one pixel past the rectangle's width and height, so
      // the rectangle is reduced by one to stay inside.
      Painter->drawRect(R.adjusted(0, 0, -1, -1));
      break;
    }
    case PE_PanelButtonTool:
      DrawToolButtonPanel(Option, Painter);
      break;
    case PE_FrameTabWidget: {
      // The same shade as the tab edges in DrawTab, so that the page frame and the tabs read as
      // one outline.
      Painter->setPen(QPen(Bright(Face(), 160), 0));
      Painter->setBrush(Face());
      Painter->drawRect(Option->rect.adjusted(0, 0, -1, -1));
      break;
    }
    case PE_PanelStatusBar:
      Painter->fillRect(Option->rect, DarkColor(15));
      break;
    default:
      Done = false;
  }
  Painter->restore();
  if (!Done) QProxyStyle::drawPrimitive(Element, Option, Painter, Widget);
}

// Disabled wins over pressed, and pressed over hot, so one state at a time sets the fill. From the
// face value 53, hot gives 61 and pressed 46.
void TDarkStyle::DrawToolButtonPanel(const QStyleOption* Option, QPainter* Painter) const {
  const QStyle::State S = Option->state;
  const QRect R = Option->rect;
  const bool Disabled = !(S & State_Enabled);
  const bool Pressed = !Disabled && (S & State_Sunken);
  const bool Hot = !Disabled && !Pressed && (S & State_MouseOver);
  const bool Checked = S & State_On;
  const QColor F = Face();
  Painter->fillRect(R, Hot ? Bright(F, 116) : Pressed ? Dim(F, 116) : F);
  if (Hot && Checked) Painter->fillRect(R.adjusted(2, 2, -2, -2), Bright(F, 146));
  // An idle button is flat, and so is a disabled one even when it is checked. The others get a
  // dark outer and a light inner rim.
  const bool Plain = Disabled || (!Hot && !Pressed && !Checked);
  if (!Plain) {
    RoundRect(Painter, R, 6, Dim(F, 140), Qt::NoBrush);
    RoundRect(Painter, R.adjusted(1, 1, -1, -1), 6, Bright(F, 140), Qt::NoBrush);
  }
}

// ItemPart is true for a real column, which gets a two-tone divider at its right end; the empty
// stretch of the header gets none.
void TDarkStyle::DrawHeaderSection(const QStyleOption* Option, QPainter* Painter, bool ItemPart) const {
  const QStyle::State S = Option->state;
  const bool Hot = (S & State_Enabled) && (S & State_MouseOver) && !(S & State_Sunken);
  const int B = Hot ? 166 : 116;
  const QColor F = Face();
  const QRect R = Option->rect;
  QLinearGradient G(R.topLeft(), R.bottomLeft());
  // The top is 8 points brighter than the bottom: normally 66 down to 61, and 92 down to 88 under
  // the mouse.
  G.setColorAt(0, Bright(F, B + 8));
  G.setColorAt(1, Bright(F, B));
  Painter->fillRect(R, G);
  if (ItemPart) {
    Line(Painter, R.right(), R.top(), R.right(), R.bottom(), Bright(F, 104));
    Line(Painter, R.right() - 1, R.top(), R.right() - 1, R.bottom(), Bright(F, 158));
  }
  Line(Painter, R.left(), R.top(), R.right(), R.top(), Bright(F, 164));
  Line(Painter, R.left(), R.bottom(), R.right(), R.bottom(), Dim(F, 140));
}

// Tabs share their vertical edges: each draws its right one, and the first or only tab also draws
// the left one. An option of another type is treated as a single tab.
void TDarkStyle::DrawTab(const QStyleOption* Option, QPainter* Painter) const {
  const auto* Tab = qstyleoption_cast<const QStyleOptionTab*>(Option);
  const QStyle::State S = Option->state;
  const bool Selected = S & State_Selected;
  const bool Hot = !Selected && (S & State_Enabled) && (S & State_MouseOver);
  const QStyleOptionTab::TabPosition Pos = Tab ? Tab->position : QStyleOptionTab::OnlyOneTab;
  const bool LeftEdge = Pos == QStyleOptionTab::Beginning || Pos == QStyleOptionTab::OnlyOneTab;
  const bool NoEdge = Pos == QStyleOptionTab::Middle;
  const QColor F = Face();
  QRect R = Option->rect;
  if (Selected) {
    // With the next line this takes two pixels off the bottom and one off each other side: a tab
    // on rows 0 to 19 is painted on rows 1 to 17.
    R.setBottom(R.bottom() - 1);
    R.adjust(1, 1, -1, -1);
  }
  Painter->fillRect(R, Selected ? Bright(F, 176) : Hot ? Bright(F, 200) : Bright(F, 117));
  const QColor Edge = Bright(F, 160);
  if (LeftEdge) Line(Painter, R.left(), R.top(), R.left(), R.bottom(), Edge);
  if (Selected) {
    Line(Painter, R.right(), R.top() + 1, R.right(), R.bottom(), Edge);
    // The selected tab has shrunk away from its neighbour's right edge, so in the middle position
    // it needs a left edge of its own.
    if (NoEdge) Line(Painter, R.left(), R.top() + 1, R.left(), R.bottom(), Edge);
  } else {
    Line(Painter, R.right(), R.top(), R.right(), R.bottom(), Edge);
  }
  Line(Painter, R.left(), R.top(), R.right(), R.top(), Edge);
}

// Paints a row in layers: background, then check mark or icon, then label and shortcut, then the
// submenu arrow. Separators and empty areas end early. An option that is no menu item draws
// nothing.
void TDarkStyle::DrawMenuItem(const QStyleOption* Option, QPainter* Painter, const QWidget* Widget) const {
  const auto* Item = qstyleoption_cast<const QStyleOptionMenuItem*>(Option);
  if (!Item) return;
  const QRect R = Item->rect;
  if (Item->menuItemType == QStyleOptionMenuItem::Separator) {
    Painter->fillRect(R, MenuBackground);
    const int Y = R.top() + R.height() / 2;
    Line(Painter, R.left(), Y, R.right(), Y, MenuSeparator);
    return;
  }
  if (Item->menuItemType == QStyleOptionMenuItem::EmptyArea) {
    Painter->fillRect(R, MenuBackground);
    return;
  }
  const bool Enabled = Item->state & State_Enabled;
  const bool Hot = Enabled && (Item->state & State_Selected);
  Painter->fillRect(R, Hot ? MenuHot : MenuBackground);
  // The check column holds the icon or the check mark.
  const int Column = std::max(Item->maxIconWidth, pixelMetric(PM_SmallIconSize, Option, Widget)) + 8;
  // With 16-pixel icons the column is 16 + 8 = 24 wide and this rectangle 20, which leaves two
  // pixels free on either side. The text starts where the column ends, whether or not there is a
  // mark.
  const QRect CheckRect(R.left() + 2, R.top() + 1, Column - 4, R.height() - 2);
  // A checked item shows its mark even if it has an icon, because the two share the column. An
  // unchecked radio item without an icon leaves the column empty.
  if (Item->checkType != QStyleOptionMenuItem::NotCheckable && Item->checked) {
    const int Side = std::min(CheckRect.width(), CheckRect.height());
    QRect Box(0, 0, Side, Side);
    Box.moveCenter(CheckRect.center());
    RoundRect(Painter, Box.adjusted(1, 1, -1, -1), 6, MenuBackground, MenuCheckBackground);
    Painter->setRenderHint(QPainter::Antialiasing, true);
    Painter->setPen(QPen(MenuCheck, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    Painter->setBrush(Qt::NoBrush);
    // For a Side of 20 the mark's area is inset by 5.6 across and 6 down, leaving 8.8 x 8 for the
    // tick. The radio dot uses its centre only, with a radius of 2.8.
    const QRectF M = QRectF(Box).adjusted(Side * 0.28, Side * 0.3, -Side * 0.28, -Side * 0.3);
    if (Item->checkType == QStyleOptionMenuItem::Exclusive) {
      Painter->setBrush(MenuCheck);
      Painter->drawEllipse(M.center(), Side * 0.14, Side * 0.14);
    } else {
      const QPointF Tick[] = {{M.left(), M.center().y()}, {M.left() + M.width() * 0.38, M.bottom()},
                              {M.right(), M.top()}};
      Painter->drawPolyline(Tick, 3);
    }
    Painter->setRenderHint(QPainter::Antialiasing, false);
  } else if (Item->checkType == QStyleOptionMenuItem::NonExclusive && Item->icon.isNull()) {
    // Off, a check item still shows its empty box, as the light style
    // does: the rim stands out from the menu and from its hot blue alike.
    const int Side = std::min(CheckRect.width(), CheckRect.height());
    QRect Box(0, 0, Side, Side);
    Box.moveCenter(CheckRect.center());
    RoundRect(Painter, Box.adjusted(1, 1, -1, -1), 6, Hot ? DarkColor(14) : MenuCheck, Qt::NoBrush);
  } else if (!Item->icon.isNull()) {
    const int Icon = pixelMetric(PM_SmallIconSize, Option, Widget);
    // The pixmap is requested at the painter's ratio but drawn into a logical square, so icons
    // stay sharp on scaled screens.
    const QPixmap Pm = Item->icon.pixmap(QSize(Icon, Icon), Ratio(Painter), Enabled ? QIcon::Normal : QIcon::Disabled);
    QRect Place(0, 0, Icon, Icon);
    Place.moveCenter(CheckRect.center());
    Painter->drawPixmap(Place, Pm);
  }
  const QColor TextColor = Enabled ? DarkColor(18) : DarkColor(17);
  Painter->setPen(TextColor);
  Painter->setFont(Item->font);
  QString Text = Item->text, Shortcut;
  // Qt passes label and shortcut in one string with a tab between them: "Open\tCtrl+O" becomes
  // "Open" at the left and "Ctrl+O" at the right. Without a tab the whole string is the label.
  if (const qsizetype Tab = Text.indexOf(QLatin1Char('\t')); Tab >= 0) {
    Shortcut = Text.mid(Tab + 1);
    Text = Text.left(Tab);
  }
  // A submenu row reserves a square of the row's height at the right; 0 also means that no arrow
  // is drawn. In a row of 200 x 24 with a 24-pixel column, the text gets 144 pixels with an arrow
  // and 168 without.
  const int Arrow = Item->menuItemType == QStyleOptionMenuItem::SubMenu ? R.height() : 0;
  const QRect TextRect(R.left() + Column, R.top(), R.width() - Column - Arrow - 8, R.height());
  const int Flags = Qt::AlignVCenter | Qt::TextShowMnemonic | Qt::TextDontClip | Qt::TextSingleLine;
  Painter->drawText(TextRect, Flags | Qt::AlignLeft, Text);
  if (!Shortcut.isEmpty()) Painter->drawText(TextRect, Flags | Qt::AlignRight, Shortcut);
  if (Arrow) {
    // A small chevron at the arrow box's top-left quarter, no background.
    const QRect Box(R.right() - Arrow + 1, R.top(), Arrow, R.height());
    const int Size = std::max(3, Box.height() / 4);
    const int X = Box.left() + Box.width() / 2 - Size / 2, Y = Box.top() + Box.height() / 2 - Size;
    // Each column is two pixels shorter than the one before, which gives a filled triangle
    // pointing right. In a 24-pixel box Size is 6: it starts 9 across and 6 down, and the columns
    // shrink from 12 pixels to 2.
    for (int I = 0; I < Size; ++I) {
      Line(Painter, X + I, Y + I, X + I, Y + 2 * Size - 1 - I, MenuArrow);
    }
  }
}

void TDarkStyle::drawControl(ControlElement Element, const QStyleOption* Option, QPainter* Painter,
                             const QWidget* Widget) const {
  if (InCalendar(Widget)) return QProxyStyle::drawControl(Element, Option, Painter, Widget);
  Painter->save();
  bool Done = true;
  switch (Element) {
    case CE_MenuItem:
      DrawMenuItem(Option, Painter, Widget);
      break;
    case CE_MenuEmptyArea:
      Painter->fillRect(Option->rect, MenuBackground);
      break;
    case CE_MenuBarEmptyArea:
      Painter->fillRect(Option->rect, DarkColor(30));
      break;
    case CE_MenuBarItem: {
      const auto* Item = qstyleoption_cast<const QStyleOptionMenuItem*>(Option);
      // State_Sunken is included so that a title stays lit while it is held down, not only while
      // it is selected.
      const bool Hot = (Option->state & State_Enabled) && (Option->state & (State_Selected | State_Sunken));
      Painter->fillRect(Option->rect, Hot ? MenuHot : DarkColor(30));
      if (Item) {
        Painter->setPen((Option->state & State_Enabled) ? DarkColor(18) : DarkColor(17));
        Painter->drawText(Option->rect, Qt::AlignCenter | Qt::TextShowMnemonic | Qt::TextSingleLine, Item->text);
      }
      break;
    }
    case CE_HeaderSection:
      DrawHeaderSection(Option, Painter, true);
      break;
    case CE_HeaderEmptyArea:
      DrawHeaderSection(Option, Painter, false);
      break;
    case CE_TabBarTabShape:
      DrawTab(Option, Painter);
      break;
    case CE_ProgressBarGroove:
      Painter->setPen(QPen(DarkColor(16), 0));
      Painter->setBrush(DarkColor(15));
      Painter->drawRect(QRectF(Option->rect).adjusted(0.5, 0.5, -0.5, -0.5));
      break;
    case CE_SizeGrip: {
      // Six squares in a staircase towards the bottom-right corner.
      const int R = Option->rect.right() + 1, B = Option->rect.bottom() + 1;
      // Column J holds J squares of 4 pixels on a pitch of 6, so the staircase reaches 18 pixels
      // from the corner both ways. That is why sizeFromContents enlarges a smaller grip.
      for (int J = 1; J <= 3; ++J)
        for (int K = 1; K <= J; ++K) Painter->fillRect(QRect(R - 24 + 6 * J, B - 6 * K, 4, 4), DarkColor(17));
      break;
    }
    default:
      Done = false;
  }
  Painter->restore();
  if (!Done) QProxyStyle::drawControl(Element, Option, Painter, Widget);
}

// The two rims take the outer two pixels, so the arrow is given the area inside them. Enabled
// changes only the arrow's colour.
void TDarkStyle::DrawSpinBoxHalf(const QRect& Half, bool Up, bool Enabled, QPainter* Painter) const {
  Painter->fillRect(Half, DarkColor(15));
  RoundRect(Painter, Half, 4, SpinOuter, Qt::NoBrush);
  RoundRect(Painter, Half.adjusted(1, 1, -1, -1), 4, SpinInner, Qt::NoBrush);
  SpinArrow(Painter, Half.adjusted(2, 2, -2, -2), Up, Enabled ? DarkColor(18) : DarkColor(17));
}

void TDarkStyle::drawComplexControl(ComplexControl Control, const QStyleOptionComplex* Option, QPainter* Painter,
                                    const QWidget* Widget) const {
  const auto* Spin = qstyleoption_cast<const QStyleOptionSpinBox*>(Option);
  if (Control != CC_SpinBox || !Spin || InCalendar(Widget) || Spin->buttonSymbols == QAbstractSpinBox::NoButtons)
    return QProxyStyle::drawComplexControl(Control, Option, Painter, Widget);
  // Option is const, so a copy without the two button flags goes to Fusion, which draws the frame
  // and field. The halves are painted afterwards, on top of that result.
  QStyleOptionSpinBox Rest = *Spin;
  Rest.subControls &= ~(SC_SpinBoxUp | SC_SpinBoxDown);
  QProxyStyle::drawComplexControl(Control, &Rest, Painter, Widget);
  const bool Enabled = Spin->state & State_Enabled;
  Painter->save();
  // The arrow also turns grey when the box cannot step further that way, for example up at its
  // maximum, while the rest still looks enabled.
  if (Spin->subControls & SC_SpinBoxUp)
    DrawSpinBoxHalf(subControlRect(CC_SpinBox, Spin, SC_SpinBoxUp, Widget), true,
                    Enabled && (Spin->stepEnabled & QAbstractSpinBox::StepUpEnabled), Painter);
  if (Spin->subControls & SC_SpinBoxDown)
    DrawSpinBoxHalf(subControlRect(CC_SpinBox, Spin, SC_SpinBoxDown, Widget), false,
                    Enabled && (Spin->stepEnabled & QAbstractSpinBox::StepDownEnabled), Painter);
  Painter->restore();
}

QSize TDarkStyle::sizeFromContents(ContentsType Type, const QStyleOption* Option, const QSize& Size,
                                   const QWidget* Widget) const {
  // Fusion's size stands for every type but the size grip, which can only grow: expandedTo keeps
  // the larger value for each side.
  QSize Out = QProxyStyle::sizeFromContents(Type, Option, Size, Widget);
  // The grip's staircase needs 20 x 20 pixels.
  if (Type == CT_SizeGrip) Out = Out.expandedTo(QSize(20, 20));
  return Out;
}

}  // namespace Meterix
