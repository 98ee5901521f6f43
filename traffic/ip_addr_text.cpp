// Address text: the canonical IPv6 form and the forgiving but bounded
// parsers.  Every loop here is bounded by the text's length and no part may
// be longer than its widest valid form, so hostile input costs nothing.
#include "traffic/ip_addr_text.h"

#include <cstdio>
#include <vector>

#include "traffic/if_list.h"

namespace Meterix {

namespace {

bool IsWhiteSpaceCodePoint(uint32_t C) {
  // Covers the no-break and ideographic spaces as well as ASCII ones. The zero-width space U+200B
  // is outside the range and stays in the text.
  return (C >= 0x09 && C <= 0x0D) || C == 0x20 || C == 0x85 || C == 0xA0 || C == 0x1680 ||
         (C >= 0x2000 && C <= 0x200A) || C == 0x2028 || C == 0x2029 || C == 0x202F ||
         C == 0x205F || C == 0x3000;
}

// Length of the well-formed UTF-8 sequence at Text[Pos] and its code point;
// 0 when the bytes there are no valid sequence.
size_t DecodeAt(std::string_view Text, size_t Pos, uint32_t& C) {
  // The lead byte is read before any length check, so Pos must be below Text.size().
  const auto B = [&](size_t I) { return uint8_t(Text[Pos + I]); };
  const size_t Left = Text.size() - Pos;
  const uint8_t Lead = B(0);
  size_t Length;
  uint32_t Min;
  if (Lead < 0x80) {
    C = Lead;
    return 1;
  } else if ((Lead & 0xE0) == 0xC0) {
    // Min is the smallest code point that needs this many bytes; the last line uses it to refuse
    // overlong forms.
    Length = 2, C = Lead & 0x1F, Min = 0x80;
  } else if ((Lead & 0xF0) == 0xE0) {
    Length = 3, C = Lead & 0x0F, Min = 0x800;
  } else if ((Lead & 0xF8) == 0xF0) {
    Length = 4, C = Lead & 0x07, Min = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is refused before its missing bytes are read.
  if (Left < Length) return 0;
  for (size_t I = 1; I < Length; ++I) {
    if ((B(I) & 0xC0) != 0x80) return 0;
    C = (C << 6) | (B(I) & 0x3F);
  }
  // The bytes C0 A0 decode to 0x20, which is below 0x80, so they are refused and not taken for a
  // space.
  return C >= Min && C <= 0x10FFFF ? Length : 0;
}

// Gives one part more than there are separators and keeps empty ones: "1::" splits into "1", ""
// and "". The parts are views into Text, which must outlive them.
std::vector<std::string_view> Split(std::string_view Text, char Separator) {
  std::vector<std::string_view> Parts;
  size_t Start = 0;
  for (;;) {
    const size_t At = Text.find(Separator, Start);
    if (At == std::string_view::npos) {
      Parts.push_back(Text.substr(Start));
      return Parts;
    }
    Parts.push_back(Text.substr(Start, At - Start));
    Start = At + 1;
  }
}

int HexDigit(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

// One IPv6 group: one to four hexadecimal digits.
bool ParseGroup(std::string_view Part, uint16_t& Value) {
  // Four digits at most also keep the value within 16 bits.
  if (Part.empty() || Part.size() > 4) return false;
  uint32_t V = 0;
  for (char C : Part) {
    const int D = HexDigit(C);
    if (D < 0) return false;
    V = V * 16 + uint32_t(D);
  }
  Value = uint16_t(V);
  return true;
}

// Decimal digits only, with a value up to Max; long runs of leading zeros
// are fine because the value is capped while it is read.
bool ParseDecimal(std::string_view Part, uint64_t Max, uint64_t& Value) {
  if (Part.empty()) return false;
  uint64_t V = 0;
  for (char C : Part) {
    if (C < '0' || C > '9') return false;
    V = V * 10 + uint64_t(C - '0');
    // Checking after every digit keeps V at or below Max before the next multiplication, so with
    // the 32-bit limits used here the 64-bit value cannot overflow.
    if (V > Max) return false;
  }
  Value = V;
  return true;
}

void SetGroup(TIn6_addr& Bytes, size_t Group, uint16_t Value) {
  Bytes[2 * Group] = uint8_t(Value >> 8);
  Bytes[2 * Group + 1] = uint8_t(Value);
}

}  // namespace

std::string RemoveWhiteSpace(std::string_view Text) {
  std::string Out;
  Out.reserve(Text.size());
  size_t Pos = 0;
  while (Pos < Text.size()) {
    uint32_t C = 0;
    const size_t Length = DecodeAt(Text, Pos, C);
    if (Length == 0) {
      // An invalid byte is kept and skipped alone, so the loop always advances and a valid
      // sequence right after it is still recognised.
      Out.push_back(Text[Pos++]);
      continue;
    }
    if (!IsWhiteSpaceCodePoint(C)) Out.append(Text.substr(Pos, Length));
    Pos += Length;
  }
  return Out;
}

std::string IPv4ToStr(uint32_t Value) {
  char Buffer[16];
  std::snprintf(Buffer, sizeof Buffer, "%u.%u.%u.%u", Value & 0xFF, (Value >> 8) & 0xFF,
                (Value >> 16) & 0xFF, (Value >> 24) & 0xFF);
  return Buffer;
}

std::string IPv6ToStr(const TIn6_addr& Bytes) {
  uint16_t Groups[8];
  for (int I = 0; I < 8; ++I) Groups[I] = uint16_t((Bytes[2 * I] << 8) | Bytes[2 * I + 1]);

  int RunStart = -1, RunLength = 0;
  for (int I = 0; I < 8;) {
    if (Groups[I] != 0) {
      ++I;
      continue;
    }
    int J = I;
    while (J < 8 && Groups[J] == 0) ++J;
    // Strictly longer, so the first of two equal zero runs is the one shortened. In
    // 2001:0:0:1:0:0:0:1 the second run wins with three groups, giving 2001:0:0:1::1.
    if (J - I > RunLength) RunStart = I, RunLength = J - I;
    I = J;
  }

  std::string Out;
  char Buffer[8];
  for (int I = 0; I < 8;) {
    if (I == RunStart) {
      // A group before the run has already written its own colon, so one more completes the "::".
      // Only a run at the very start must write both.
      Out += I == 0 ? "::" : ":";
      I += RunLength;
      continue;
    }
    std::snprintf(Buffer, sizeof Buffer, "%x", unsigned(Groups[I]));
    Out += Buffer;
    if (I != 7) Out += ':';
    ++I;
  }
  return Out;
}

std::string IPAddrToStr(const TIPAddr& Addr) {
  if (Addr.Family == IPAddrFamilyIPv4) return IPv4ToStr(IPv4Value(Addr));
  if (Addr.Family != IPAddrFamilyIPv6) return {};
  std::string Out = IPv6ToStr(Addr.Address);
  if (Addr.ScopeId != 0) {
    Out += '%';
    Out += std::to_string(Addr.ScopeId);
  }
  return Out;
}

bool TryStrToIPv4(std::string_view Text, std::array<uint8_t, 4>& Bytes) {
  const std::string Clean = RemoveWhiteSpace(Text);
  const auto Parts = Split(Clean, '.');
  // Shorthand such as "10.1" is refused. Parts are read as decimal even with leading zeros, so
  // "010" means 10.
  if (Parts.size() != 4) return false;
  std::array<uint8_t, 4> Result{};
  for (size_t I = 0; I < 4; ++I) {
    uint64_t V = 0;
    if (!ParseDecimal(Parts[I], 255, V)) return false;
    Result[I] = uint8_t(V);
  }
  // Written only once all four parts are valid; on failure the caller's bytes stay as they were.
  Bytes = Result;
  return true;
}

bool TryStrToIPv6(std::string_view Text, TIn6_addr& Bytes) {
  const std::string S = RemoveWhiteSpace(Text);
  // The length test comes first because the checks below read the second and the last but one
  // character.
  if (S.size() <= 1 || S.find(':') == std::string::npos || S.find(":::") != std::string::npos)
    return false;
  if (S.front() == ':' && S[1] != ':') return false;
  if (S.back() == ':' && S[S.size() - 2] != ':') return false;
  const size_t DoubleColon = S.find("::");
  const bool Compressed = DoubleColon != std::string::npos;
  // With two gaps the number of zero groups in each would be unknown.
  if (Compressed && S.find("::", DoubleColon + 2) != std::string::npos) return false;

  const auto Parts = Split(S, ':');
  // A gap at either end adds two empty parts, so "1:2:3:4:5:6:7::" has nine.
  if (Compressed ? Parts.size() > 9 : Parts.size() != 8) return false;

  TIn6_addr Result{};
  size_t I = 0;
  for (; I < Parts.size() && !Parts[I].empty(); ++I) {
    uint16_t G;
    if (I >= 8 || !ParseGroup(Parts[I], G)) return false;
    SetGroup(Result, I, G);
  }
  if (I < Parts.size()) {
    if (!Compressed) return false;
    // Fill from the right up to the gap; the groups between stay zero.
    size_t Group = 8;
    for (size_t J = Parts.size(); J-- > I && !Parts[J].empty();) {
      uint16_t G;
      if (Group <= I || !ParseGroup(Parts[J], G)) return false;
      SetGroup(Result, --Group, G);
    }
  }
  Bytes = Result;
  return true;
}

bool StrToIPAddr(std::string_view Text, TIPAddr& Addr) {
  // The caller's old value is cleared first, so after a failure Addr reads as 0.0.0.0.
  Addr = TIPAddr{};
  const std::string S = RemoveWhiteSpace(Text);

  std::array<uint8_t, 4> V4;
  if (TryStrToIPv4(S, V4)) {
    Addr.Family = IPAddrFamilyIPv4;
    for (int I = 0; I < 4; ++I) Addr.Address[I] = V4[I];
    return true;
  }
  // Text without a colon can be no IPv6 address, so it leaves before any interface lookup.
  if (S.find(':') == std::string::npos) return false;

  std::string_view AddressText = S;
  uint32_t Zone = 0;
  const size_t Percent = S.find('%');
  if (Percent != std::string::npos) {
    // A view into S, which therefore has to stay unchanged until the address is parsed below.
    AddressText = std::string_view(S).substr(0, Percent);
    const std::string ZoneText = S.substr(Percent + 1);
    if (ZoneText.empty()) return false;
    uint64_t Number = 0;
    // Digits are tried before names, and the number is not checked against the existing
    // interfaces: "fe80::1%2" gets zone 2, and "%0" the same as no zone.
    if (ParseDecimal(ZoneText, 0xFFFFFFFFu, Number)) {
      Zone = uint32_t(Number);
    } else {
      Zone = TIfItem::NameToIndex(ZoneText);
      if (Zone == 0) return false;
    }
  }
  TIn6_addr V6;
  if (!TryStrToIPv6(AddressText, V6)) return false;
  Addr = MakeIPv6Addr(V6);
  // Set after MakeIPv6Addr, which returns a record with zone 0.
  Addr.ScopeId = Zone;
  return true;
}

}  // namespace Meterix
