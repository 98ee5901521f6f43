/*
 * Turns a comma-separated text of address ranges into low/high pairs and decides with them which
 * connections count as traffic. Parse builds the whole list aside and stores it under the lock
 * only at the end, so a bad item throws and leaves the earlier ranges in force. LoadCustomIPRanges
 * feeds it the text from the settings and turns a parse error into a reported problem.
 * IsCountedConnection asks the ranges when they are enabled and otherwise falls back on whether
 * the addresses are Internet ones.
 */
#include "traffic/custom_ranges.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "core/settings/settings.h"
#include "core/settings/language.h"
#include "core/settings/text_format.h"
#include "traffic/ip_addr_text.h"

namespace Meterix {

namespace {

// Drops spaces and control characters at both ends. Without the unsigned cast, bytes from 128 up
// could compare as negative and be dropped too. The result points into the caller's text.
std::string_view Trim(std::string_view S) {
  while (!S.empty() && static_cast<unsigned char>(S.front()) <= 32) S.remove_prefix(1);
  while (!S.empty() && static_cast<unsigned char>(S.back()) <= 32) S.remove_suffix(1);
  return S;
}

// A decimal prefix length with an optional sign.  Negative lengths are
// refused: they have no meaning as a network.
bool ParsePrefix(std::string_view Text, int Width, int& Prefix) {
  // from_chars takes a minus sign but no plus, so the plus is removed first.
  if (!Text.empty() && Text.front() == '+') Text.remove_prefix(1);
  if (Text.empty()) return false;
  long long Value = 0;
  const auto R = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
  // The end pointer must reach the end of the text, or "24x" would pass as 24.
  if (R.ec != std::errc() || R.ptr != Text.data() + Text.size()) return false;
  if (Value < 0 || Value > Width) return false;
  Prefix = static_cast<int>(Value);
  return true;
}

// Clears (Low) or sets (High) every bit after the first Prefix bits, byte
// by byte, so that lengths 0 and the full width need no special case.
void ApplyPrefix(TIPAddr& Addr, int Width, int Prefix, bool SetHostBits) {
  for (int Byte = 0; Byte < Width / 8; ++Byte) {
    // With Prefix 20, bytes 0 and 1 are all network, byte 2 has 4 network bits (HostMask 0x0F) and
    // byte 3 none (0xFF). A third byte of 18 thus becomes 16 in Low and 31 in High.
    const int NetBits = std::clamp(Prefix - Byte * 8, 0, 8);
    const uint8_t HostMask = static_cast<uint8_t>(0xFFu >> NetBits);
    if (SetHostBits)
      Addr.Address[size_t(Byte)] |= HostMask;
    else
      Addr.Address[size_t(Byte)] &= static_cast<uint8_t>(~HostMask);
  }
}

TIPAddrPair ParseItem(const std::string& Item) {
  const auto Fail = [&] { return EParserError("Erroneus string: " + Item); };
  TIPAddrPair Pair;
  const size_t Slash = Item.find('/');
  if (Slash != std::string::npos) {
    TIPAddr Addr;
    if (!StrToIPAddr(Trim(std::string_view(Item).substr(0, Slash)), Addr)) throw Fail();
    const int Width = Addr.Family == IPAddrFamilyIPv4 ? 32 : 128;
    int Prefix = 0;
    if (!ParsePrefix(Trim(std::string_view(Item).substr(Slash + 1)), Width, Prefix)) throw Fail();
    Pair.Low = Pair.High = Addr;
    ApplyPrefix(Pair.Low, Width, Prefix, false);
    ApplyPrefix(Pair.High, Width, Prefix, true);
  } else {
    const size_t Dash = Item.find('-');
    // A single address needs a full-width prefix such as /32; alone it is refused.
    if (Dash == std::string::npos) throw Fail();
    if (!StrToIPAddr(Trim(std::string_view(Item).substr(0, Dash)), Pair.Low) ||
        !StrToIPAddr(Trim(std::string_view(Item).substr(Dash + 1)), Pair.High))
      throw Fail();
  }
  if (!IsValidIPAddrPair(Pair)) throw Fail();
  return Pair;
}

}  // namespace

TIPAddrPairList TCustomRanges::Ranges() const {
  std::lock_guard<std::mutex> G(FLock);
  return FRanges;
}

void TCustomRanges::Parse(const std::string& Text, bool CheckOnly) {
  TIPAddrPairList Parsed;
  const std::string_view All = Trim(Text);
  // Blank text gives an empty list, which switches the ranges off, but an empty item between or
  // after commas throws.
  if (!All.empty()) {
    size_t Start = 0;
    for (;;) {
      const size_t Comma = All.find(',', Start);
      const size_t Length = Comma == std::string_view::npos ? std::string_view::npos : Comma - Start;
      const std::string Item(All.substr(Start, Length));
      Parsed.push_back(ParseItem(Item));
      if (Comma == std::string_view::npos) break;
      Start = Comma + 1;
    }
  }
  if (CheckOnly) return;
  std::lock_guard<std::mutex> G(FLock);
  FRanges = std::move(Parsed);
  FEnabled = !FRanges.empty();
}

bool TCustomRanges::Contains(const TIPAddr& Addr) const {
  std::lock_guard<std::mutex> G(FLock);
  for (const TIPAddrPair& P : FRanges)
    if (IPAddrInRange(Addr, P.Low, P.High)) return true;
  return false;
}

TCustomRanges& CustomIPRanges() {
  static TCustomRanges Instance;
  return Instance;
}

bool LoadCustomIPRanges() {
  try {
    CustomIPRanges().Parse(Settings().Hidden().CustomRanges, false);
    return true;
  } catch (const EParserError& E) {
    Settings().AddProblem(FormatText(
        Language().Translate("The custom IP ranges cannot be used (%s). They are not applied until they are corrected."),
        {E.what()}));
    return false;
  }
}

bool IsCountedConnection(const TIPAddr& Local, const TIPAddr& Remote, const TCustomRanges& Ranges) {
  if (Ranges.Enabled()) return !(Ranges.Contains(Local) && Ranges.Contains(Remote));
  if (!IsInternetAddr(Local) && !IsInternetAddr(Remote)) return false;
  // The first 8 bytes are the /64 prefix: two IPv6 addresses sharing it are taken as one local
  // network, even when both are Internet addresses.
  const bool SameIPv6Net = Local.Family == IPAddrFamilyIPv6 && Remote.Family == IPAddrFamilyIPv6 &&
                           std::memcmp(Local.Address.data(), Remote.Address.data(), 8) == 0;
  return !SameIPv6Net;
}

}  // namespace Meterix
