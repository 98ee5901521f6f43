// The tray icon over QSystemTrayIcon on the offscreen platform, where no
// tray exists: what reaches Qt's icon, the click event, the hover mode's
// tooltip, and that hover is reported unsupported without an XEmbed tray.
// tray_x11_test.cpp checks the same icon inside a real tray.
#include "shell/tray_icon.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMenu>
#include <QSystemTrayIcon>

#include "core/settings/color_util.h"

namespace Meterix {
namespace {

Platform::TBitmap32 Square(TColor Color) {
  Platform::TBitmap32 B(16, 16);
  B.FillRect(0, 0, 16, 16, Color);
  return B;
}

TEST(TrayIcon, PicturesReachQtOnlyWhenTheyChange) {
  TTrayIcon Tray;
  EXPECT_TRUE(Tray.Native().icon().isNull());
  EXPECT_TRUE(Tray.SetIcon(Square(RGBToColor(0, 0, 255))));
  const QImage Shown = Tray.Native().icon().pixmap(16, 16).toImage();
  EXPECT_EQ(Shown.pixel(8, 8), 0xFF0000FFu);
  EXPECT_FALSE(Tray.SetIcon(Square(RGBToColor(0, 0, 255))));
  EXPECT_TRUE(Tray.SetIcon(Square(RGBToColor(255, 0, 0))));
  EXPECT_EQ(Tray.Native().icon().pixmap(16, 16).toImage().pixel(8, 8), 0xFFFF0000u);
  EXPECT_EQ(Tray.IconUpdates(), 2u);
}

TEST(TrayIcon, VisibilityMenuAndClicks) {
  TTrayIcon Tray;
  QMenu Menu;
  Tray.SetPopupMenu(&Menu);
  EXPECT_EQ(Tray.Native().contextMenu(), &Menu);
  Tray.SetIcon(Square(RGBToColor(0, 128, 0)));
  EXPECT_FALSE(Tray.Visible());
  Tray.SetVisible(true);
  EXPECT_TRUE(Tray.Visible());
  EXPECT_TRUE(Tray.Native().isVisible());

  int Clicks = 0;
  Tray.OnClick = [&] { ++Clicks; };
  EXPECT_TRUE(Tray.SupportsClickEvent());
  emit Tray.Native().activated(QSystemTrayIcon::Context);  // right click: the menu's, no click
  emit Tray.Native().activated(QSystemTrayIcon::Trigger);
  EXPECT_EQ(Clicks, 1);
  // A failing handler is shown by the error handler, never thrown into
  // the event loop.
  Tray.OnClick = [] { throw std::runtime_error("click failed"); };
  EXPECT_NO_THROW(emit Tray.Native().activated(QSystemTrayIcon::Trigger));

  Tray.SetVisible(false);
  EXPECT_FALSE(Tray.Native().isVisible());
}

QStringList Warnings;
// Qt's complaint about an icon shown without a picture ("No Icon set");
// the offscreen platform's own notes about having no tray are not ours.
void RecordWarning(QtMsgType Type, const QMessageLogContext&, const QString& Text) {
  if (Type == QtWarningMsg && Text.contains("Icon")) Warnings << Text;
}

TEST(TrayIcon, AnIconShownBeforeItHasAPictureAppearsWithItsFirstPicture) {
  Warnings.clear();
  const QtMessageHandler Previous = qInstallMessageHandler(RecordWarning);
  TTrayIcon Tray;
  Tray.SetVisible(true);
  EXPECT_TRUE(Tray.Visible());
  EXPECT_FALSE(Tray.Native().isVisible()) << "nothing to show yet";
  Tray.SetIcon(Square(RGBToColor(0, 128, 0)));
  EXPECT_TRUE(Tray.Native().isVisible());
  Tray.SetVisible(false);
  Tray.SetIcon(Square(RGBToColor(0, 0, 128)));
  EXPECT_FALSE(Tray.Native().isVisible()) << "a new picture does not show a hidden icon";
  qInstallMessageHandler(Previous);
  EXPECT_TRUE(Warnings.isEmpty()) << Warnings.join("\n").toStdString();
}

TEST(TrayIcon, HoverModeHidesTheTitleTooltip) {
  TTrayIcon Tray;
  EXPECT_EQ(Tray.Native().toolTip(), QCoreApplication::applicationName());
  EXPECT_FALSE(Tray.Native().toolTip().isEmpty());
  Tray.SetCustomPopup(true);
  EXPECT_TRUE(Tray.CustomPopup());
  EXPECT_TRUE(Tray.Native().toolTip().isEmpty());
  Tray.SetCustomPopup(false);
  EXPECT_EQ(Tray.Native().toolTip(), QCoreApplication::applicationName());
}

TEST(TrayIcon, WithoutAnXEmbedTrayHoverIsUnsupported) {
  TTrayIcon Tray;
  Tray.SetIcon(Square(RGBToColor(0, 128, 0)));
  Tray.SetVisible(true);
  EXPECT_EQ(Tray.EmbedWindow(), nullptr);
  EXPECT_FALSE(Tray.SupportsHoverEvent());
}

}  // namespace
}  // namespace Meterix
