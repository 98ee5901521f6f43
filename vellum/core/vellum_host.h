// The window a tree lives in, seen from the tree.  The tree core knows no
// window system: the widget that shows it implements this seam, and a tree
// without a host behaves as a tree whose window does not exist yet (nothing
// is painted, no timer runs, scroll bars are not reported).
//
// Timers are identified by the tree's own ids; a host keeps at most one
// running timer per id (starting an id again restarts it with the new
// interval) and delivers an expiry by calling the tree's TimerExpired with
// the id, on the thread that runs the tree.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "vellum/core/vellum_geometry.h"
#include "vellum/core/vellum_shift_state.h"

namespace Vellum {

struct TVellumPopupMenu;  // a menu of the window system, opaque to the core
enum TMouseButton : uint8_t;  // vellum_header_events.h

// Timer ids of a tree.
enum TVellumTimerId : uint32_t {
  ExpandTimer = 1,           // expand the node under a drag
  ScrollTimer = 4,           // scroll while the mouse is near an edge
  ChangeTimer = 5,           // deferred OnChange
  StructureChangeTimer = 6,  // deferred OnStructureChange
  SearchTimer = 7,           // end of an incremental search
};

enum TVellumScrollBar : uint8_t { sbHorizontal, sbVertical };

struct TVellumScrollInfo {
  int64_t Min = 0;
  int64_t Max = 0;  // the whole scrollable extent in pixels
  int64_t Page = 0;
  int64_t Position = 0;
  friend bool operator==(const TVellumScrollInfo&, const TVellumScrollInfo&) = default;
};

// Mouse cursors a tree asks for; negative ids are the shapes every window
// system has, positive ones are the application's own.
using TCursor = int32_t;
constexpr TCursor crDefault = 0;
constexpr TCursor crVSplit = -12;  // a row's height is being dragged
constexpr TCursor crHSplit = -14;  // a column's width is being dragged

struct TVellumFont {
  std::string Name;
  int32_t Height = 0;  // pixels
  bool Bold = false;
  bool Italic = false;
};

class TVellumHost {
 public:
  virtual ~TVellumHost() = default;

  virtual bool WindowExists() const = 0;
  virtual TSize ClientSize() const = 0;
  virtual bool Focused() const = 0;

  virtual void InvalidateRect(const TRect& R) = 0;
  virtual void InvalidateAll() = 0;
  // Redraws the non-client frame only (border colour, theme change).
  virtual void InvalidateFrame() = 0;
  virtual void UpdateNow() = 0;
  // Off while an update bracket is open, so the window shows no half-built
  // state.
  virtual void SetRedraw(bool On) = 0;
  // Settings that only take effect on a new window (scroll-bar style,
  // repaint on resize).
  virtual void RecreateWindow() = 0;

  virtual void SetScrollInfo(TVellumScrollBar Bar, const TVellumScrollInfo& Info) = 0;

  virtual void StartTimer(TVellumTimerId Id, uint32_t IntervalMs) = 0;
  virtual void StopTimer(TVellumTimerId Id) = 0;

  virtual int32_t FontPixelsPerInch() const = 0;
  virtual double CanvasScale() const = 0;
  virtual TSize TextExtent(std::string_view Utf8, const TVellumFont& Font) const = 0;

  // --- input -------------------------------------------------------------------
  // While captured, every mouse event reaches the tree, also outside its
  // window, until the capture is released.
  virtual void SetMouseCapture(bool On) = 0;
  virtual void SetCursor(TCursor Cursor) = 0;
  // The mouse buttons physically held now (ssLeft, ssRight, ssMiddle), which
  // may differ from what the tree last heard when an event was lost.
  virtual TShiftState PhysicalMouseButtons() const = 0;
  // The mouse position in client coordinates, also outside the window.
  virtual TPoint CursorPosition() const = 0;
  // Pixels the mouse must move with a button down before a drag or a
  // rubber band starts.
  virtual int32_t DragThreshold() const = 0;
  // Delivers a release of Button at a client point to the tree as the
  // window system would deliver a real one (the end of a drag, whose real
  // release the drag manager took).  A window that cannot answers false
  // and the tree takes the release itself.
  virtual bool SendMouseUp(TMouseButton Button, TPoint ClientPoint) {
    (void)Button;
    (void)ClientPoint;
    return false;
  }
  // Lines one wheel notch scrolls; 0 or negative means a page per notch.
  virtual int32_t WheelScrollLines() const = 0;
  // An incremental search found nothing.
  virtual void Beep() = 0;
  // Shows a menu handle the application gave the tree at a client point.
  virtual void PopupMenu(TVellumPopupMenu* Menu, TPoint ClientPoint) = 0;
  // The hint window: Text over R (client coordinates), and away again.
  virtual void ShowHintWindow(const TRect& R, const std::string& Text) = 0;
  // An owner-drawn hint window over R: its content is painted by the
  // tree's PaintHint.  A window that cannot show one answers false, and no
  // hint shows.
  virtual bool ShowDrawnHintWindow(const TRect& R) {
    (void)R;
    return false;
  }
  virtual void HideHintWindow() = 0;

  // --- scrolling and direction --------------------------------------------------
  // Moves what the window shows in Area by (DeltaX, DeltaY) and schedules
  // the strips this uncovers for painting.  A window that cannot move its
  // content answers false, and the tree repaints the whole area instead.
  virtual bool ScrollClientArea(int32_t DeltaX, int32_t DeltaY, const TRect& Area) {
    (void)DeltaX;
    (void)DeltaY;
    (void)Area;
    return false;
  }
  // The window reads right to left: rows, lines and columns are mirrored.
  virtual bool RightToLeft() const { return false; }
  // The window takes input: a disabled one draws check boxes and images
  // disabled.
  virtual bool Enabled() const { return true; }
};

}  // namespace Vellum
