// Fuzz target: the tree's text helpers on arbitrary bytes, which is what
// process names and paths can be.  The first three bytes choose the flags
// and the widths, the rest is the text.  A shortened text must fit, end on
// a code point and be the longest prefix that does; a wrapped text must hold
// the original's bytes in order, break only on code points, and fill each
// line as far as it can; a sorted handle array must be ordered and keep its
// handles.  Anything else is a finding.
//
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/locale_info.h"
#include "vellum/core/vellum_text_utils.h"

using namespace Vellum;
using Meterix::Platform::DecodeUtf8Lenient;
using Meterix::Platform::EncodeUtf8;

namespace {

constexpr int LineHeight = 16;

// Code points of different widths, all positive, so that a longer prefix
// is never narrower (what the helpers may assume of a font).
class TVariedAdvance : public TTextMeasurer {
 public:
  TSize TextExtent(std::string_view Text) const override {
    int64_t Width = 0;
    for (const char32_t C : DecodeUtf8Lenient(Text)) Width += 1 + int64_t(C % 11);
    return {int(std::min<int64_t>(Width, INT32_MAX)), LineHeight};
  }
};

void Require(bool Condition) {
  if (!Condition) std::abort();
}

// Where the decoder's code points start and end in S, found by matching
// each decoded code point's encoding against the bytes (a U+FFFD that does
// not match stands for one bad byte).  Short texts are also checked the slow
// way at every position: a cut at K is clean when decoding both halves gives
// the code points of the whole, which no cut inside a sequence does.
class TBoundaries {
 public:
  explicit TBoundaries(std::string_view S) : At(S.size() + 1, false) {
    size_t Pos = 0;
    for (const char32_t C : DecodeUtf8Lenient(S)) {
      At[Pos] = true;
      const std::string Encoded = EncodeUtf8(std::u32string_view(&C, 1));
      if (S.compare(Pos, Encoded.size(), Encoded) == 0) {
        Pos += Encoded.size();
      } else {
        Require(C == 0xFFFD);
        ++Pos;
      }
    }
    Require(Pos == S.size());
    At[Pos] = true;
    if (S.size() > 256) return;
    const std::u32string Whole = DecodeUtf8Lenient(S);
    for (size_t K = 0; K <= S.size(); ++K)
      Require(At[K] == (DecodeUtf8Lenient(S.substr(0, K)) + DecodeUtf8Lenient(S.substr(K)) == Whole));
  }
  bool Is(size_t Pos) const { return Pos < At.size() && At[Pos]; }
  // The end of the code point that starts at Pos.
  size_t Next(size_t Pos) const {
    while (++Pos < At.size())
      if (At[Pos]) return Pos;
    std::abort();
  }
  // The start of the code point that ends at Pos.
  size_t Previous(size_t Pos) const {
    while (Pos-- > 0)
      if (At[Pos]) return Pos;
    std::abort();
  }

