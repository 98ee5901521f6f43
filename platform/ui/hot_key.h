// An entry field that records a keyboard shortcut by the user pressing it;
// the settings window has one for each of the two global hot keys.
//
// A key with no modifier becomes Ctrl + key (a bare key is never a useful
// global hot key); Backspace or Delete alone clears the field; Tab is left
// to move the focus.  A key is recorded only when it has a name
// (ShortCutToText), so the field never holds a word nobody can read.  The
// key codes are the program's shortcut words (short_cut_text.h), taken
// from what a key means on a US layout, as the hot-key grabber expects.
#pragma once

#include <QWidget>
#include <cstdint>

namespace Meterix::Platform {

// The virtual-key code for a Qt key, 0 when it has none.
uint16_t QtKeyToVirtualKey(int Key, Qt::KeyboardModifiers Modifiers);

class THotKey : public QWidget {
 public:
  explicit THotKey(QWidget* Parent = nullptr);
  // 0 for none; the owner reads and writes it directly.
  uint16_t ShortCut = 0;

 protected:
  void paintEvent(QPaintEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void focusInEvent(QFocusEvent* Event) override;
  void focusOutEvent(QFocusEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
};

}  // namespace Meterix::Platform
