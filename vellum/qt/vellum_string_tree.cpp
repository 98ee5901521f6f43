// The tree widget; see vellum_string_tree.h.
#include "vellum/qt/vellum_string_tree.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QFocusEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QWheelEvent>
#include <cmath>

#include "platform/ui/run_guarded.h"
#include "vellum/core/vellum_keys.h"
#include "vellum/core/vellum_scale.h"
#include "vellum/qt/vellum_qt_drag_manager.h"
#include "vellum/qt/vellum_shared_artwork.h"

namespace Vellum {

using Meterix::Platform::RunGuarded;
using Meterix::Platform::TMultiResImageList;

TShiftState TVellumStringTree::ShiftStateOf(Qt::KeyboardModifiers Modifiers, Qt::MouseButtons Buttons) {
  TShiftState State;
  if (Modifiers & Qt::ShiftModifier) State.Include(ssShift);
  if (Modifiers & Qt::ControlModifier) State.Include(ssCtrl);
  if (Modifiers & Qt::AltModifier) State.Include(ssAlt);
  if (Buttons & Qt::LeftButton) State.Include(ssLeft);
  if (Buttons & Qt::RightButton) State.Include(ssRight);
  if (Buttons & Qt::MiddleButton) State.Include(ssMiddle);
  return State;
}

QFont TVellumStringTree::HintFont() const { return ToQFont(Font()); }

bool TVellumStringTree::PointerOverOwnHint() const {
  const QPoint Pointer = QCursor::pos();
  const TVellumTreeHintWindow* Hint = HintWindow();
  return Hint && Hint->isVisible() && Hint->geometry().contains(Pointer) &&
         QRect(viewport()->mapToGlobal(QPoint(0, 0)), viewport()->size()).contains(Pointer);
}

void TVellumStringTree::HintPointerLeft() {
  if (!PointerOverOwnHint()) RunGuarded([&] { MouseLeave(); });
}

void TVellumStringTree::PaintDrawnHint(TVellumCanvas& Canvas) {
  RunGuarded([&] { PaintHint(Canvas); });
}

void TVellumStringTree::AssignWindow(const TBaseVellumTree& Source) {
  const auto* Other = dynamic_cast<const TVellumStringTree*>(&Source);
  if (!Other) return;
  setLayoutDirection(Other->layoutDirection());
  setFrameStyle(Other->frameStyle());
  setLineWidth(Other->lineWidth());
  setEnabled(Other->isEnabled());
  setFocusPolicy(Other->focusPolicy());
  setMinimumSize(Other->minimumSize());
  setMaximumSize(Other->maximumSize());
  setHidden(Other->isHidden());
}

namespace {

// A character key the tree has no name for: at or above the first
// character code, so that the tree takes its text for the search.
constexpr uint16_t OtherCharacterKey = 223;

TPoint ClientPoint(const QPointF& P) { return {int32_t(std::floor(P.x())), int32_t(std::floor(P.y()))}; }

bool ButtonOf(Qt::MouseButton Qt, TMouseButton& Button) {
  switch (Qt) {
    case Qt::LeftButton: Button = mbLeft; return true;
    case Qt::RightButton: Button = mbRight; return true;
    case Qt::MiddleButton: Button = mbMiddle; return true;
    default: return false;
  }
}

}  // namespace

uint16_t TVellumStringTree::KeyCodeOf(int QtKey) {
  // The keypad and the main keyboard give the same codes: a key is told
  // by what it does, not where it sits.
  switch (QtKey) {
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Alt: return VK_MENU;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Delete: return VK_DELETE;
    case Qt::Key_Menu: return VK_APPS;
    case Qt::Key_F1: return VK_F1;
    // Expand and collapse keys wherever they sit; while a search runs the
    // tree takes their characters as part of the search text.
    case Qt::Key_Asterisk: return VK_MULTIPLY;
    case Qt::Key_Plus: return VK_ADD;
    case Qt::Key_Minus: return VK_SUBTRACT;
    case Qt::Key_Slash: return VK_DIVIDE;
    default: break;
  }
  // Letters and digits share their codes with the tree's (A is 65).
  if ((QtKey >= Qt::Key_A && QtKey <= Qt::Key_Z) || (QtKey >= Qt::Key_0 && QtKey <= Qt::Key_9)) return uint16_t(QtKey);
  // Any other printable key (Latin-1 and beyond, not Qt's function keys).
  if (QtKey > Qt::Key_Space && QtKey < Qt::Key_Escape) return OtherCharacterKey;
  return 0;
}

TVellumStringTree::TVellumStringTree(QWidget* Parent)
    : QAbstractScrollArea(Parent), TVellumQtHost(static_cast<QAbstractScrollArea&>(*this)),
      TCustomVellumStringTree(static_cast<TVellumQtHost*>(this), true) {
  setFocusPolicy(Qt::StrongFocus);
  // Hot tracking, header hover and the splitter cursors need the mouse
  // without a button down.
  viewport()->setMouseTracking(true);
  setAttribute(Qt::WA_InputMethodEnabled, false);
  // The tree paints every pixel of its area itself, the background
  // included: nothing is erased before a paint.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  viewport()->setAttribute(Qt::WA_NoSystemBackground);
  viewport()->setAutoFillBackground(false);
  // The tree reports when a bar is needed (DoShowScrollBar).
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this,
          [this](int Action) { ScrollBarAction(sbVertical, Action); });
  connect(horizontalScrollBar(), &QAbstractSlider::actionTriggered, this,
          [this](int Action) { ScrollBarAction(sbHorizontal, Action); });
  connect(verticalScrollBar(), &QAbstractSlider::sliderReleased, this, [this] { ScrollBarReleased(sbVertical); });
  connect(horizontalScrollBar(), &QAbstractSlider::sliderReleased, this,
          [this] { ScrollBarReleased(sbHorizontal); });
  AdoptWidgetFont();
  // Drags between the program's trees run through the one shared manager.
  SetDragManager(&VellumDragManager());
  // The window exists with the widget: the style's pictures are in use
  // from the start when the options ask for them (option changes keep the
  // state in step afterwards).
  if (TreeOptions().PaintOptions().Contains(toThemeAware)) DoStateChange({tsUseThemes});
}

