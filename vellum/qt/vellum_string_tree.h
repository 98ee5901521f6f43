// TVellumStringTree: the tree control every list window places.  It is a
// Qt scroll area and a string tree at once: the area's viewport is the
// tree's client area (the header its top strip), the area answers the
// tree's window calls (TVellumQtHost), and Qt's events reach the tree as
// the window messages it was written for - paint, size, scroll bars,
// wheel, timers, focus, enabling, palette, font and reading direction.
//
// Rows are painted through the Qt canvas: each row into a row image at the
// screen's device pixel ratio, then onto one picture of the viewport,
// which goes to the screen in one blit.  Owner-draw handlers receive that
// canvas; PainterOf gives its QPainter.
//
// Keyboard and mouse input arrive as the tree's own calls: mouse events
// from the viewport (which is what Qt delivers them to, and what grabs the
// mouse), keys as the tree's virtual-key codes with their text, the
// tooltip event as the hint request, and a lost grab, a deactivated window
// or a popup taking the focus as the end of every pending gesture.
// Windows that need more derive from this class and override the tree's
// Do... dispatchers, which all stay virtual.
#pragma once

#include <QAbstractScrollArea>
#include <memory>

#include "platform/ui/multi_res_image_list.h"
#include "vellum/core/vellum_string_tree.h"
#include "vellum/qt/vellum_qt_canvas.h"
#include "vellum/qt/vellum_qt_host.h"

namespace Vellum {

class TVellumStringTree : public QAbstractScrollArea, public TVellumQtHost, public TCustomVellumStringTree {
  Q_OBJECT

 public:
  explicit TVellumStringTree(QWidget* Parent = nullptr);
  ~TVellumStringTree() override;

  // The painter of a canvas the tree hands to an owner-draw handler; null
  // for a canvas that is not the Qt canvas.
  static QPainter* PainterOf(TVellumCanvas* Canvas);
  // Qt's modifier keys and buttons as the tree's shift state.
  static TShiftState ShiftStateOf(Qt::KeyboardModifiers Modifiers, Qt::MouseButtons Buttons);
  // A Qt key as the tree's key code (vellum_keys.h); 0 for a key the tree
  // has no code for.  The * + - / keys, on the keypad and on the main
  // keyboard alike, are the expand and collapse keys.
  static uint16_t KeyCodeOf(int QtKey);

  // The window's answers, not the tree's own helpers of the same names.
  using TVellumQtHost::FontPixelsPerInch;
  using TVellumQtHost::StopTimer;

  // Both switch the scroll area's bars on and off with the tree's idea of
  // whether a bar is needed.
  void DoShowScrollBar(int32_t Bar, bool Show) override;

  // The image lists of the widget are multi-resolution lists; the tree
  // keeps them as opaque pointers (also those an OnGetImageIndexEx
  // handler names), and these convert both ways.
  static TVellumImageList* AsTreeImages(Meterix::Platform::TMultiResImageList* List);
  static Meterix::Platform::TMultiResImageList* FromTreeImages(TVellumImageList* List);
  // The normal and the state images, borrowed: a change of a list repaints
  // the tree.  An owner that frees a list first sets another or none (or
  // calls ComponentFreed).
  void SetImageList(Meterix::Platform::TMultiResImageList* List);
  void SetStateImageList(Meterix::Platform::TMultiResImageList* List);
  Meterix::Platform::TMultiResImageList* ImageList() const { return FromTreeImages(Images()); }
  Meterix::Platform::TMultiResImageList* StateImageList() const { return FromTreeImages(StateImages()); }
  // The header's images (a column's ImageIndex with hoShowImages), borrowed
  // the same way: a change of the list repaints the tree.
  void SetHeaderImageList(Meterix::Platform::TMultiResImageList* List);
  Meterix::Platform::TMultiResImageList* HeaderImageList() const { return FromTreeImages(Header().Images()); }
  // A list's base size at the font's pixels per inch.
  TSize ListImageSize(TVellumImageList* List) const override;

  // Check boxes: the shared check artwork for the light and dark kinds,
  // the style's indicators for the system kind while the tree is theme
  // aware (and its push-button panels for pictures 21-24), the core's flat
  // box otherwise.
  void PaintCheckImage(TVellumCanvas& Canvas, const TVellumImageInfo& ImageInfo, bool Selected) override;
  void DrawListImage(TVellumCanvas& Canvas, TVellumImageList* TreeImages, int32_t Index, int32_t X, int32_t Y,
                     int32_t Width, bool Disabled, bool Ghosted) override;

 protected:
  QFont HintFont() const override;
  bool event(QEvent* Event) override;
  void HintPointerLeft() override;
  void PaintDrawnHint(TVellumCanvas& Canvas) override;
  // The window settings a copied tree takes over: reading direction,
  // border, enabled state, focus by Tab, size limits, visibility.
  void AssignWindow(const TBaseVellumTree& Source) override;
  bool viewportEvent(QEvent* Event) override;
  void paintEvent(QPaintEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  void timerEvent(QTimerEvent* Event) override;
  void focusInEvent(QFocusEvent* Event) override;
  void focusOutEvent(QFocusEvent* Event) override;
  void changeEvent(QEvent* Event) override;
  void wheelEvent(QWheelEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void mouseDoubleClickEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void keyReleaseEvent(QKeyEvent* Event) override;
  void contextMenuEvent(QContextMenuEvent* Event) override;
  bool focusNextPrevChild(bool Next) override;
  void scrollContentsBy(int DeltaX, int DeltaY) override;

 private:
  void ScrollBarAction(TVellumScrollBar Bar, int Action);
  void ScrollBarReleased(TVellumScrollBar Bar);
  // A Qt bar's value as the tree's track position (mirrored right to left).
  int64_t TrackPosition(TVellumScrollBar Bar, int Value);
  void AdoptWidgetFont();
  // Ends the running gesture when the tree believes it holds the mouse but
  // another widget took it.
  void CheckLostGrab();
  // The pointer rests over this tree's shown hint, inside the viewport.
  bool PointerOverOwnHint() const;

  struct TImageLink {
    Meterix::Platform::TMultiResImageList* List = nullptr;
    int Id = 0;
  };
  // Replaces the list Link watches; Current is what the tree holds now.
  void Relink(TImageLink& Link, Meterix::Platform::TMultiResImageList* List, TVellumImageList* Current);
  void PaintStyleIndicator(QPainter& Painter, const TVellumImageInfo& ImageInfo, int32_t Size);
  void PaintStylePushButton(QPainter& Painter, const TVellumImageInfo& ImageInfo, int32_t Size);

  // The viewport's picture, kept between paints (same size and ratio).
  std::unique_ptr<TVellumQtCanvas> FCanvas;
  TImageLink FImagesLink, FStateImagesLink, FHeaderImagesLink;
  // Shown at least once: the tree's window creation has run.
  bool FWindowCreated = false;
};

}  // namespace Vellum
