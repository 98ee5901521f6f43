/*
 * Walks two texts side by side in pieces, numbers and the text between them, and lets the first
 * unequal piece decide. NaturalCompare reads its numbers with ReadNumber, which can take in
 * decimal and group separators, and weighs blanks and padding at once; StrCmpLogical takes bare
 * digit runs and keeps padding for the very end. Both compare values through CompareDigits, which
 * works on the digit strings themselves, so a long number cannot overflow. SortStringsNatural
 * applies NaturalCompare to a whole list.
 */
#include "core/settings/natural_sort.h"

#include <algorithm>

#include "platform/os/locale_info.h"

namespace Meterix {

namespace {

// Only ASCII digits count, so the bytes of a multi-byte UTF-8 character are not taken for digits.
bool IsDigit(char C) { return C >= '0' && C <= '9'; }

// string_view::compare may return any magnitude; this folds it to -1, 0 or 1.
int Sign(int X) { return X < 0 ? -1 : (X > 0 ? 1 : 0); }

// Digit strings compared by value, exactly, at any length.
int CompareDigits(std::string_view A, std::string_view B) {
  while (!A.empty() && A.front() == '0') A.remove_prefix(1);
  while (!B.empty() && B.front() == '0') B.remove_prefix(1);
  // With leading zeros gone the longer string is the larger value: "007" and "12" become "7" and
  // "12", so -1. A zero is empty by now and equals "000".
  if (A.size() != B.size()) return A.size() < B.size() ? -1 : 1;
  return Sign(A.compare(B));
}

// Fractions compared digit by digit: trailing zeros do not count.
int CompareFractions(std::string_view A, std::string_view B) {
  while (!A.empty() && A.back() == '0') A.remove_suffix(1);
  while (!B.empty() && B.back() == '0') B.remove_suffix(1);
  // Comparing from the left suits fractions: "5" against "45" gives 1, as 0.5 exceeds 0.45.
  return Sign(A.compare(B));
}

struct TNumber {
  std::string Whole, Fraction;
  size_t Width = 0;  // characters taken from the text
};

// Pos must not lie past the end of Text, or substr throws. An empty Part matches nothing, so an
// empty separator switches its rule off.
bool StartsWith(std::string_view Text, size_t Pos, std::string_view Part) {
  return !Part.empty() && Text.substr(Pos, Part.size()) == Part;
}

// Reads a number at Pos (which stands on a digit) and moves Pos past it.
TNumber ReadNumber(std::string_view Text, size_t& Pos, bool LocaleNumbers, std::string_view Decimal,
                   std::string_view Thousand) {
  TNumber N;
  const size_t Start = Pos;
  bool InFraction = false;
  while (Pos < Text.size()) {
    const char C = Text[Pos];
    if (IsDigit(C)) {
      (InFraction ? N.Fraction : N.Whole) += C;
      ++Pos;
      continue;
    }
    // A number has at most one fraction: with "." as the decimal separator, "1.2.3" gives 1.2 and
    // leaves ".3" to the caller.
    if (!LocaleNumbers || InFraction) break;
    // The separator needs a digit behind it, so the point in "5." stays text. It is tested before
    // the group separator and wins if both are the same.
    if (StartsWith(Text, Pos, Decimal) && Pos + Decimal.size() < Text.size() && IsDigit(Text[Pos + Decimal.size()])) {
      InFraction = true;
      Pos += Decimal.size();
      continue;
    }
    // A group separator counts only between a digit and three more digits.
    const size_t After = Pos + Thousand.size();
    if (StartsWith(Text, Pos, Thousand) && Pos > Start && IsDigit(Text[Pos - 1]) && After + 3 <= Text.size() &&
        IsDigit(Text[After]) && IsDigit(Text[After + 1]) && IsDigit(Text[After + 2])) {
      Pos = After;
      continue;
    }
    break;
  }
  // Separators and leading zeros count: "1,234" has width 5 while Whole holds "1234".
  N.Width = Pos - Start;
  return N;
}

size_t RunEnd(std::string_view Text, size_t Pos) {
  while (Pos < Text.size() && !IsDigit(Text[Pos])) ++Pos;
  return Pos;
}

}  // namespace

int NaturalCompare(std::string_view A, std::string_view B, bool MoreCharactersLast, bool LocaleNumbers,
                   std::string_view DecimalSeparator, std::string_view ThousandSeparator) {
  size_t I = 0, J = 0;
  if (!A.empty() && !B.empty()) {
    while (I < A.size() && J < B.size()) {
      // Only blanks at the start of a text or right after a number are counted here; blanks after
      // letters belong to that text run.
      size_t BlanksA = 0, BlanksB = 0;
      while (I < A.size() && A[I] == ' ') ++I, ++BlanksA;
      while (J < B.size() && B[J] == ' ') ++J, ++BlanksB;

      if (I < A.size() && J < B.size() && IsDigit(A[I]) && IsDigit(B[J])) {
        const TNumber NA = ReadNumber(A, I, LocaleNumbers, DecimalSeparator, ThousandSeparator);
        const TNumber NB = ReadNumber(B, J, LocaleNumbers, DecimalSeparator, ThousandSeparator);
        int R = CompareDigits(NA.Whole, NB.Whole);
        if (R == 0) R = CompareFractions(NA.Fraction, NB.Fraction);
        if (R != 0) return R;
        const size_t WidthA = BlanksA + NA.Width, WidthB = BlanksB + NB.Width;
        // For "7" against "007" the widths are 1 and 3: -1 with MoreCharactersLast, 1 without.
        if (WidthA != WidthB) return (WidthA < WidthB) == MoreCharactersLast ? -1 : 1;
        continue;
      }

      // A side that stands on a digit or at its end gives an empty run, and sorts before a side
      // with text.
      const size_t EndA = RunEnd(A, I), EndB = RunEnd(B, J);
      const std::string_view RunA = A.substr(I, EndA - I), RunB = B.substr(J, EndB - J);
      if (RunA != RunB) {
        if (RunA.empty()) return -1;
        if (RunB.empty()) return 1;
        return Platform::CompareLocale(RunA, RunB, false);
      }
      // Both runs can be empty only when a text has ended, as two digits were handled above, so
      // the loop moves on or stops.
      I = EndA;
      J = EndB;
    }
  }
  if (A.size() != B.size()) return A.size() < B.size() ? -1 : 1;
  return 0;
}

// Plain digit runs never look at the separators, so they are not fetched.
int NaturalComparePlain(std::string_view A, std::string_view B) { return NaturalCompare(A, B, true, false, {}, {}); }

int NaturalCompareLocale(std::string_view A, std::string_view B) {
  return NaturalCompare(A, B, true, true, Platform::DecimalSeparator(), Platform::ThousandSeparator());
}

int StrCmpLogical(std::string_view A, std::string_view B) {
  size_t I = 0, J = 0;
  int ZerosDecide = 0;  // "7" before "007" when nothing else differs
  while (I < A.size() && J < B.size()) {
    const bool DigitA = IsDigit(A[I]), DigitB = IsDigit(B[J]);
    if (DigitA != DigitB) return DigitA ? -1 : 1;  // numbers before other text
    if (DigitA) {
      size_t EndA = I, EndB = J;
      while (EndA < A.size() && IsDigit(A[EndA])) ++EndA;
      while (EndB < B.size() && IsDigit(B[EndB])) ++EndB;
      if (const int R = CompareDigits(A.substr(I, EndA - I), B.substr(J, EndB - J))) return R;
      // The first difference in padding is kept: "a7b007" against "a007b7" sets -1 at the first
      // pair, and the second pair cannot change it.
      if (ZerosDecide == 0 && EndA - I != EndB - J) ZerosDecide = EndA - I < EndB - J ? -1 : 1;
      I = EndA;
      J = EndB;
    } else {
      const size_t EndA = RunEnd(A, I), EndB = RunEnd(B, J);
      if (const int R = Platform::CompareLocale(A.substr(I, EndA - I), B.substr(J, EndB - J), true)) return R;
      I = EndA;
      J = EndB;
    }
  }
  // Left-over text outranks padding, so "007" comes before "7a".
  if (I < A.size()) return 1;
  if (J < B.size()) return -1;
  return ZerosDecide;
}

int CompareLogical(std::string_view A, std::string_view B) {
  if (A.empty() || B.empty()) return A.empty() == B.empty() ? 0 : (A.empty() ? -1 : 1);
  return StrCmpLogical(A, B);
}

void SortStringsNatural(std::vector<std::string>& Strings, int Mode) {
  if (Mode != 0 && Mode != 1) return;
  // The separators are read once for the whole sort, not per comparison.
  const std::string Decimal = Mode == 1 ? Platform::DecimalSeparator() : std::string();
  // The comparison takes views of both separators, so these strings must live until the sort is
  // done.
  const std::string Thousand = Mode == 1 ? Platform::ThousandSeparator() : std::string();
  // Sorting a copy leaves the caller's list whole if something throws on the way.
  std::vector<std::string> Copy = Strings;
  std::stable_sort(Copy.begin(), Copy.end(), [&](const std::string& X, const std::string& Y) {
    return NaturalCompare(X, Y, true, Mode == 1, Decimal, Thousand) < 0;
  });
  Strings = std::move(Copy);
}

}  // namespace Meterix
