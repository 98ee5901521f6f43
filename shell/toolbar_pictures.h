// The graph window's toolbar pictures, drawn in the ink that reads on the
// ground each button really shows.  The pictures are SVG documents drawn in
// currentColor; each state of a button (plain or checked, enabled or not)
// gets its own ink: the palette's text colour where it stands out at 4.5:1
// on that state's ground, else black or white (readable_ink.h).  The ground
// is what the toolbar's style paints for that state over the toolbar's own
// colour, so a user's window colour, the light style and the dark one are
// all met.
//
// GUI thread only.
#pragma once

#include <QIcon>
#include <QPalette>
#include <string_view>

class QToolBar;

namespace Meterix {

// Document drawn for a button of Bar, 16 x 16 logical pixels at Ratio, for
// the plain and checked states, each enabled, under the pointer and
// disabled.  Palette is the one the bar takes: its window's, which reaches
// the bar only after the window has heard of a change.
QIcon ToolbarPicture(std::string_view Document, const QToolBar& Bar, const QPalette& Palette, qreal Ratio);

}  // namespace Meterix
