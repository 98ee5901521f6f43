// The icon's pixels as the StatusNotifierItem interface carries them:
// ARGB32, each pixel's bytes in network order, alpha not premultiplied.
#include "platform/ui/status_notifier_item.h"

#include <gtest/gtest.h>

#include <QImage>

namespace Meterix::Platform {
namespace {

TEST(StatusNotifierItem, IconPixelsAreArgbInNetworkOrder) {
  QImage Image(2, 1, QImage::Format_ARGB32);
  Image.setPixel(0, 0, qRgba(0x11, 0x22, 0x33, 0xFF));
  Image.setPixel(1, 0, qRgba(0xFF, 0x00, 0x00, 0x80));
  const TIconPixmap Pixmap = IconPixmapOf(Image);
  EXPECT_EQ(Pixmap.Width, 2);
  EXPECT_EQ(Pixmap.Height, 1);
  EXPECT_EQ(Pixmap.Bytes, QByteArray::fromHex("ff112233" "80ff0000"));

  // A premultiplied picture (as painting makes one) is handed over straight.
  const TIconPixmap FromPremultiplied = IconPixmapOf(Image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
  EXPECT_EQ(FromPremultiplied.Bytes.mid(0, 4), QByteArray::fromHex("ff112233"));
  EXPECT_EQ(quint8(FromPremultiplied.Bytes[4]), 0x80);
  EXPECT_GE(quint8(FromPremultiplied.Bytes[5]), 0xFE) << "red still full, not halved";

  const TIconPixmap Empty = IconPixmapOf(QImage());
  EXPECT_EQ(Empty.Width, 0);
  EXPECT_TRUE(Empty.Bytes.isEmpty());
}

}  // namespace
}  // namespace Meterix::Platform
