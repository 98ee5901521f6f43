/*
 * Paints a rounded panel with two rows, each an icon followed by one line of text. The setters
 * store a text and ask for a repaint; paintEvent works out both rows afresh from the current size,
 * so no layout is kept between paints.
 */
#include "windows/conn_info.h"

#include <QPainter>
#include <string_view>

#include "platform/graphics/svg_renderer.h"

namespace Meterix {

namespace Artwork {
std::string_view SpeedTestAddressSvg();
std::string_view SpeedTestServerSvg();
}  // namespace Artwork

TConnInfo::TConnInfo(QWidget* Parent) : QWidget(Parent) {
  setObjectName(QStringLiteral("ConnInfo"));
  // Four icons high, in the window's own pixels.
  setFixedHeight(4 * IconSize);
}

void TConnInfo::SetTopLine(const std::string& Value) {
  FTopLine = Value;
  update();
}

void TConnInfo::SetBottomLine(const std::string& Value) {
  FBottomLine = Value;
  update();
}

void TConnInfo::paintEvent(QPaintEvent*) {
  QPainter P(this);
  P.setRenderHint(QPainter::Antialiasing);
  P.setPen(Qt::NoPen);
  P.setBrush(palette().color(QPalette::Window));
  P.drawRoundedRect(rect(), 5, 5);
  const QRect Inner = rect().adjusted(0, 2, 0, -2);
  // At the fixed height of 64 the inner area is 60 high and each row 30. The lower row takes what
  // Half leaves, so an odd height loses no pixel.
  const int Half = Inner.height() / 2;
  const int Pad = 5;
  // 7.5 rounds up to 8, so the text starts at 24, three pixels after the icon ends.
  const int TextLeft = int(1.5 * Pad + 0.5) + IconSize;
  P.setPen(palette().color(QPalette::WindowText));
  const struct {
    const std::string& Text;
    std::string_view Icon;
    QRect Row;
  } Lines[] = {{FTopLine, Artwork::SpeedTestAddressSvg(), QRect(Inner.left(), Inner.top(), Inner.width(), Half)},
               {FBottomLine, Artwork::SpeedTestServerSvg(),
                QRect(Inner.left(), Inner.top() + Half, Inner.width(), Inner.height() - Half)}};
  for (const auto& L : Lines) {
    // An empty line leaves out its icon too.
    if (L.Text.empty()) continue;
    Platform::SVGRenderer().Draw(P, L.Icon,
                                 QRect(L.Row.left() + Pad, L.Row.center().y() - IconSize / 2, IconSize, IconSize),
                                 devicePixelRatioF(), false);
    P.drawText(L.Row.adjusted(TextLeft, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               QString::fromStdString(L.Text));
  }
}

}  // namespace Meterix