TVellumStringTree::~TVellumStringTree() {
  StopAllTimers();
  Relink(FImagesLink, nullptr, Images());
  Relink(FStateImagesLink, nullptr, StateImages());
  Relink(FHeaderImagesLink, nullptr, Header().Images());
  // The rest of the tree goes after this object's own parts: it must not
  // call back into a window that is half gone.
  disconnect(verticalScrollBar(), nullptr, this, nullptr);
  disconnect(horizontalScrollBar(), nullptr, this, nullptr);
  SetHost(nullptr);
}

QPainter* TVellumStringTree::PainterOf(TVellumCanvas* Canvas) {
  auto* Qt = dynamic_cast<TVellumQtCanvas*>(Canvas);
  return Qt ? &Qt->Painter() : nullptr;
}

void TVellumStringTree::DoShowScrollBar(int32_t Bar, bool Show) {
  TCustomVellumStringTree::DoShowScrollBar(Bar, Show);
  const Qt::ScrollBarPolicy Policy = Show ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
  if (Bar == sbVertical) setVerticalScrollBarPolicy(Policy);
  else setHorizontalScrollBarPolicy(Policy);
}

bool TVellumStringTree::event(QEvent* Event) {
  switch (Event->type()) {
    case QEvent::WindowDeactivate:
      // Only a top-level window sees ActivationChange; a tree inside one
      // learns of the deactivation from WindowDeactivate, which Qt hands
      // down to every visible child.  A drag, a rubber band or a pending
      // check ends with it.
      RunGuarded([&] { CancelMode(); });
      break;
    case QEvent::Show:
      // The first show is the window's creation: sizes the owner set in
      // 96-dpi pixels after making the tree are scaled to the window's
      // resolution, and rows are made at least as high as the text.
      // Later shows may be on another screen.
      RunGuarded([&] {
        if (!FWindowCreated) {
          FWindowCreated = true;
          WindowCreated();
        } else {
          ApplyResolution();
        }
      });
      break;
    case QEvent::ScreenChangeInternal:
      if (FWindowCreated) RunGuarded([&] { ApplyResolution(); });
      break;
    default:
      break;
  }
  return QAbstractScrollArea::event(Event);
}

