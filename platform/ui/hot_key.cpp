/*
 * Records a pressed key combination as one 16-bit word, a virtual-key code in the low byte and
 * modifier bits above it. keyPressEvent sorts out Tab and lone modifiers, has QtKeyToVirtualKey
 * translate the key, and stores the result in ShortCut if ShortCutToText has a name for it.
 * paintEvent draws that name and, with the focus, a caret, so a change of key, focus or size asks
 * for a repaint.
 */
#include "platform/ui/hot_key.h"

#include <QKeyEvent>
#include <QPainter>
#include <map>

#include "platform/ui/short_cut_text.h"

namespace Meterix::Platform {

namespace {
// Modifier bits lie clear of the key codes' low byte, so the two combine by OR: Ctrl + A is 0x4000
// | 0x41 = 0x4041.
constexpr uint16_t ShiftBit = 0x2000, CtrlBit = 0x4000, AltBit = 0x8000, MetaBit = 0x1000;
constexpr uint16_t VkBack = 0x08, VkDelete = 0x2E;
}  // namespace

uint16_t QtKeyToVirtualKey(int Key, Qt::KeyboardModifiers Modifiers) {
  const bool Keypad = Modifiers & Qt::KeypadModifier;
  // Tested before the plain digits, as Qt gives both the same key: 5 on the keypad is 0x65, in the
  // top row 0x35.
  if (Keypad && Key >= Qt::Key_0 && Key <= Qt::Key_9) return static_cast<uint16_t>(0x60 + Key - Qt::Key_0);
  // Qt's codes for these are the ASCII ones, which the virtual-key codes share.
  if ((Key >= Qt::Key_0 && Key <= Qt::Key_9) || (Key >= Qt::Key_A && Key <= Qt::Key_Z)) return static_cast<uint16_t>(Key);
  if (Key >= Qt::Key_F1 && Key <= Qt::Key_F24) return static_cast<uint16_t>(0x70 + Key - Qt::Key_F1);
  if (Keypad) {
    // Without this table the keypad's plus would come out as 0xBB, the main block's key; a keypad
    // key missing here, such as an arrow, goes on to the general table.
    static const std::map<int, uint16_t> Pad = {{Qt::Key_Asterisk, 0x6A}, {Qt::Key_Plus, 0x6B},  {Qt::Key_Minus, 0x6D},
                                                {Qt::Key_Period, 0x6E},   {Qt::Key_Slash, 0x6F}, {Qt::Key_Enter, 0x0D}};
    if (auto F = Pad.find(Key); F != Pad.end()) return F->second;
  }
  // Shifted punctuation is reported as the symbol it makes; on a US layout
  // each comes from one key, named by its unshifted code.
  static const std::map<int, uint16_t> Keys = {
      {Qt::Key_Backspace, 0x08}, {Qt::Key_Tab, 0x09},      {Qt::Key_Backtab, 0x09},     {Qt::Key_Return, 0x0D},
      {Qt::Key_Enter, 0x0D},     {Qt::Key_Pause, 0x13},    {Qt::Key_Escape, 0x1B},      {Qt::Key_Space, 0x20},
      {Qt::Key_PageUp, 0x21},    {Qt::Key_PageDown, 0x22}, {Qt::Key_End, 0x23},         {Qt::Key_Home, 0x24},
      {Qt::Key_Left, 0x25},      {Qt::Key_Up, 0x26},       {Qt::Key_Right, 0x27},       {Qt::Key_Down, 0x28},
      {Qt::Key_Print, 0x2C},     {Qt::Key_Insert, 0x2D},   {Qt::Key_Delete, 0x2E},      {Qt::Key_Semicolon, 0xBA},
      {Qt::Key_Colon, 0xBA},     {Qt::Key_Equal, 0xBB},    {Qt::Key_Plus, 0xBB},        {Qt::Key_Comma, 0xBC},
      {Qt::Key_Less, 0xBC},      {Qt::Key_Minus, 0xBD},    {Qt::Key_Underscore, 0xBD},  {Qt::Key_Period, 0xBE},
      {Qt::Key_Greater, 0xBE},   {Qt::Key_Slash, 0xBF},    {Qt::Key_Question, 0xBF},    {Qt::Key_QuoteLeft, 0xC0},
      {Qt::Key_AsciiTilde, 0xC0}, {Qt::Key_BracketLeft, 0xDB}, {Qt::Key_BraceLeft, 0xDB}, {Qt::Key_Backslash, 0xDC},
      {Qt::Key_Bar, 0xDC},       {Qt::Key_BracketRight, 0xDD}, {Qt::Key_BraceRight, 0xDD}, {Qt::Key_Apostrophe, 0xDE},
      {Qt::Key_QuoteDbl, 0xDE},  {Qt::Key_Exclam, '1'},    {Qt::Key_At, '2'},           {Qt::Key_NumberSign, '3'},
      {Qt::Key_Dollar, '4'},     {Qt::Key_Percent, '5'},   {Qt::Key_AsciiCircum, '6'},  {Qt::Key_Ampersand, '7'},
      {Qt::Key_Asterisk, '8'},   {Qt::Key_ParenLeft, '9'}, {Qt::Key_ParenRight, '0'}};
  auto F = Keys.find(Key);
  return F == Keys.end() ? 0 : F->second;
}

THotKey::THotKey(QWidget* Parent) : QWidget(Parent) {
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::IBeamCursor);
  setAttribute(Qt::WA_InputMethodEnabled, false);
}

