// Cut points are found on the code points the platform's lenient decoder
// yields and mapped back to byte offsets in the caller's text, so that what
// the tree shows as one character is one character here too, and the portions
// handed back are the caller's own bytes.
#include "vellum/core/vellum_text_utils.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <vector>

#include "platform/os/locale_info.h"

namespace Vellum {

namespace {

constexpr std::string_view Ellipsis = "...";
constexpr std::string_view LineBreak = "\r\n";

// Byte offset of every code point of Text, plus Text.size() at the end:
// Offsets[N] is where the first N characters end.
//
// The decoder hands out code points, not lengths.  A valid sequence decodes
// to its scalar value, whose UTF-8 length is fixed (the decoder refuses
// overlong forms).  U+FFFD is either a real one, three bytes EF BF BD, or
// the stand-in for one bad byte; the decoder is at the same offset as this
// walk and reads EF BF BD as a real one whenever the bytes are there, so
// looking at them tells the two apart.
std::vector<size_t> CodePointOffsets(std::string_view Text) {
  const std::u32string Points = Meterix::Platform::DecodeUtf8Lenient(Text);
  std::vector<size_t> Offsets;
  Offsets.reserve(Points.size() + 1);
  size_t At = 0;
  for (const char32_t C : Points) {
    Offsets.push_back(At);
    if (C < 0x80) At += 1;
    else if (C < 0x800) At += 2;
    else if (C == 0xFFFD) At += Text.compare(At, 3, "\xEF\xBF\xBD") == 0 ? 3 : 1;
    else if (C < 0x10000) At += 3;
    else At += 4;
  }
  Offsets.push_back(At);
  return Offsets;
}

int ClampToInt(int64_t V) { return int(std::clamp<int64_t>(V, INT_MIN, INT_MAX)); }

// Largest N in (Low, High] with Fits(N), else Low, which is taken as given:
// it fits, or it is the least the caller keeps anyway.  Fits must turn
// false at most once as N grows, as it does for prefixes of a line.
template <class TFits>
size_t LongestFitting(size_t Low, size_t High, const TFits& Fits) {
  while (Low < High) {
    const size_t N = Low + (High - Low + 1) / 2;
    if (Fits(N)) Low = N;
    else High = N - 1;
  }
  return Low;
}

// Adds the extent of one line to the running measure.
void AddLine(const TTextMeasurer& Canvas, std::string_view Line, int64_t& Width, int64_t& Height) {
  const TSize Size = Canvas.TextExtent(Line);
  Width = std::max<int64_t>(Width, Size.Width);
  Height += Size.Height;
}

// Words of one line one pixel wide: each space-separated word on a line of
// its own; the spaces the breaks fall on take no room.  A line of spaces
// only is one empty line.
void AddWordBrokenLine(const TTextMeasurer& Canvas, std::string_view Line, int64_t& Width, int64_t& Height) {
  bool Any = false;
  size_t Start = 0;
  while (Start <= Line.size()) {
    size_t Stop = Line.find(' ', Start);
    if (Stop == std::string_view::npos) Stop = Line.size();
    if (Stop > Start) {
      AddLine(Canvas, Line.substr(Start, Stop - Start), Width, Height);
      Any = true;
    }
    Start = Stop + 1;
  }
  if (!Any) AddLine(Canvas, std::string_view(), Width, Height);
}

}  // namespace

std::string ShortenString(const TTextMeasurer& Canvas, std::string_view S, int Width, int EllipsisWidth) {
  if (S.empty() || Width <= 0) return {};
  // No text is narrower than nothing: a negative width is a caller's slip,
  // measured like an unknown one.
  if (EllipsisWidth <= 0) EllipsisWidth = Canvas.TextExtent(Ellipsis).Width;
  if (EllipsisWidth >= Width) return {};
  const std::vector<size_t> Offsets = CodePointOffsets(S);
  const size_t Length = Offsets.size() - 1;
  const auto Fits = [&](size_t N) {
    return int64_t(EllipsisWidth) + Canvas.TextExtent(S.substr(0, Offsets[N])).Width <= Width;
  };
  const size_t Kept = LongestFitting(0, Length - 1, Fits);
  std::string Result;
  Result.reserve(Offsets[Kept] + Ellipsis.size());
  Result.append(S.substr(0, Offsets[Kept]));
  Result.append(Ellipsis);
  return Result;
}

void MeasureText(const TTextMeasurer& Canvas, std::string_view S, TRect& R, TDrawTextFlags DrawFormat) {
  int64_t Width = 0;
  int64_t Height = 0;
  if (DrawFormat & dtSingleLine) {
    AddLine(Canvas, S, Width, Height);
  } else {
    size_t Start = 0;
    while (true) {
      const size_t Stop = S.find_first_of("\r\n", Start);
      const std::string_view Line = S.substr(Start, Stop == std::string_view::npos ? S.npos : Stop - Start);
      if (DrawFormat & dtWordBreak) AddWordBrokenLine(Canvas, Line, Width, Height);
      else AddLine(Canvas, Line, Width, Height);
      if (Stop == std::string_view::npos) break;
      Start = Stop + (S.compare(Stop, 2, LineBreak) == 0 ? 2 : 1);
    }
  }
  R.Right = ClampToInt(int64_t(R.Left) + Width);
  R.Bottom = ClampToInt(int64_t(R.Top) + Height);
}

TRect OrderRect(const TRect& R) {
  return {std::min(R.Left, R.Right), std::min(R.Top, R.Bottom), std::max(R.Left, R.Right),
          std::max(R.Top, R.Bottom)};
}

// Every line is one slice of S: the words it holds with the spaces between
// them, or a portion of one word.  A line break either replaces the space
// between two words or falls inside a word that was cut.  The walk keeps
// the unused part of S as a byte range and takes words off one end of it.
std::string WrapString(const TTextMeasurer& Canvas, std::string_view S, const TRect& Bounds, bool RightToLeft,
                       TDrawTextFlags DrawFormat) {
  const int64_t Room = Bounds.Width();
  const auto Fits = [&](std::string_view Candidate) {
    TRect R = Bounds;
    MeasureText(Canvas, Candidate, R, DrawFormat);
    return R.Width() <= Room;
  };
  // Code point edges of S: word edges are among them.
  const std::vector<size_t> Offsets = CodePointOffsets(S);
  const auto PointAt = [&](size_t Byte) {
    return size_t(std::lower_bound(Offsets.begin(), Offsets.end(), Byte) - Offsets.begin());
  };

  std::string Result;
  // S[Begin, End) is still to be placed; it always starts and ends on a word
  // or on the rest of a cut word, never on the space before or after one.
  size_t Begin = 0;
  size_t End = S.size();
  bool Done = false;
  while (!Done) {
    // The line grows from one end of the unused range: Line is its slice.
    std::string_view Line;
    bool Started = false;
    while (true) {
      size_t WordBegin, WordEnd;
      if (RightToLeft) {
        const size_t Space = End == Begin ? std::string_view::npos : S.rfind(' ', End - 1);
        WordBegin = Space == std::string_view::npos || Space < Begin ? Begin : Space + 1;
        WordEnd = End;
      } else {
        const size_t Space = S.find(' ', Begin);
        WordBegin = Begin;
        WordEnd = Space == std::string_view::npos || Space >= End ? End : Space;
      }
      const bool LastWord = RightToLeft ? WordBegin == Begin : WordEnd == End;
      bool Whole = true;
      if (!Started) {
        Started = true;
        // A word alone on a line: as much of it as fits.  A word too wide
        // keeps at least one character, taken from the end the words are
        // taken from, and the rest starts the next line; a word of one
        // character or none goes whole, so the walk moves on even where
        // nothing fits.  Portions grow by doubling before they are halved,
        // so a long path in a narrow column is not measured whole on every
        // line it is cut into.
        const size_t First = PointAt(WordBegin);
        const size_t Last = PointAt(WordEnd);
        const size_t Length = Last - First;
        const auto Portion = [&](size_t N) {
          return RightToLeft ? S.substr(Offsets[Last - N], WordEnd - Offsets[Last - N])
                             : S.substr(WordBegin, Offsets[First + N] - WordBegin);
        };
        const auto PortionFits = [&](size_t N) { return Fits(Portion(N)); };
        size_t Kept = Length;
        if (Length < 2) {
          Whole = PortionFits(Length);
        } else {
          size_t Low = 1;
          size_t High = 2;
          while (High < Length && PortionFits(High)) {
            Low = High;
            High = std::min(2 * High, Length);
          }
          Whole = High == Length && PortionFits(Length);
          if (!Whole) Kept = LongestFitting(Low, High - 1, PortionFits);
        }
        Line = Portion(Kept);
        if (Kept < Length) {
          if (RightToLeft) End = WordEnd - Line.size();
          else Begin = WordBegin + Line.size();
          break;
        }
      } else {
        const size_t LineBegin = RightToLeft ? WordBegin : size_t(Line.data() - S.data());
        const size_t LineEnd = RightToLeft ? size_t(Line.data() - S.data()) + Line.size() : WordEnd;
        const std::string_view Candidate = S.substr(LineBegin, LineEnd - LineBegin);
        if (!Fits(Candidate)) break;  // the word starts the next line
        Line = Candidate;
      }
      if (LastWord) {
        Done = true;
        break;
      }
      // Step over the word and the space behind it.
      if (RightToLeft) End = WordBegin - 1;
      else Begin = WordEnd + 1;
      // A line that is too wide already takes nothing more.
      if (!Whole) break;
    }
    Result.append(Line);
    if (!Done) Result.append(LineBreak);
  }
  return Result;
}

}  // namespace Vellum
