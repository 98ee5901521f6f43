// The hot-key field fed real key events on the offscreen platform: what
// each press records, clears or leaves alone, and the shared shortcut text.
#include "platform/ui/hot_key.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>

#include "platform/ui/short_cut_text.h"

namespace Meterix::Platform {
namespace {

// The modifier bits lie above the low byte, which holds the key code, so a whole shortcut is one
// OR: Ctrl | 0x74 is 0x4074.
constexpr uint16_t Shift = 0x2000, Ctrl = 0x4000, Alt = 0x8000, Meta = 0x1000;

// sendEvent delivers the event before it returns and does not take ownership, so the event can
// live on the stack and the caller can check the field at once.
void Press(QWidget& W, int Key, Qt::KeyboardModifiers M = Qt::NoModifier) {
  QKeyEvent E(QEvent::KeyPress, Key, M);
  QApplication::sendEvent(&W, &E);
}

TEST(HotKeyEdit, EachPressRecordsClearsOrKeeps) {
  struct TStep {
    const char* What;
    int Key;
    Qt::KeyboardModifiers Mods;
    uint16_t Expected;
  };
  // One field takes all the presses in turn, so the order of the rows matters: a row that changes
  // nothing expects the word the row before it left, as Shift alone still expects the 0x4074 of
  // F5.
  const TStep Steps[] = {
      {"F5 alone is Ctrl+F5", Qt::Key_F5, Qt::NoModifier, Ctrl | 0x74},
      {"a modifier alone changes nothing", Qt::Key_Shift, Qt::ShiftModifier, Ctrl | 0x74},
      {"Backspace alone clears", Qt::Key_Backspace, Qt::NoModifier, 0},
      {"Shift+Backspace is recorded", Qt::Key_Backspace, Qt::ShiftModifier, Shift | 0x08},
      {"Ctrl+Alt+G", Qt::Key_G, Qt::ControlModifier | Qt::AltModifier, Ctrl | Alt | 'G'},
      {"a key without a name keeps the old one", Qt::Key_LaunchMail, Qt::ControlModifier, Ctrl | Alt | 'G'},
      {"Delete alone clears", Qt::Key_Delete, Qt::NoModifier, 0},
      {"Shift+1 arrives as '!'", Qt::Key_Exclam, Qt::ShiftModifier, Shift | '1'},
      {"keypad plus", Qt::Key_Plus, Qt::KeypadModifier | Qt::AltModifier, Alt | 0x6B},
      {"Meta+Shift+semicolon arrives as ':'", Qt::Key_Colon, Qt::ShiftModifier | Qt::MetaModifier, Shift | Meta | 0xBA},
      {"Ctrl+Delete is a shortcut, not a clear", Qt::Key_Delete, Qt::ControlModifier, Ctrl | 0x2E},
  };
  THotKey H;
  for (const auto& S : Steps) {
    Press(H, S.Key, S.Mods);
    EXPECT_EQ(H.ShortCut, S.Expected) << S.What;
  }
}

TEST(HotKeyEdit, TabMovesTheFocusAndRecordsNothing) {
  QWidget Form;
  auto* Layout = new QVBoxLayout(&Form);
  // Made without a parent: adding both to the layout of Form hands them to Form, which deletes
  // them when the test ends.
  auto* H = new THotKey;
  auto* Next = new QLineEdit;
  Layout->addWidget(H);
  Layout->addWidget(Next);
  Form.show();
  // A widget reports the focus only inside the active window, so the form is activated and the
  // pending events run before the focus is checked.
  QApplication::setActiveWindow(&Form);
  H->setFocus();
  QApplication::processEvents();
  ASSERT_TRUE(H->hasFocus());
  // A known word that is not zero tells a field left alone from one that Tab cleared or overwrote.
  H->ShortCut = Ctrl | 'K';
  Press(*H, Qt::Key_Tab);
  QApplication::processEvents();
  EXPECT_EQ(H->ShortCut, Ctrl | 'K');
  EXPECT_TRUE(Next->hasFocus());
}

TEST(HotKeyEdit, ShortCutTextNamesTheKeyAfterItsModifiers) {
  // The modifiers are named in the fixed order Ctrl, Alt, Shift, Meta, whatever the value of their
  // bits. A key code without a name, here 0 and 0xFF, gives an empty text even with Ctrl set.
  const std::pair<uint16_t, const char*> Cases[] = {
      {Ctrl | Alt | 'G', "Ctrl+Alt+G"}, {Shift | 0x08, "Shift+BkSp"}, {Ctrl | 0x74, "Ctrl+F5"},
      {Ctrl | Alt | Shift | Meta | 0x87, "Ctrl+Alt+Shift+Meta+F24"},     {Alt | 0x6B, "Alt+Num +"},
      {Ctrl | 0xBA, "Ctrl+;"},          {Ctrl | 0, ""},                  {Ctrl | 0xFF, ""},
      {'7', "7"}};
  for (const auto& [Word, Text] : Cases) EXPECT_EQ(ShortCutToText(Word), Text) << Word;
}

}  // namespace
}  // namespace Meterix::Platform