void TVellumStringTree::CheckLostGrab() {
  // Qt sends no event when another widget grabs the mouse: the tree finds
  // out when the pointer comes back, and what was running ends without
  // effect instead of following a pointer whose button it never saw go up.
  if (MouseCaptured() && QWidget::mouseGrabber() != viewport()) {
    CaptureTaken();
    RunGuarded([&] { CancelMode(); });
  }
}

TVellumImageList* TVellumStringTree::AsTreeImages(TMultiResImageList* List) {
  return reinterpret_cast<TVellumImageList*>(List);
}

TMultiResImageList* TVellumStringTree::FromTreeImages(TVellumImageList* List) {
  return reinterpret_cast<TMultiResImageList*>(List);
}

void TVellumStringTree::Relink(TImageLink& Link, TMultiResImageList* List, TVellumImageList* Current) {
  // A list the tree already let go of (ComponentFreed) may be gone.
  if (Link.List && AsTreeImages(Link.List) == Current) Link.List->RemoveChangeLink(Link.Id);
  Link = {List, 0};
  if (List) Link.Id = List->AddChangeLink([this] { Invalidate(); });
}

void TVellumStringTree::SetImageList(TMultiResImageList* List) {
  Relink(FImagesLink, List, Images());
  SetImages(AsTreeImages(List));
}

void TVellumStringTree::SetStateImageList(TMultiResImageList* List) {
  Relink(FStateImagesLink, List, StateImages());
  SetStateImages(AsTreeImages(List));
}

void TVellumStringTree::SetHeaderImageList(TMultiResImageList* List) {
  Relink(FHeaderImagesLink, List, Header().Images());
  Header().SetImages(AsTreeImages(List));
}

TSize TVellumStringTree::ListImageSize(TVellumImageList* TreeImages) const {
  const TMultiResImageList* List = FromTreeImages(TreeImages);
  if (!List) return TCustomVellumStringTree::ListImageSize(TreeImages);
  const int32_t Ppi = FontPixelsPerInch();
  return {ScaleFrom96(List->BaseWidth(), Ppi), ScaleFrom96(List->BaseHeight(), Ppi)};
}

void TVellumStringTree::DrawListImage(TVellumCanvas& Canvas, TVellumImageList* TreeImages, int32_t Index, int32_t X,
                                      int32_t Y, int32_t Width, bool Disabled, bool Ghosted) {
  QPainter* Painter = PainterOf(&Canvas);
  TMultiResImageList* List = FromTreeImages(TreeImages);
  if (!Painter || !List) return;
  // Width is already at the font's pixels per inch: the list scales only
  // by the canvas's device pixels.
  List->Draw(*Painter, X, Y, Index, Width, 96, Canvas.PixelScale(),
             Disabled ? Meterix::Platform::deDisabled : Ghosted ? Meterix::Platform::deBlended
                                                                : Meterix::Platform::deNormal);
}

