#include "kinlet/net/snmp/snmp_oid.h"

#include <vector>

namespace Kinlet {

namespace {

constexpr size_t MaxArcs = 128;

// The arcs of a dotted text; false on anything OidToBer refuses at the
// text level (empty arc, stray character, 33-bit arc, trailing dot).
bool ParseArcs(const std::string& Text, std::vector<uint32_t>& Arcs) {
  Arcs.clear();
  size_t Pos = (!Text.empty() && Text[0] == '.') ? 1 : 0;
  if (Pos >= Text.size()) return false;
  while (true) {
    uint64_t Value = 0;
    size_t Digits = 0;
    while (Pos < Text.size() && Text[Pos] >= '0' && Text[Pos] <= '9') {
      Value = Value * 10 + static_cast<uint64_t>(Text[Pos] - '0');
      if (Value > 0xFFFFFFFFull) return false;
      ++Pos;
      ++Digits;
    }
    if (Digits == 0) return false;
    if (Arcs.size() == MaxArcs) return false;
    Arcs.push_back(static_cast<uint32_t>(Value));
    if (Pos == Text.size()) return true;
    if (Text[Pos] != '.') return false;
    ++Pos;
    if (Pos == Text.size()) return false;
  }
}

// Lenient arc reader for comparisons: an unparsable arc reads as far as
// its digits go, so comparing never fails.
std::vector<uint64_t> LooseArcs(const std::string& Text) {
  std::vector<uint64_t> Arcs;
  size_t Pos = (!Text.empty() && Text[0] == '.') ? 1 : 0;
  while (Pos < Text.size()) {
    uint64_t Value = 0;
    while (Pos < Text.size() && Text[Pos] != '.') {
      if (Text[Pos] >= '0' && Text[Pos] <= '9' && Value < (uint64_t{1} << 40))
        Value = Value * 10 + static_cast<uint64_t>(Text[Pos] - '0');
      ++Pos;
    }
    Arcs.push_back(Value);
    ++Pos;
  }
  return Arcs;
}

void PutSubidentifier(TSnmpBytes& Content, uint64_t Value) {
  uint8_t Groups[10];
  int Count = 0;
  do {
    Groups[Count++] = static_cast<uint8_t>(Value & 0x7F);
    Value >>= 7;
  } while (Value != 0);
  while (Count > 1) Content.push_back(static_cast<uint8_t>(Groups[--Count] | 0x80));
  Content.push_back(Groups[0]);
}

}  // namespace

bool OidToBer(const std::string& Text, TSnmpBytes& Content) {
  Content.clear();
  std::vector<uint32_t> Arcs;
  if (!ParseArcs(Text, Arcs) || Arcs.size() < 2) return false;
  if (Arcs[0] > 2 || (Arcs[0] < 2 && Arcs[1] >= 40)) return false;
  // The first subidentifier is a 32-bit value like the others, or the
  // octets written could not be read back.
  if (uint64_t{Arcs[0]} * 40 + Arcs[1] > 0xFFFFFFFFull) return false;
  Content.reserve(32);
  PutSubidentifier(Content, uint64_t{Arcs[0]} * 40 + Arcs[1]);
  for (size_t I = 2; I < Arcs.size(); ++I) PutSubidentifier(Content, Arcs[I]);
  return true;
}

bool BerToOid(const uint8_t* Content, size_t Count, std::string& Text) {
  Text.clear();
  if (Count == 0 || Content == nullptr) return false;
  std::string Out;
  size_t Subidentifiers = 0;
  size_t Pos = 0;
  while (Pos < Count) {
    if (Content[Pos] == 0x80) return false;
    uint64_t Value = 0;
    size_t Octets = 0;
    while (true) {
      if (Pos >= Count || Octets == 5) return false;
      const uint8_t Octet = Content[Pos++];
      ++Octets;
      Value = (Value << 7) | (Octet & 0x7F);
      if (!(Octet & 0x80)) break;
    }
    if (Value > 0xFFFFFFFFull) return false;
    // The first subidentifier holds two arcs: the arc limit is the same as
    // for text, so whatever is read can be written again.
    if (++Subidentifiers + 1 > MaxArcs) return false;
    if (Subidentifiers == 1) {
      if (Value <= 39)
        Out = "0." + std::to_string(Value);
      else if (Value <= 79)
        Out = "1." + std::to_string(Value - 40);
      else
        Out = "2." + std::to_string(Value - 80);
    } else {
      Out += '.';
      Out += std::to_string(Value);
    }
  }
  Text = std::move(Out);
  return true;
}

int OidCompare(const std::string& A, const std::string& B) {
  const auto X = LooseArcs(A), Y = LooseArcs(B);
  const size_t Common = X.size() < Y.size() ? X.size() : Y.size();
  for (size_t I = 0; I < Common; ++I)
    if (X[I] != Y[I]) return X[I] < Y[I] ? -1 : 1;
  if (X.size() == Y.size()) return 0;
  return X.size() < Y.size() ? -1 : 1;
}

bool OidIsPrefix(const std::string& Root, const std::string& Oid) {
  const auto R = LooseArcs(Root), O = LooseArcs(Oid);
  if (R.size() > O.size()) return false;
  for (size_t I = 0; I < R.size(); ++I)
    if (R[I] != O[I]) return false;
  return true;
}

bool OidTail(const std::string& Root, const std::string& Oid, std::string& Tail) {
  Tail.clear();
  const auto R = LooseArcs(Root), O = LooseArcs(Oid);
  if (R.size() >= O.size() || !OidIsPrefix(Root, Oid)) return false;
  // Skip as many dotted arcs of Oid's own text as Root has.
  size_t Pos = (!Oid.empty() && Oid[0] == '.') ? 1 : 0;
  for (size_t I = 0; I < R.size(); ++I) {
    const size_t Dot = Oid.find('.', Pos);
    if (Dot == std::string::npos) return false;
    Pos = Dot + 1;
  }
  Tail = Oid.substr(Pos);
  return true;
}

}  // namespace Kinlet
