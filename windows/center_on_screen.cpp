/*
 * Centres a window with its frame on the available area of its own screen, or of the primary
 * screen without one.
 */
#include "windows/center_on_screen.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace Meterix {

void CenterOnScreen(QWidget& Window) {
  QScreen* Screen = Window.screen() ? Window.screen() : QGuiApplication::primaryScreen();
  if (!Screen) return;
  QRect Frame = Window.frameGeometry();
  Frame.moveCenter(Screen->availableGeometry().center());
  Window.move(Frame.topLeft());
}

}  // namespace Meterix