void TVellumStringTree::PaintCheckImage(TVellumCanvas& Canvas, const TVellumImageInfo& ImageInfo, bool Selected) {
  QPainter* Painter = PainterOf(&Canvas);
  if (Painter && ImageInfo.Index > 0) {
    switch (CheckImageKind()) {
      case ckLightCheck:
      case ckDarkCheck:
        if (TMultiResImageList* List = CheckImageList(CheckImageKind())) {
          List->Draw(*Painter, ImageInfo.XPos, ImageInfo.YPos, ImageInfo.Index, 16, FontPixelsPerInch(),
                     Canvas.PixelScale());
          return;
        }
        break;
      case ckSystem:
        // Radio buttons and check boxes, then the push-button pictures.
        if (TreeStates().Contains(tsUseThemes) && ImageInfo.Index <= 20) {
          PaintStyleIndicator(*Painter, ImageInfo, CheckImageWidth());
          return;
        }
        if (TreeStates().Contains(tsUseThemes) && ImageInfo.Index <= 24) {
          PaintStylePushButton(*Painter, ImageInfo, CheckImageWidth());
          return;
        }
        break;
      default:
        break;
    }
  }
  TCustomVellumStringTree::PaintCheckImage(Canvas, ImageInfo, Selected);
}

void TVellumStringTree::PaintStyleIndicator(QPainter& Painter, const TVellumImageInfo& ImageInfo, int32_t Size) {
  // The index names type, state and look: 1-8 radio buttons, 9-20 check
  // boxes (17-20 mixed); within each four, normal, hot, pressed, disabled.
  const int32_t A = ImageInfo.Index - 1;
  const bool Radio = A < 8, Mixed = A >= 16;
  const bool Checked = (A >= 4 && A < 8) || (A >= 12 && A < 16);
  const int32_t Look = A % 4;
  QStyleOptionButton Option;
  Option.initFrom(viewport());
  Option.rect = QRect(ImageInfo.XPos, ImageInfo.YPos, Size, Size);
  QStyle::State State = Mixed ? QStyle::State_NoChange : Checked ? QStyle::State_On : QStyle::State_Off;
  if (Look != 3) State |= QStyle::State_Enabled;
  if (Look == 1) State |= QStyle::State_MouseOver;
  if (Look == 2) State |= QStyle::State_Sunken;
  Option.state = State;
  Painter.save();
  Painter.setRenderHint(QPainter::Antialiasing, true);
  style()->drawPrimitive(Radio ? QStyle::PE_IndicatorRadioButton : QStyle::PE_IndicatorCheckBox, &Option, &Painter,
                         this);
  Painter.restore();
}

void TVellumStringTree::PaintStylePushButton(QPainter& Painter, const TVellumImageInfo& ImageInfo, int32_t Size) {
  // Pictures 21-24: a push button's panel, normal, hot, pressed and
  // disabled, one pixel larger than the box on every side.
  const int32_t Look = ImageInfo.Index - 21;
  QStyleOptionButton Option;
  Option.initFrom(viewport());
  Option.rect = QRect(ImageInfo.XPos - 1, ImageInfo.YPos - 1, Size + 2, Size + 2);
  QStyle::State State = Look == 2 ? QStyle::State_Sunken : QStyle::State_Raised;
  if (Look != 3) State |= QStyle::State_Enabled;
  if (Look == 1) State |= QStyle::State_MouseOver;
  Option.state = State;
  Painter.save();
  Painter.setRenderHint(QPainter::Antialiasing, true);
  style()->drawPrimitive(QStyle::PE_PanelButtonCommand, &Option, &Painter, this);
  Painter.restore();
}

bool TVellumStringTree::viewportEvent(QEvent* Event) {
  // The viewport's own background is never erased (see the constructor).
  switch (Event->type()) {
    case QEvent::Enter:
      RunGuarded([&] { MouseEnter(); });
      break;
    case QEvent::Leave:
      // The tooltip opens right under the pointer, and the window system
      // may report that as the pointer leaving the tree: while the pointer
      // still rests over the tree's own hint inside the viewport, nothing
      // has left (the hint window reports the real leave).
      if (!PointerOverOwnHint()) RunGuarded([&] { MouseLeave(); });
      break;
    case QEvent::ToolTip: {
      // The platform's hover delay has passed: the tree shows its hint
      // (or tooltip) itself, never Qt's tooltip.
      const QPoint P = static_cast<QHelpEvent*>(Event)->pos();
      RunGuarded([&] { HintRequest({P.x(), P.y()}); });
      Event->accept();
      return true;
    }
    case QEvent::Resize:
      // A scroll bar came or went: the area kept its size, so no resize
      // event of its own follows, but the columns that fill the client
      // width must follow the viewport.
      RunGuarded([&] {
        if (!TreeStates().Contains(tsSizing) && ClientHeight() > 0) Header().ClientResized();
      });
      break;
    case QEvent::UngrabMouse:
      // Someone else took the mouse (a popup, a drag): what was running
      // ends without effect.
      if (MouseCaptured()) {
        SetMouseCapture(false);
        RunGuarded([&] { CancelMode(); });
      }
      break;
    default:
      break;
  }
  return QAbstractScrollArea::viewportEvent(Event);
}

