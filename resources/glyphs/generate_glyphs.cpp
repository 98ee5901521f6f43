// Draws the tree control's small pictures at build time: expand buttons,
// triangles, sort arrows, header drop marks and the 24 check images, in a
// light and a dark variant and at every size the control asks for.  All of
// it is drawn here from simple shapes; nothing comes from a toolkit or a
// theme.  The pictures are written as PNG files (for a person to look at)
// and packed into one file that the build embeds:
//   repeated: uint16 name length, name, uint32 PNG length, PNG bytes
// (little-endian), sorted by name.
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>
#include <map>
#include <string>

namespace {

// The two palettes below fill these fields by position, so a new or moved field must change both.
struct TPalette {
  QColor Frame, Fill, Mark, Hot, HotFill, Pressed, Disabled, DisabledFill;
};

const TPalette Light{QColor(0x76, 0x76, 0x76), QColor(0xFF, 0xFF, 0xFF), QColor(0x33, 0x33, 0x33),
                     QColor(0x1E, 0x6F, 0xD9), QColor(0xE8, 0xF1, 0xFC), QColor(0xC4, 0xD9, 0xF4),
                     QColor(0xB4, 0xB4, 0xB4), QColor(0xF0, 0xF0, 0xF0)};
const TPalette Dark{QColor(0x9C, 0x9C, 0x9C), QColor(0x26, 0x26, 0x26), QColor(0xE6, 0xE6, 0xE6),
                    QColor(0x5A, 0xA2, 0xF5), QColor(0x1D, 0x30, 0x48), QColor(0x2C, 0x4A, 0x70),
                    QColor(0x5C, 0x5C, 0x5C), QColor(0x30, 0x30, 0x30)};

// A new QImage has undefined pixels, so it is cleared before anything is painted.
QImage Blank(int Size) {
  QImage I(Size, Size, QImage::Format_ARGB32_Premultiplied);
  I.fill(Qt::transparent);
  return I;
}

// A framed square with a minus, and a plus while collapsed.
QImage PlusMinus(int Size, bool Plus, bool Hot, const TPalette& P) {
  QImage I = Blank(Size);
  QPainter G(&I);
  const QColor Edge = Hot ? P.Hot : P.Frame;
  G.setPen(Qt::NoPen);
  // The frame is what remains of this full square after the next fill covers all but a one-pixel
  // rim.
  G.fillRect(0, 0, Size, Size, Edge);
  G.fillRect(1, 1, Size - 2, Size - 2, Hot ? P.HotFill : P.Fill);
  // The bar spans 2 * Arm + 1 pixels around Mid, which leaves equal margins at odd sizes. At size
  // 25, Mid is 12, Arm 10 - 3 = 7 and Thick 2, so the bar covers columns 5 to 19. The lower limit
  // of 1 keeps the sign visible at small sizes.
  const int Mid = Size / 2, Arm = std::max(1, (Size - 4) / 2 - Size / 8);
  const int Thick = std::max(1, Size / 11);
  const QColor Sign = Hot ? P.Hot : P.Mark;
  G.fillRect(Mid - Arm, Mid - Thick / 2, 2 * Arm + 1, Thick, Sign);
  if (Plus) G.fillRect(Mid - Thick / 2, Mid - Arm, Thick, 2 * Arm + 1, Sign);
  return I;
}

// A filled triangle pointing right (collapsed) or down and right (expanded).
QImage Triangle(int Size, bool Expanded, bool Hot, const TPalette& P) {
  QImage I = Blank(Size);
  QPainter G(&I);
  G.setRenderHint(QPainter::Antialiasing);
  const double S = Size, A = S * 0.25, B = S * 0.75;
  QPainterPath Path;
  // Expanded puts the right angle at the bottom right. Collapsed is shifted right and made taller:
  // at size 25 its corners are (8.25, 5), (18.75, 12.5) and (8.25, 20).
  if (Expanded) {
    Path.moveTo(B, A);
    Path.lineTo(B, B);
    Path.lineTo(A, B);
  } else {
    Path.moveTo(A + S * 0.08, A - S * 0.05);
    Path.lineTo(B, S / 2);
    Path.lineTo(A + S * 0.08, B + S * 0.05);
  }
  Path.closeSubpath();
  G.setPen(QPen(Hot ? P.Hot : P.Frame, std::max(1.0, S / 12)));
  // Collapsed and not hot, the brush is transparent and the outline alone shows.
  G.setBrush(Hot ? P.Hot : (Expanded ? P.Mark : QColor(Qt::transparent)));
  G.drawPath(Path);
  return I;
}

QImage Arrow(int Size, int Direction, const TPalette& P) {  // 0 up, 1 down, 2 left, 3 right
  QImage I = Blank(Size);
  QPainter G(&I);
  G.setRenderHint(QPainter::Antialiasing);
  // L and R bound the base, T and B the height, M is the tip's middle. At size 32 the up arrow has
  // its base at y 22.4 from x 6.4 to 25.6 and its tip at (16, 9.6); the left arrow swaps x and y.
  const double S = Size, L = S * 0.2, R = S * 0.8, M = S * 0.5, T = S * 0.3, B = S * 0.7;
  QPolygonF Poly;
  switch (Direction) {
    case 0: Poly << QPointF(L, B) << QPointF(R, B) << QPointF(M, T); break;
    case 1: Poly << QPointF(L, T) << QPointF(R, T) << QPointF(M, B); break;
    case 2: Poly << QPointF(B, L) << QPointF(B, R) << QPointF(T, M); break;
    default: Poly << QPointF(T, L) << QPointF(T, R) << QPointF(B, M); break;
  }
  G.setPen(Qt::NoPen);
  // The sideways arrows are the drop marks and take the accent colour; the sort arrows take the
  // mark colour.
  G.setBrush(Direction >= 2 ? P.Hot : P.Mark);
  G.drawPolygon(Poly);
  return I;
}

// Check image 1..24: radio unchecked, radio checked, box unchecked, box
// checked, mixed, push button; each normal, hot, pressed, disabled.
QImage CheckImage(int Number, int Size, const TPalette& P) {
  QImage I = Blank(Size);
  QPainter G(&I);
  G.setRenderHint(QPainter::Antialiasing);
  // Number 15 gives group 14 / 4 = 3 and variant 14 % 4 = 2: a checked box, pressed.
  const int Group = (Number - 1) / 4, Variant = (Number - 1) % 4;
  const double S = Size, Line = std::max(1.0, S / 16);
  QColor Edge = P.Frame, Fill = P.Fill, Mark = P.Mark;
  if (Variant == 1) {
    Edge = P.Hot;
    Fill = P.HotFill;
    Mark = P.Hot;
  } else if (Variant == 2) {
    // Pressed keeps the normal mark colour and changes the edge and fill.
    Edge = P.Hot;
    Fill = P.Pressed;
  } else if (Variant == 3) {
    Edge = P.Disabled;
    Fill = P.DisabledFill;
    Mark = P.Disabled;
  }
  // A pen straddles its path, so the box is inset by half a line to keep the stroke within the
  // middle three quarters. At size 16 the line is 1 and the box runs from 2.5 to 13.5, so the
  // stroke's outer edge runs from 2 to 14.
  const QRectF Box(S * 0.125 + Line / 2, S * 0.125 + Line / 2, S * 0.75 - Line, S * 0.75 - Line);
  G.setPen(QPen(Edge, Line));
  G.setBrush(Fill);
  if (Group < 2) {
    G.drawEllipse(Box);
    if (Group == 1) {
      G.setPen(Qt::NoPen);
      G.setBrush(Mark);
      // These are radii, so the dot is half as wide as the circle around it.
      G.drawEllipse(Box.center(), Box.width() * 0.25, Box.height() * 0.25);
    }
  } else if (Group < 5) {
    G.drawRoundedRect(Box, S / 16, S / 16);
    if (Group == 3) {
      QPainterPath Tick;
      Tick.moveTo(Box.left() + Box.width() * 0.2, Box.top() + Box.height() * 0.52);
      Tick.lineTo(Box.left() + Box.width() * 0.42, Box.top() + Box.height() * 0.74);
      Tick.lineTo(Box.left() + Box.width() * 0.8, Box.top() + Box.height() * 0.28);
      G.setPen(QPen(Mark, std::max(1.5, S / 9), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      G.setBrush(Qt::NoBrush);
      G.drawPath(Tick);
    } else if (Group == 4) {
      G.setPen(Qt::NoPen);
      G.setBrush(Mark);
      // Starting S / 14 above the centre with a height of S / 7 centres the bar.
      G.drawRect(QRectF(Box.left() + Box.width() * 0.25, Box.center().y() - S / 14, Box.width() * 0.5, S / 7));
    }
  } else {
    // A push button: a rounded plate.
    G.drawRoundedRect(QRectF(Line / 2, S * 0.2, S - Line, S * 0.6), S / 8, S / 8);
  }
  return I;
}

QByteArray Png(const QImage& Image) {
  QByteArray Bytes;
  QBuffer Buffer(&Bytes);
  Buffer.open(QIODevice::WriteOnly);
  Image.save(&Buffer, "PNG");
  return Bytes;
}

}  // namespace

int main(int Argc, char** Argv) {
  if (Argc != 3) {
    std::fprintf(stderr, "usage: %s <pack file> <png folder>\n", Argv[0]);
    return 2;
  }
  // The map's order is the pack's order. It compares names as text, so a name ending in _9 comes
  // after the same name ending in _49.
  std::map<std::string, QByteArray> Pictures;
  const struct {
    const char* Name;
    const TPalette* Palette;
  } Themes[] = {{"LIGHT", &Light}, {"DARK", &Dark}};
  for (const auto& T : Themes) {
    const TPalette& P = *T.Palette;
    // Builds names such as QV_SORT_ASC_LIGHT_16. A repeated name would replace the earlier picture
    // without notice.
    auto Add = [&](const std::string& Glyph, int Size, const QImage& Image) {
      Pictures["QV_" + Glyph + "_" + T.Name + "_" + std::to_string(Size)] = Png(Image);
    };
    // Odd sizes only, so that the plus and minus have a middle pixel.
    for (int Size = 9; Size <= 49; Size += 2) {
      Add("WINPLUS_NORMAL", Size, PlusMinus(Size, true, false, P));
      Add("WINPLUS_HOT", Size, PlusMinus(Size, true, true, P));
      Add("WINMINUS_NORMAL", Size, PlusMinus(Size, false, false, P));
      Add("WINMINUS_HOT", Size, PlusMinus(Size, false, true, P));
      Add("TRI_COLLAPSED_NORMAL", Size, Triangle(Size, false, false, P));
      Add("TRI_COLLAPSED_HOT", Size, Triangle(Size, false, true, P));
      Add("TRI_EXPANDED_NORMAL", Size, Triangle(Size, true, false, P));
      Add("TRI_EXPANDED_HOT", Size, Triangle(Size, true, true, P));
    }
    for (int Size : {16, 24, 32, 48}) {
      Add("SORT_ASC", Size, Arrow(Size, 0, P));
      Add("SORT_DESC", Size, Arrow(Size, 1, P));
      Add("DROP_LEFT", Size, Arrow(Size, 2, P));
      Add("DROP_RIGHT", Size, Arrow(Size, 3, P));
    }
    for (int Number = 1; Number <= 24; ++Number)
      for (int Size : {16, 24, 32, 40, 48}) {
        char Name[64];
        // The number is padded to two digits, as in QV_CHECK_07_DARK_24, which keeps the check
        // images in numeric order in the pack.
        std::snprintf(Name, sizeof Name, "QV_CHECK_%2.2d_%s_%d", Number, T.Name, Size);
        Pictures[Name] = Png(CheckImage(Number, Size, P));
      }
  }
  QDir().mkpath(QString::fromLocal8Bit(Argv[2]));
  QByteArray Pack;
  for (const auto& [Name, Bytes] : Pictures) {
    QFile Out(QString::fromLocal8Bit(Argv[2]) + "/" + QString::fromStdString(Name) + ".png");
    // A picture that cannot be written whole ends the program with status 1 before the pack file
    // is opened, so an earlier pack stays as it was.
    if (!Out.open(QIODevice::WriteOnly) || Out.write(Bytes) != Bytes.size()) return 1;
    const uint16_t NameLength = uint16_t(Name.size());
    const uint32_t Length = uint32_t(Bytes.size());
    Pack.append(char(NameLength & 0xFF)).append(char(NameLength >> 8));
    Pack.append(Name.data(), qsizetype(Name.size()));
    // Shifting writes the low byte first on any machine: a length of 300 becomes 2C 01 00 00.
    for (int Shift = 0; Shift < 32; Shift += 8) Pack.append(char((Length >> Shift) & 0xFF));
    Pack.append(Bytes);
  }
  QFile PackFile(QString::fromLocal8Bit(Argv[1]));
  if (!PackFile.open(QIODevice::WriteOnly) || PackFile.write(Pack) != Pack.size()) return 1;
  return 0;
}
