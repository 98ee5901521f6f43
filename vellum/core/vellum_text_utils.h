// Text helpers the tree's cell and header painting stand on: shorten a text
// to a pixel width with "...", wrap a caption into lines that fit a width,
// measure the rectangle a text needs, put a rectangle's corners in order,
// and keep an array of node handles ordered by address.
//
// Texts are UTF-8, and many of them are not ours: process names and paths
// arrive from the system as raw bytes.  Every length and cut point counts
// code points as the platform's lenient decoder sees them, so a byte that
// starts no valid sequence is one character of its own, and no cut ever
// falls inside a sequence.  Results are slices of the caller's bytes plus
// "..." or line breaks; nothing is re-encoded, so a shortened text is a true
// prefix of the original and a wrapped one holds all of its bytes.
//
// These routines do not know how text is drawn.  They ask a TTextMeasurer
// for the extent of one line; the tree's host gives it the window system's
// font metrics, tests give it a fixed advance per code point.  The routines
// assume what every real font gives: a longer prefix of a line is never
// narrower than a shorter one.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "vellum/core/vellum_geometry.h"

namespace Vellum {

class TTextMeasurer {
 public:
  virtual ~TTextMeasurer() = default;
  // Width and height in pixels of Text drawn as a single line in the current
  // font, line breaks included as whatever the font draws for them.  Text
  // may hold invalid UTF-8.
  virtual TSize TextExtent(std::string_view Text) const = 0;
};

// Text drawing flags that change what a text measures.  Prefix characters
// ("&") are never processed: the tree draws every text as it is.
using TDrawTextFlags = uint32_t;
// Break lines between words to fit the rectangle's width.
constexpr TDrawTextFlags dtWordBreak = 0x10;
// One line: CR and LF do not break it.
constexpr TDrawTextFlags dtSingleLine = 0x20;

// The longest prefix of S that fits in Width pixels together with the
// ellipsis, followed by "..."; "" when S is empty, Width is not positive or
// the ellipsis alone needs Width or more.  EllipsisWidth is the width of
// "..." when the caller knows it; 0 or less has it measured.  The result is
// always shorter than S by at least one character: callers call this only
// for a text that does not fit whole.
std::string ShortenString(const TTextMeasurer& Canvas, std::string_view S, int Width, int EllipsisWidth = 0);

// S broken into lines joined by "\r\n", each fitting the width of Bounds as
// MeasureText with DrawFormat measures it.  Lines break at spaces (the space
// a break replaces is dropped); a word too wide for a line of its own is cut
// between characters, keeping at least one character per line.  Consecutive
// spaces are empty words and are kept.  Left to right, words are taken from
// the start of S and a cut word keeps its first characters on the line; right
// to left, words are taken from the end of S, a cut word keeps its last
// characters, and so the first line holds the end of the text.  Within a
// line the words keep the order they have in S.
std::string WrapString(const TTextMeasurer& Canvas, std::string_view S, const TRect& Bounds, bool RightToLeft,
                       TDrawTextFlags DrawFormat);

// Sets R to the size S needs, keeping its top-left corner.  Without
// dtSingleLine, CR LF, CR and LF each end a line; with dtWordBreak every
// word of a line (split at spaces) takes a line of its own, since the text
// is measured against a rectangle one pixel wide.  The width is that of the
// widest line, the height the sum of the lines' heights.
void MeasureText(const TTextMeasurer& Canvas, std::string_view S, TRect& R, TDrawTextFlags DrawFormat);

// R with Left <= Right and Top <= Bottom.
TRect OrderRect(const TRect& R);

// Sorts Nodes[L..R] (both inclusive) by handle value, ascending, so that the
// selection can be searched by address.  Partitions around the middle
// element and recurses only into the smaller part, looping over the larger,
// so the stack stays shallow whatever the input.  L >= R does nothing.
template <class TNode>
void QuickSortNodes(TNode** Nodes, int L, int R) {
  // std::less is a total order on pointers where < between handles of
  // different blocks is not.
  const std::less<TNode*> Less;
  while (L < R) {
    int I = L;
    int J = R;
    TNode* const Pivot = Nodes[L + (R - L) / 2];
    while (I <= J) {
      while (Less(Nodes[I], Pivot)) ++I;
      while (Less(Pivot, Nodes[J])) --J;
      if (I <= J) {
        std::swap(Nodes[I], Nodes[J]);
        ++I;
        --J;
      }
    }
    // Nodes[L..J] <= Pivot <= Nodes[I..R].
    if (J - L < R - I) {
      QuickSortNodes(Nodes, L, J);
      L = I;
    } else {
      QuickSortNodes(Nodes, I, R);
      R = J;
    }
  }
}

}  // namespace Vellum