void TVellumStringTree::mousePressEvent(QMouseEvent* Event) {
  CheckLostGrab();
  TMouseButton Button;
  if (!ButtonOf(Event->button(), Button)) return QAbstractScrollArea::mousePressEvent(Event);
  // A click takes the focus first, so the tree sees it focused.
  if (focusPolicy() & Qt::ClickFocus && !hasFocus()) setFocus(Qt::MouseFocusReason);
  RunGuarded([&] { MouseDown(Button, ShiftStateOf(Event->modifiers(), Event->buttons()), ClientPoint(Event->position())); });
  Event->accept();
}

void TVellumStringTree::mouseReleaseEvent(QMouseEvent* Event) {
  CheckLostGrab();
  TMouseButton Button;
  if (!ButtonOf(Event->button(), Button)) return QAbstractScrollArea::mouseReleaseEvent(Event);
  RunGuarded([&] { MouseUp(Button, ShiftStateOf(Event->modifiers(), Event->buttons()), ClientPoint(Event->position())); });
  Event->accept();
}

void TVellumStringTree::mouseDoubleClickEvent(QMouseEvent* Event) {
  CheckLostGrab();
  TMouseButton Button;
  if (!ButtonOf(Event->button(), Button)) return QAbstractScrollArea::mouseDoubleClickEvent(Event);
  RunGuarded([&] {
    MouseDblClick(Button, ShiftStateOf(Event->modifiers(), Event->buttons()), ClientPoint(Event->position()));
  });
  Event->accept();
}

void TVellumStringTree::mouseMoveEvent(QMouseEvent* Event) {
  CheckLostGrab();
  RunGuarded([&] { MouseMove(ShiftStateOf(Event->modifiers(), Event->buttons()), ClientPoint(Event->position())); });
  Event->accept();
}

void TVellumStringTree::keyPressEvent(QKeyEvent* Event) {
  const uint16_t Code = KeyCodeOf(Event->key());
  const TShiftState Shift = ShiftStateOf(Event->modifiers(), QGuiApplication::mouseButtons());
  bool Used = false;
  RunGuarded([&] {
    if (Code != 0) Used = KeyDown(Code, Shift);
    // The text a key produced follows its key, as a character message
    // follows a key-down; the tree takes it only when the key asked for it.
    const QString Text = Event->text();
    if (!Text.isEmpty()) CharInput(Text.toStdString());
  });
  if (Used) Event->accept();
  else QAbstractScrollArea::keyPressEvent(Event);
}

void TVellumStringTree::keyReleaseEvent(QKeyEvent* Event) {
  // A held key repeats as press and release pairs: only the last release
  // is the key going up.
  if (Event->isAutoRepeat()) return Event->accept();
  const uint16_t Code = KeyCodeOf(Event->key());
  if (Code == 0) return QAbstractScrollArea::keyReleaseEvent(Event);
  RunGuarded([&] { KeyUp(Code, ShiftStateOf(Event->modifiers(), QGuiApplication::mouseButtons())); });
  Event->accept();
}