 private:
  std::vector<bool> At;
};

int64_t MeasuredWidth(const TTextMeasurer& Canvas, std::string_view Text, const TRect& Bounds,
                      TDrawTextFlags Flags) {
  TRect R = Bounds;
  MeasureText(Canvas, Text, R, Flags);
  Require(R.Left == Bounds.Left && R.Top == Bounds.Top && R.Right >= R.Left);
  // At least one line, whole lines only.
  Require(R.Height() >= LineHeight && R.Height() % LineHeight == 0);
  return R.Width();
}

void CheckShorten(const TTextMeasurer& Canvas, std::string_view S, int Width, int EllipsisWidth) {
  const TBoundaries Cuts(S);
  const std::string Result = ShortenString(Canvas, S, Width, EllipsisWidth);
  const int64_t Ellipsis = EllipsisWidth > 0 ? EllipsisWidth : Canvas.TextExtent("...").Width;
  if (S.empty() || Width <= 0 || Ellipsis >= Width) {
    Require(Result.empty());
    return;
  }
  Require(Result.size() >= 3 && Result.compare(Result.size() - 3, 3, "...") == 0);
  const std::string_view Kept = std::string_view(Result).substr(0, Result.size() - 3);
  Require(S.substr(0, Kept.size()) == Kept);
  Require(Cuts.Is(Kept.size()));
  const size_t KeptPoints = DecodeUtf8Lenient(Kept).size();
  const size_t AllPoints = DecodeUtf8Lenient(S).size();
  Require(KeptPoints < AllPoints);
  Require(Ellipsis + Canvas.TextExtent(Kept).Width <= Width);
  // One character more would not fit, unless that would be the whole text.
  if (KeptPoints + 1 < AllPoints)
    Require(Ellipsis + Canvas.TextExtent(S.substr(0, Cuts.Next(Kept.size()))).Width > Width);
}

std::vector<std::string_view> SplitLines(std::string_view Result) {
  std::vector<std::string_view> Lines;
  size_t Start = 0;
  while (true) {
    const size_t Stop = Result.find("\r\n", Start);
    if (Stop == std::string_view::npos) {
      Lines.push_back(Result.substr(Start));
      return Lines;
    }
    Lines.push_back(Result.substr(Start, Stop - Start));
    Start = Stop + 2;
  }
}

// S holds no CR LF of its own, so every CR LF of the result is a break.
void CheckWrap(const TTextMeasurer& Canvas, std::string_view S, const TRect& Bounds, bool RightToLeft,
               TDrawTextFlags Flags) {
  const std::string Result = WrapString(Canvas, S, Bounds, RightToLeft, Flags);
  const TBoundaries Cuts(S);
  const int64_t Room = Bounds.Width();
  const auto Fits = [&](std::string_view Text) { return MeasuredWidth(Canvas, Text, Bounds, Flags) <= Room; };

  // The lines in text order: right to left makes the end of the text first.
  std::vector<std::string_view> Ordered = SplitLines(Result);
  if (RightToLeft) std::reverse(Ordered.begin(), Ordered.end());
  // Each line's place in S, in text order.
  std::vector<size_t> Starts;
  size_t At = 0;
  for (size_t I = 0; I < Ordered.size(); ++I) {
    const std::string_view Line = Ordered[I];
    Require(S.compare(At, Line.size(), Line) == 0 && At + Line.size() <= S.size());
    Starts.push_back(At);
    Require(Cuts.Is(At) && Cuts.Is(At + Line.size()));
    // A line wider than the room is one character or none, placed because
    // every line takes at least that.
    if (!Fits(Line)) Require(DecodeUtf8Lenient(Line).size() <= 1);
    At += Line.size();
    if (I + 1 < Ordered.size() && At < S.size() && S[At] == ' ') ++At;  // a break in place of a space
  }
  Require(At == S.size());

  // Greedy: no line could have taken more from the side its words came from.
  for (size_t I = 0; I + 1 < Ordered.size(); ++I) {
    if (!RightToLeft) {
      const size_t Begin = Starts[I];
      const size_t End = Begin + Ordered[I].size();
      const size_t Next = Starts[I + 1];
      if (Next == End) {
        // A cut word: one character more did not fit.
        Require(!Fits(S.substr(Begin, Cuts.Next(End) - Begin)));
      } else {
        // A break at a space: the line with the next word did not fit.
        size_t WordEnd = S.find(' ', Next);
        if (WordEnd == std::string_view::npos) WordEnd = S.size();
        Require(!Fits(S.substr(Begin, WordEnd - Begin)));
      }
    } else {
      const size_t Begin = Starts[I + 1];
      const size_t End = Begin + Ordered[I + 1].size();
      const size_t Previous = Starts[I] + Ordered[I].size();
      if (Previous == Begin) {
        Require(!Fits(S.substr(Cuts.Previous(Begin), End - Cuts.Previous(Begin))));
      } else {
        const size_t Space = Begin - 1;  // the one the break replaced
        const size_t Before = Space == 0 ? std::string_view::npos : S.rfind(' ', Space - 1);
        const size_t WordBegin = Before == std::string_view::npos ? 0 : Before + 1;
        Require(!Fits(S.substr(WordBegin, End - WordBegin)));
      }
    }
  }
}

void CheckSort(const uint8_t* Data, size_t Size) {
  static char Blocks[256];
  std::vector<char*> Nodes;
  for (size_t I = 0; I < Size; ++I) Nodes.push_back(&Blocks[Data[I]]);
  std::vector<char*> Expected = Nodes;
  std::sort(Expected.begin(), Expected.end(), std::less<char*>());
  QuickSortNodes(Nodes.data(), 0, int(Nodes.size()) - 1);
  Require(Nodes == Expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 3) return 0;
  const uint8_t Mode = Data[0];
  const bool RightToLeft = Mode & 1;
  TDrawTextFlags Flags = 0;
  if (Mode & 2) Flags |= dtSingleLine;
  if (Mode & 4) Flags |= dtWordBreak;
  const int Scale = Mode & 8 ? 16 : 1;
  const int Width = int(int8_t(Data[1])) * Scale;
  const int EllipsisWidth = int(int8_t(Data[2]));
  std::string Text(reinterpret_cast<const char*>(Data + 3), Size - 3);

  const TVariedAdvance Canvas;
  CheckShorten(Canvas, Text, Width, EllipsisWidth);

  // A CR LF in the text would read as a break of the result.
  for (size_t I = Text.find("\r\n"); I != std::string::npos; I = Text.find("\r\n", I)) Text[I + 1] = 'n';
  const TRect Bounds{-3, 5, -3 + Width, 40};
  CheckWrap(Canvas, Text, Bounds, RightToLeft, Flags);
  CheckWrap(Canvas, Text, OrderRect(Bounds), !RightToLeft, Flags);

  CheckSort(Data + 3, Size - 3);
  return 0;
}
