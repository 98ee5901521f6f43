/*
 * Expands date macros in file targets by replacing one token after another over the whole text,
 * all from a single clock reading.
 */
#include <algorithm>
#include <cctype>
#include <string>

#include "core/formats/date_format.h"
#include "services/auto_report.h"

namespace Meterix {

namespace {

// B must already be lower-case, since only A is lowered; that is how %YYYY% matches the token
// yyyy.
bool SameLetters(const std::string& A, size_t At, const std::string& B) {
  if (At + B.size() > A.size()) return false;
  for (size_t I = 0; I < B.size(); ++I)
    if (std::tolower(static_cast<unsigned char>(A[At + I])) != B[I]) return false;
  return true;
}

}  // namespace

std::string ExpandDateMacros(const std::string& Text) {
  if (Text.find('%') == std::string::npos) return Text;
  static constexpr const char* Tokens[] = {"y",   "yy",   "yyyy", "m",  "mm", "mmm", "mmmm", "d",  "dd",
                                           "ddd", "dddd", "h",    "hh", "n",  "nn",  "s",    "ss"};
  // Read once: a clock read per token could mix two days in one name at
  // midnight.
  const TDateTime At = Now();
  std::string Result = Text;
  // Both percent signs belong to the match, so %yy% cannot match inside %yyyy%. In "%yyyy%mm%" the
  // shared sign goes to yyyy, and "mm%" stays as text.
  for (const char* Token : Tokens) {
    const std::string Macro = std::string("%") + Token + "%";
    std::string Value;
    bool Formatted = false;
    for (size_t P = 0; P < Result.size();) {
      if (!SameLetters(Result, P, Macro)) {
        ++P;
        continue;
      }
      if (!Formatted) Value = FormatDateTime(Token, At), Formatted = true;
      Result.replace(P, Macro.size(), Value);
      // Steps past the inserted value, so it is not scanned again for the same token.
      P += Value.size();
    }
  }
  return Result;
}

}  // namespace Meterix
