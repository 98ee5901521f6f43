// The tree's text helpers against a measurer with a fixed advance per code
// point, so that every expected cut can be worked out by hand: ten pixels a
// character, "..." thirty.  Texts from outside (bad bytes, cut-off
// sequences, a real U+FFFD) sit beside multi-byte and emoji texts, because a
// helper that counts bytes gets exactly those wrong.
#include "vellum/core/vellum_text_utils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/os/locale_info.h"

namespace Vellum {
namespace {

constexpr int Advance = 10;
constexpr int LineHeight = 16;

class TFixedAdvance : public TTextMeasurer {
 public:
  TSize TextExtent(std::string_view Text) const override {
    const int Points = int(Meterix::Platform::DecodeUtf8Lenient(Text).size());
    ++Calls;
    Measured += Points;
    return {Points * Advance, LineHeight};
  }
  // What the helpers cost a real font: calls and code points measured.
  mutable int Calls = 0;
  mutable int64_t Measured = 0;
};

struct TShortenCase {
  const char* Name;
  std::string Text;
  int Width;
  int EllipsisWidth;
  std::string Expected;
};

TEST(ShortenString, KeepsTheLongestPrefixThatFitsWithTheEllipsis) {
  const TShortenCase Cases[] = {
      {"three letters and the ellipsis", "abcdef", 60, 0, "abc..."},
      {"one pixel short of three letters", "abcdef", 59, 0, "ab..."},
      {"room for the ellipsis alone", "abcdef", 35, 0, "..."},
      {"exactly the ellipsis is not enough", "abcdef", 30, 0, ""},
      {"less room than the ellipsis", "abcdef", 20, 0, ""},
      {"no room", "abcdef", 0, 0, ""},
      {"negative room", "abcdef", -5, 0, ""},
      {"empty text", "", 100, 0, ""},
      // Callers call it only for texts that do not fit, so it never keeps
      // the whole text.
      {"always shortens", "abcdef", 1000, 0, "abcde..."},
      {"single character", "a", 1000, 0, "..."},
      {"the caller's ellipsis width is used", "abcdef", 35, 5, "abc..."},
      {"a negative ellipsis width is measured", "abcdef", 60, -7, "abc..."},
      {"caller's ellipsis as wide as the room", "abcdef", 40, 40, ""},
      {"two-byte characters", "äöüßéè", 60, 0, "äöü..."},
      {"three-byte characters", "€日本語字", 50, 0, "€日..."},
      {"emoji", "😀😁😂😃", 50, 0, "😀😁..."},
      {"emoji with a joiner counts each code point", "👩\u200D💻xyz", 50, 0, "👩\u200D..."},
      {"bad bytes are a character each", "ab\xff\xfe" "cd", 60, 0, "ab\xff..."},
      {"a cut-off sequence is a character per byte", "x\xE2\x82yz", 50, 0, "x\xE2..."},
      {"a cut-off sequence kept whole", "x\xE2\x82yz", 60, 0, "x\xE2\x82..."},
      {"a real U+FFFD is one character", "\xEF\xBF\xBD\xEF\xBF\xBDzz", 50, 0, "\xEF\xBF\xBD\xEF\xBF\xBD..."},
      {"an overlong form is two bad bytes", "\xC0\x80" "ab", 50, 0, "\xC0\x80..."},
      {"a surrogate's bytes are bad bytes", "\xED\xA0\x80" "a", 50, 0, "\xED\xA0..."},
  };
  for (const auto& C : Cases) {
    TFixedAdvance Canvas;
    EXPECT_EQ(ShortenString(Canvas, C.Text, C.Width, C.EllipsisWidth), C.Expected) << C.Name;
  }
}

// Prefixes are found by halving, not by trying every length: a 64 KiB path
// must not cost a measure per character.
TEST(ShortenString, MeasuresALongTextLogarithmicallyOften) {
  TFixedAdvance Canvas;
  const std::string Path(65536, 'p');
  EXPECT_EQ(ShortenString(Canvas, Path, 1000), std::string(97, 'p') + "...");
  EXPECT_LE(Canvas.Calls, 20);
}

struct TWrapCase {
  const char* Name;
  std::string Text;
  int Width;
  bool RightToLeft;
  std::string Expected;
};

TEST(WrapString, BreaksAtSpacesAndCutsWordsTooWideForALine) {
  const TWrapCase Cases[] = {
      {"two words fit, the third goes below", "one two three", 70, false, "one two\r\nthree"},
      {"a text that fits is unchanged", "one two three", 130, false, "one two three"},
      {"one word per line", "one two three", 50, false, "one\r\ntwo\r\nthree"},
      {"a long word over as many lines as needed", "abcdefgh", 30, false, "abc\r\ndef\r\ngh"},
      {"a cut word's rest starts the next line", "ab cdefgh ij", 30, false, "ab\r\ncde\r\nfgh\r\nij"},
      {"less room than one character", "abc", 5, false, "a\r\nb\r\nc"},
      {"no room at all", "ab c", 0, false, "a\r\nb\r\nc"},
      {"inverted bounds: not even an empty word fits", "ab  c", -10, false, "a\r\nb\r\n\r\nc"},
      {"right to left, inverted bounds", "ab  c", -10, true, "c\r\n\r\nb\r\na"},
      {"consecutive spaces are empty words", "a  b", 10, false, "a\r\n\r\nb"},
      {"spaces kept where they fit", "a  b", 40, false, "a  b"},
      {"a leading space is kept", " ab", 30, false, " ab"},
      {"a trailing space is kept", "ab ", 30, false, "ab "},
      {"empty text", "", 50, false, ""},
      {"multi-byte word cut between characters", "äöüßéè", 20, false, "äö\r\nüß\r\néè"},
      {"emoji words", "😀😁 😂😃 😄", 50, false, "😀😁 😂😃\r\n😄"},
      {"emoji word cut", "😀😁😂😃😄", 20, false, "😀😁\r\n😂😃\r\n😄"},
      {"bad bytes cut as characters", "\xff\xfe\xfd\xfc", 30, false, "\xff\xfe\xfd\r\n\xfc"},
      {"a cut-off sequence is cut between its bytes", "a\xE2\x82\xE2\x82" "b", 20, false,
       "a\xE2\r\n\x82\xE2\r\n\x82" "b"},
      // Right to left the words come from the end; the first line holds
      // the end of the text.
      {"right to left: the last two words first", "one two three", 90, true, "two three\r\none"},
      {"right to left: a cut word keeps its last characters", "abcdefgh", 30, true, "fgh\r\ncde\r\nab"},
      {"right to left: a cut word's rest ends the next line", "ab cdefgh ij", 30, true,
       "ij\r\nfgh\r\ncde\r\nab"},
      {"right to left: multi-byte", "äöüßéè", 40, true, "üßéè\r\näö"},
      {"right to left: bad bytes", "\xff\xfe\xfd\xfc", 30, true, "\xfe\xfd\xfc\r\n\xff"},
      {"right to left: a text that fits is unchanged", "one two three", 130, true, "one two three"},
      {"right to left: consecutive spaces", "a  b", 10, true, "b\r\n\r\na"},
  };
  for (const auto& C : Cases) {
    TFixedAdvance Canvas;
    const TRect Bounds{100, 20, 100 + C.Width, 60};
    EXPECT_EQ(WrapString(Canvas, C.Text, Bounds, C.RightToLeft, 0), C.Expected) << C.Name;
  }
}

// The candidate lines are measured with the caller's drawing flags: a line
// break inside the text makes a narrow multi-line candidate, a single-line
// measure counts every character.
TEST(WrapString, MeasuresCandidatesWithTheCallersFlags) {
  TFixedAdvance Canvas;
  const TRect Bounds{0, 0, 50, 100};
  EXPECT_EQ(WrapString(Canvas, "ab\ncd ef", Bounds, false, 0), "ab\ncd ef");
  EXPECT_EQ(WrapString(Canvas, "ab\ncd ef", Bounds, false, dtSingleLine), "ab\ncd\r\nef");
}

// A long path cut over many lines: each cut is found with a few measures of
// portions about a line long, never by measuring the rest of the word on every
// line, which would cost the square of its length.
TEST(WrapString, CutsALongWordWithoutMeasuringItWholeOnEveryLine) {
  const std::string Path(4096, 'p');
  for (const bool RightToLeft : {false, true}) {
    for (const int Width : {1000, 10}) {
      TFixedAdvance Canvas;
      const std::string Result = WrapString(Canvas, Path, TRect{0, 0, Width, 10}, RightToLeft, 0);
      const int64_t Lines = std::count(Result.begin(), Result.end(), '\n') + 1;
      const int64_t PerLine = Width / Advance;
      EXPECT_EQ(Lines, (4096 + PerLine - 1) / PerLine) << Width;
      EXPECT_LE(Canvas.Calls, Lines * 16) << Width;
      EXPECT_LE(Canvas.Measured, Lines * PerLine * 16) << Width;
    }
  }
}

struct TMeasureCase {
  const char* Name;
  std::string Text;
  TDrawTextFlags Flags;
  int Width;
  int Height;
};

TEST(MeasureText, SizesTheRectangleToTheTextFromItsTopLeftCorner) {
  const TMeasureCase Cases[] = {
      {"one line", "abcd", dtSingleLine, 40, LineHeight},
      {"one line without the flag", "abcd", 0, 40, LineHeight},
      {"CR LF ends a line", "abcd\r\nef", 0, 40, 2 * LineHeight},
      {"LF and CR alone end lines", "ab\ncdef\rg", 0, 40, 3 * LineHeight},
      {"an empty line between two breaks", "ab\n\ncd", 0, 20, 3 * LineHeight},
      {"single line measures breaks as characters", "ab\r\ncd", dtSingleLine, 60, LineHeight},
      {"word break: a word per line", "ab cdef g", dtWordBreak, 40, 3 * LineHeight},
      {"word break: runs of spaces break once", "ab   cd", dtWordBreak, 20, 2 * LineHeight},
      {"word break: spaces only", "   ", dtWordBreak, 0, LineHeight},
      {"word break with line breaks", "ab cd\nefg", dtWordBreak, 30, 3 * LineHeight},
      {"word break is ignored on a single line", "ab cd", dtWordBreak | dtSingleLine, 50, LineHeight},
      {"empty text", "", 0, 0, LineHeight},
      {"multi-byte", "äöü\n😀", 0, 30, 2 * LineHeight},
      {"bad bytes", "\xff\xfe\n\xE2\x82", 0, 20, 2 * LineHeight},
  };
  for (const auto& C : Cases) {
    TFixedAdvance Canvas;
    // The old size plays no part: the rectangle is made from its corner.
    TRect R{-5, 7, 1000, -1000};
    MeasureText(Canvas, C.Text, R, C.Flags);
    EXPECT_EQ(R, (TRect{-5, 7, -5 + C.Width, 7 + C.Height})) << C.Name;
  }
}

// A measure that does not fit in an int saturates instead of wrapping.
TEST(MeasureText, SaturatesAtTheEdgeOfTheCoordinateRange) {
  class THuge : public TTextMeasurer {
   public:
    TSize TextExtent(std::string_view) const override { return {INT32_MAX, INT32_MAX}; }
  } Canvas;
  TRect R{100, 100, 0, 0};
  MeasureText(Canvas, "a\nb", R, 0);
  EXPECT_EQ(R, (TRect{100, 100, INT32_MAX, INT32_MAX}));
}

TEST(OrderRect, PutsTheCornersInOrder) {
  const struct {
    TRect In;
    TRect Out;
  } Cases[] = {
      {{1, 2, 3, 4}, {1, 2, 3, 4}},
      {{3, 2, 1, 4}, {1, 2, 3, 4}},
      {{1, 4, 3, 2}, {1, 2, 3, 4}},
      {{3, 4, 1, 2}, {1, 2, 3, 4}},
      {{-7, 5, -7, -5}, {-7, -5, -7, 5}},
  };
  for (const auto& C : Cases) EXPECT_EQ(OrderRect(C.In), C.Out);
}

struct TFakeNode {
  int64_t Payload;
};

TEST(QuickSortNodes, SortsHandlesByAddress) {
  std::vector<TFakeNode> Blocks(300);
  std::mt19937 Random(17);
  for (const size_t Count : {size_t(0), size_t(1), size_t(2), size_t(3), size_t(17), size_t(1000)}) {
    std::vector<TFakeNode*> Nodes;
    for (size_t I = 0; I < Count; ++I)
      // Few distinct handles, so most of them repeat.
      Nodes.push_back(&Blocks[Random() % (Count < 20 ? Blocks.size() : 40)]);
    std::vector<TFakeNode*> Expected = Nodes;
    std::sort(Expected.begin(), Expected.end(), std::less<TFakeNode*>());
    QuickSortNodes(Nodes.data(), 0, int(Count) - 1);
    EXPECT_EQ(Nodes, Expected) << Count << " handles";
  }
}

// Sorted, reversed and all-equal inputs are where a careless partition
// goes quadratic or walks off the array.
TEST(QuickSortNodes, HandlesOrderedAndUniformInputs) {
  std::vector<TFakeNode> Blocks(5000);
  std::vector<TFakeNode*> Ascending, Descending, Equal(5000, &Blocks[42]);
  for (auto& B : Blocks) Ascending.push_back(&B);
  Descending.assign(Ascending.rbegin(), Ascending.rend());
  for (auto* Input : {&Ascending, &Descending, &Equal}) {
    std::vector<TFakeNode*> Nodes = *Input;
    std::vector<TFakeNode*> Expected = *Input;
    std::sort(Expected.begin(), Expected.end(), std::less<TFakeNode*>());
    QuickSortNodes(Nodes.data(), 0, int(Nodes.size()) - 1);
    EXPECT_EQ(Nodes, Expected);
  }
}

// Only the given index range is touched.
TEST(QuickSortNodes, SortsOnlyTheGivenRange) {
  TFakeNode Blocks[6];
  TFakeNode* Nodes[] = {&Blocks[5], &Blocks[4], &Blocks[3], &Blocks[2], &Blocks[1], &Blocks[0]};
  QuickSortNodes(Nodes, 1, 4);
  const std::vector<TFakeNode*> Got(std::begin(Nodes), std::end(Nodes));
  EXPECT_EQ(Got, (std::vector<TFakeNode*>{&Blocks[5], &Blocks[1], &Blocks[2], &Blocks[3], &Blocks[4], &Blocks[0]}));
  QuickSortNodes(Nodes, 3, 3);
  QuickSortNodes(Nodes, 4, 2);
  EXPECT_EQ(std::vector<TFakeNode*>(std::begin(Nodes), std::end(Nodes)), Got);
}

}  // namespace
}  // namespace Vellum