void THotKey::keyPressEvent(QKeyEvent* Event) {
  const int Key = Event->key();
  if (Key == Qt::Key_Tab || Key == Qt::Key_Backtab) {
    QWidget::keyPressEvent(Event);
    return;
  }
  // A modifier on its own makes no shortcut yet.
  if (Key == Qt::Key_Shift || Key == Qt::Key_Control || Key == Qt::Key_Alt || Key == Qt::Key_Meta ||
      Key == Qt::Key_AltGr || Key == Qt::Key_Super_L || Key == Qt::Key_Super_R) {
    Event->accept();
    return;
  }
  const Qt::KeyboardModifiers M = Event->modifiers();
  uint16_t Mods = 0;
  if (M & Qt::ShiftModifier) Mods |= ShiftBit;
  if (M & Qt::ControlModifier) Mods |= CtrlBit;
  if (M & Qt::AltModifier) Mods |= AltBit;
  if (M & Qt::MetaModifier) Mods |= MetaBit;
  const uint16_t Vk = QtKeyToVirtualKey(Key, M);
  // These clear the field only without a modifier; Ctrl + Delete goes on to the recording below.
  if ((Vk == VkBack || Vk == VkDelete) && Mods == 0) {
    ShortCut = 0;
  } else if (Vk != 0) {
    // F5 alone becomes 0x74 | 0x4000 = 0x4074, while Shift + F5 is 0x2074 with no Ctrl added.
    const uint16_t Candidate = Vk | (Mods ? Mods : CtrlBit);
    // A word without a name leaves the earlier shortcut as it was.
    if (!ShortCutToText(Candidate).empty()) ShortCut = Candidate;
  }
  // Accepted even when nothing was recorded, so the press does not travel on to the parent widget.
  Event->accept();
  update();
}

void THotKey::mousePressEvent(QMouseEvent* Event) {
  QWidget::mousePressEvent(Event);
  if (focusPolicy() != Qt::NoFocus && isEnabled()) setFocus(Qt::MouseFocusReason);
}

void THotKey::focusInEvent(QFocusEvent* Event) {
  QWidget::focusInEvent(Event);
  update();
}

void THotKey::focusOutEvent(QFocusEvent* Event) {
  QWidget::focusOutEvent(Event);
  update();
}

void THotKey::resizeEvent(QResizeEvent* Event) {
  update();
  QWidget::resizeEvent(Event);
}

void THotKey::paintEvent(QPaintEvent*) {
  QPainter P(this);
  const QPalette& Pal = palette();
  P.setPen(Pal.color(QPalette::Disabled, QPalette::Text));
  P.setBrush(Pal.color(QPalette::Base));
  // A one-pixel outline reaches one pixel past the rectangle's width and height, so both are cut
  // by one to keep the border inside.
  P.drawRect(rect().adjusted(0, 0, -1, -1));
  if (ShortCut != 0) {
    P.setPen(Pal.color(QPalette::Text));
    P.drawText(rect().adjusted(5, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               QString::fromStdString(ShortCutToText(ShortCut)));
  }
  // The caret: one pixel wide, client height - 4, at x = 2, one row down.
  if (hasFocus()) P.fillRect(QRect(2, 3, 1, std::max(height() - 4, 0)), Pal.color(QPalette::Text));
}

}  // namespace Meterix::Platform