void TVellumStringTree::contextMenuEvent(QContextMenuEvent* Event) {
  // The tree opens its menu on the right button's release itself; the
  // menu key reaches it as a key.  What is left is a request from
  // elsewhere (accessibility, a program): at the point, or the focused
  // cell for a keyboard request.
  if (Event->reason() != QContextMenuEvent::Mouse) {
    const QPoint P = Event->reason() == QContextMenuEvent::Keyboard ? QPoint(-1, -1) : Event->pos();
    RunGuarded([&] { ContextMenu({P.x(), P.y()}); });
  }
  Event->accept();
}

bool TVellumStringTree::focusNextPrevChild(bool Next) {
  // Under WantTabs, Tab is the tree's key (it walks the columns).
  if (WantTabs()) return false;
  return QAbstractScrollArea::focusNextPrevChild(Next);
}

void TVellumStringTree::paintEvent(QPaintEvent* Event) {
  const QRect Update = Event->rect();
  if (Update.isEmpty()) return;
  const QSize Size = viewport()->size();
  const double Scale = devicePixelRatioF();
  if (!FCanvas || FCanvas->Width() != Size.width() || FCanvas->Height() != Size.height() ||
      FCanvas->PixelScale() != Scale)
    FCanvas = std::make_unique<TVellumQtCanvas>(Size.width(), Size.height(), Scale);
  RunGuarded([&] {
    FCanvas->ResetClip();
    PaintWindow(*FCanvas, {Update.left(), Update.top(), Update.left() + Update.width(), Update.top() + Update.height()});
  });
  Painted(Event->region());
  QPainter Painter(viewport());
  Painter.setCompositionMode(QPainter::CompositionMode_Source);
  // The picture has the viewport's origin; the paint event's region clips
  // the blit to what was asked for.
  Painter.drawImage(QPointF(0, 0), FCanvas->Image());
}

void TVellumStringTree::resizeEvent(QResizeEvent* Event) {
  QAbstractScrollArea::resizeEvent(Event);
  RunGuarded([&] {
    if (TreeStates().Contains(tsSizing)) return;
    DoStateChange({tsSizing});
    if (ClientHeight() > 0) Header().ClientResized();
    UpdateScrollBars(true);
    DoStateChange({}, {tsSizing});
  });
}

void TVellumStringTree::timerEvent(QTimerEvent* Event) {
  const uint32_t Id = TreeTimerOf(Event->timerId());
  if (Id == 0) {
    QAbstractScrollArea::timerEvent(Event);
    return;
  }
  RunGuarded([&] { TimerExpired(Id); });
}

void TVellumStringTree::focusInEvent(QFocusEvent* Event) {
  QAbstractScrollArea::focusInEvent(Event);
  // Selection colours follow the focus; a tree without a focused row
  // focuses its first.
  RunGuarded([&] { FocusIn(); });
}

void TVellumStringTree::focusOutEvent(QFocusEvent* Event) {
  QAbstractScrollArea::focusOutEvent(Event);
  RunGuarded([&] {
    // A popup taking the focus ends the gestures, as a lost capture does.
    if (Event->reason() == Qt::PopupFocusReason) CancelMode();
    FocusOut();
  });
}

void TVellumStringTree::AdoptWidgetFont() {
  const QFont F = font();
  TVellumFont Tree;
  Tree.Name = F.family().toStdString();
  Tree.Height = F.pixelSize() > 0 ? F.pixelSize() : int32_t(std::lround(F.pointSizeF() * logicalDpiY() / 72.0));
  Tree.Bold = F.bold();
  Tree.Italic = F.italic();
  SetFont(Tree);
}

void TVellumStringTree::changeEvent(QEvent* Event) {
  QAbstractScrollArea::changeEvent(Event);
  RunGuarded([&] {
    switch (Event->type()) {
      case QEvent::PaletteChange:
      case QEvent::StyleChange:
        // System colours resolve at drawing time: repainting shows the new ones.
        if (!IsLoading()) Invalidate();
        break;
      case QEvent::FontChange:
        if (!IsLoading()) AdoptWidgetFont();
        if (FWindowCreated) ApplyResolution();
        break;
      case QEvent::ActivationChange:
        if (!isActiveWindow()) CancelMode();
        break;
      case QEvent::EnabledChange:
        InvalidateFrame();
        Invalidate();
        break;
      case QEvent::LayoutDirectionChange:
        ReadingDirectionChanged();
        break;
      default:
        break;
    }
  });
}

