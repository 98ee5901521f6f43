#include "platform/os/environment.h"

#include <cstdlib>

namespace Meterix::Platform {

namespace {

bool IsNameStart(char C) { return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || C == '_'; }
bool IsNameChar(char C) { return IsNameStart(C) || (C >= '0' && C <= '9'); }

// Looks a name up; false when it is not set.  Names with '=' or NUL can
// never be set, so they are refused before getenv sees them.
bool Lookup(std::string_view Name, std::string& Value) {
  if (Name.empty() || Name.find('=') != std::string_view::npos || Name.find('\0') != std::string_view::npos)
    return false;
  const char* V = getenv(std::string(Name).c_str());
  if (!V) return false;
  Value = V;
  return true;
}

}  // namespace

std::string ExpandEnvironmentText(std::string_view Text) {
  std::string Out;
  Out.reserve(Text.size());
  std::string Value;
  size_t I = 0;
  while (I < Text.size()) {
    const char C = Text[I];
    if (C == '%') {
      // As on Windows: an unresolved %NAME is copied and scanning resumes
      // at its closing '%', which may open the next reference.
      const size_t Close = Text.find('%', I + 1);
      if (Close != std::string_view::npos && Lookup(Text.substr(I + 1, Close - I - 1), Value)) {
        Out += Value;
        I = Close + 1;
      } else if (Close != std::string_view::npos) {
        Out.append(Text.substr(I, Close - I));
        I = Close;
      } else {
        Out.append(Text.substr(I));
        I = Text.size();
      }
    } else if (C == '$' && I + 1 < Text.size() && Text[I + 1] == '{') {
      const size_t Close = Text.find('}', I + 2);
      if (Close != std::string_view::npos && Lookup(Text.substr(I + 2, Close - I - 2), Value)) {
        Out += Value;
        I = Close + 1;
      } else {
        Out += C;
        ++I;
      }
    } else if (C == '$' && I + 1 < Text.size() && IsNameStart(Text[I + 1])) {
      size_t End = I + 1;
      while (End < Text.size() && IsNameChar(Text[End])) ++End;
      if (Lookup(Text.substr(I + 1, End - I - 1), Value)) Out += Value;
      else Out.append(Text.substr(I, End - I));
      I = End;
    } else {
      Out += C;
      ++I;
    }
  }
  return Out;
}

}  // namespace Meterix::Platform
