// Where a small window opened from the notification area goes: against the
// edge of the desktop panel, centred on the pointer along the panel.
//
// The desktop tells no program where its panels are, but every panel that
// keeps windows off part of the screen reserves that part through its
// struts, and the window manager publishes what is left as the work area
// (_NET_WORKAREA, which Qt reports as a screen's available geometry).  The
// bands between the screen and its work area are therefore the panels.
// A screen without such a band (no panel, an auto-hiding one, a session
// without a window manager) gets the popup's top-left corner at the
// pointer, kept inside the work area.
//
// Rectangles here are QRects, but right and bottom are read as the first
// column and row outside them (x() + width()), the way the placement rules
// are written.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace Meterix {

enum class TPanelEdge { None, Left, Top, Right, Bottom };

struct TPanel {
  TPanelEdge Edge = TPanelEdge::None;
  QRect Rect;
};

// The panel band of Screen nearest the pointer; Edge None when the work
// area covers the whole screen.
TPanel FindPanel(const QRect& Screen, const QRect& WorkArea, const QPoint& Pointer);

// A panel known by its rectangle (the panel list's TaskMonitor panel): its
// edge is the side of Screen it lies against, judged by its long side and
// which half of the screen holds its centre.  Edge None for an empty
// rectangle.
TPanel PanelAt(const QRect& Panel, const QRect& Screen);

// The top-left corner of a window of Size opened from the panel at the
// pointer; without a panel, the pointer kept inside WorkArea.
QPoint PopupPosition(const TPanel& Panel, const QPoint& Pointer, const QSize& Size, const QRect& WorkArea);

}  // namespace Meterix
