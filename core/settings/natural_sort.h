// Orders texts the way people read them: runs of digits compare by their
// value, so "file2" comes before "file10".
//
// NaturalCompare is the comparison of the list windows and settings lists.
// StrCmpLogical is our own logical comparison (the desktop offers none):
// digit runs by value, everything else case-insensitively in the user's
// locale; CompareLogical wraps it with the empty-text rule of the trees.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Meterix {

// -1, 0 or 1.  Blanks before a number and its digits (and, with
// LocaleNumbers, its separators) form the number's width: of two equal
// values the narrower sorts first when MoreCharactersLast is set, last
// otherwise.  Texts between numbers compare case-sensitively in the user's
// locale; when everything compared equal the shorter text comes first.
int NaturalCompare(std::string_view A, std::string_view B, bool MoreCharactersLast, bool LocaleNumbers,
                   std::string_view DecimalSeparator, std::string_view ThousandSeparator);
// Plain digit runs / locale numbers with the user's separators.
int NaturalComparePlain(std::string_view A, std::string_view B);
int NaturalCompareLocale(std::string_view A, std::string_view B);

int StrCmpLogical(std::string_view A, std::string_view B);
// 0 when both are empty, an empty text before any other, else StrCmpLogical.
int CompareLogical(std::string_view A, std::string_view B);

// Mode 0 plain, mode 1 locale numbers, ascending; any other mode leaves
// the list as it is.
void SortStringsNatural(std::vector<std::string>& Strings, int Mode);

}  // namespace Meterix