void TVellumStringTree::wheelEvent(QWheelEvent* Event) {
  const QPoint Angle = Event->angleDelta();
  // A sideways wheel (or a desktop that turns Shift+wheel into one)
  // scrolls horizontally, as Shift with the wheel does.
  const bool Sideways = Angle.y() == 0 && Angle.x() != 0;
  TShiftState Shift = ShiftStateOf(Event->modifiers(), Event->buttons());
  if (Sideways) Shift.Include(ssShift);
  RunGuarded([&] { MouseWheel(Sideways ? Angle.x() : Angle.y(), Shift); });
  Event->accept();
}

void TVellumStringTree::scrollContentsBy(int, int) {
  // The tree moves its content itself (DoSetOffsetXY); a bar moved by any
  // other means than its actions still moves the tree along.
  if (SettingScrollBars()) return;
  RunGuarded([&] {
    const int X = horizontalScrollBar()->value();
    const int Y = verticalScrollBar()->value();
    // Either way the bar's value is how far the view has moved from the
    // reading start: a right-to-left bar has its minimum at the right.
    const int32_t NewX = -X;
    // The bar is where the hand put it: the view follows without a glide.
    if (NewX != OffsetX() || -Y != OffsetY()) DoSetOffsetXY({NewX, -Y});
  });
}

// The tree's scroll codes are those of a bar whose values grow to the
// right; a right-to-left Qt bar grows to the left (its minimum, the
// reading start, at the right).  So there a step "added" moves towards
// the left, which the tree calls a step left, and a thumb at value v is
// at the tree's track position range - page - v.
int64_t TVellumStringTree::TrackPosition(TVellumScrollBar Bar, int Value) {
  if (Bar == sbVertical || !UseRightToLeftAlignment()) return Value;
  return static_cast<int64_t>(RangeX()) - ClientWidth() - Value;
}

void TVellumStringTree::ScrollBarAction(TVellumScrollBar Bar, int Action) {
  QScrollBar* ScrollBar = Bar == sbVertical ? verticalScrollBar() : horizontalScrollBar();
  const bool Reversed = Bar == sbHorizontal && UseRightToLeftAlignment();
  TVellumScrollCode Code;
  switch (Action) {
    case QAbstractSlider::SliderSingleStepAdd: Code = Reversed ? scLineUp : scLineDown; break;
    case QAbstractSlider::SliderSingleStepSub: Code = Reversed ? scLineDown : scLineUp; break;
    case QAbstractSlider::SliderPageStepAdd: Code = Reversed ? scPageUp : scPageDown; break;
    case QAbstractSlider::SliderPageStepSub: Code = Reversed ? scPageDown : scPageUp; break;
    case QAbstractSlider::SliderToMinimum: Code = scTop; break;
    case QAbstractSlider::SliderToMaximum: Code = scBottom; break;
    case QAbstractSlider::SliderMove: Code = scThumbTrack; break;
    default: return;
  }
  RunGuarded([&] { HandleScrollBarCode(Bar, Code, TrackPosition(Bar, ScrollBar->sliderPosition())); });
  // The bar applies its own step after this signal: it must land where
  // the tree went, not one more step along.
  ScrollBar->setSliderPosition(Bar == sbVertical ? -OffsetY() : -OffsetX());
}

void TVellumStringTree::ScrollBarReleased(TVellumScrollBar Bar) {
  QScrollBar* ScrollBar = Bar == sbVertical ? verticalScrollBar() : horizontalScrollBar();
  RunGuarded([&] {
    HandleScrollBarCode(Bar, scThumbPosition, TrackPosition(Bar, ScrollBar->sliderPosition()));
    HandleScrollBarCode(Bar, scEndScroll);
  });
}

}  // namespace Vellum
