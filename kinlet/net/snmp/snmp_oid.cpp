#include "kinlet/net/snmp/snmp_oid.h"

#include <array>
#include <charconv>

namespace Kinlet {

namespace {

constexpr size_t MaxArcs = 128;

// The arcs of a dotted text; false on anything OidToBer refuses at the
// text level (empty arc, stray character, 33-bit arc, trailing dot).
bool ParseArcs(const std::string& Text, std::array<uint32_t, MaxArcs>& Arcs, size_t& Count) {
  Count = 0;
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
    if (Count == MaxArcs) return false;
    Arcs[Count++] = static_cast<uint32_t>(Value);
    if (Pos == Text.size()) return true;
    if (Text[Pos] != '.') return false;
    ++Pos;
    if (Pos == Text.size()) return false;
  }
}

// Lenient arc reader for comparisons: an unparsable arc reads as far as
// its digits go, so comparing never fails.  It walks the text in place:
// the counters' answer is compared with the request every second, and a
// list of arcs per side cost more than the rest of the check.
class TLooseArcs {
 public:
  explicit TLooseArcs(const std::string& Text) : FText(Text), FPos((!Text.empty() && Text[0] == '.') ? 1 : 0) {}
  bool Next(uint64_t& Value) {
    if (FPos >= FText.size()) return false;
    Value = 0;
    while (FPos < FText.size() && FText[FPos] != '.') {
      const char C = FText[FPos];
      if (C >= '0' && C <= '9' && Value < (uint64_t{1} << 40)) Value = Value * 10 + static_cast<uint64_t>(C - '0');
      ++FPos;
    }
    ++FPos;
    return true;
  }

 private:
  const std::string& FText;
  size_t FPos;
};

size_t LooseArcCount(const std::string& Text) {
  TLooseArcs Arcs(Text);
  size_t Count = 0;
  for (uint64_t Value = 0; Arcs.Next(Value);) ++Count;
  return Count;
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
  // On the stack: every poll's request is written from its OIDs' text.
  std::array<uint32_t, MaxArcs> Arcs;
  size_t Count = 0;
  if (!ParseArcs(Text, Arcs, Count) || Count < 2) return false;
  if (Arcs[0] > 2 || (Arcs[0] < 2 && Arcs[1] >= 40)) return false;
  // The first subidentifier is a 32-bit value like the others, or the
  // octets written could not be read back.
  if (uint64_t{Arcs[0]} * 40 + Arcs[1] > 0xFFFFFFFFull) return false;
  Content.reserve(32);
  PutSubidentifier(Content, uint64_t{Arcs[0]} * 40 + Arcs[1]);
  for (size_t I = 2; I < Count; ++I) PutSubidentifier(Content, Arcs[I]);
  return true;
}

namespace {

// Reads the subidentifiers of BER content with every limit the text form
// has, handing each arc to Arc (the first subidentifier as two arcs).
template <typename TArc>
bool ReadBerArcs(const uint8_t* Content, size_t Count, TArc Arc) {
  if (Count == 0 || Content == nullptr) return false;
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
      const uint64_t First = Value <= 39 ? 0 : Value <= 79 ? 1 : 2;
      Arc(First);
      Value -= First * 40;
    }
    Arc(Value);
  }
  return true;
}

}  // namespace

bool BerToOid(const uint8_t* Content, size_t Count, std::string& Text) {
  Text.clear();
  std::string Out;
  Out.reserve(Count * 3 + 2);
  const bool Ok = ReadBerArcs(Content, Count, [&Out](uint64_t Value) {
    // Digits straight into the text: every answer's OIDs are read back.
    char Digits[20];
    const auto End = std::to_chars(Digits, Digits + sizeof Digits, Value).ptr;
    if (!Out.empty()) Out += '.';
    Out.append(Digits, End);
  });
  if (!Ok) return false;
  Text = std::move(Out);
  return true;
}

bool BerOidValid(const uint8_t* Content, size_t Count) {
  // ReadBerArcs' limits without its arithmetic: every answer's OIDs pass
  // here.  Five octets carry 35 bits, so the first may hold only 4.
  if (Count == 0 || Content == nullptr) return false;
  // Most OIDs are arcs below 128 only, one octet each: valid when no octet
  // continues and there are not too many.
  if (Count + 1 <= MaxArcs) {
    uint8_t Any = 0;
    for (size_t I = 0; I < Count; ++I) Any |= Content[I];
    if (!(Any & 0x80)) return true;
  }
  size_t Subidentifiers = 0;
  size_t Pos = 0;
  while (Pos < Count) {
    if (Content[Pos] == 0x80) return false;
    const size_t Start = Pos;
    while (Content[Pos] & 0x80) {
      ++Pos;
      if (Pos >= Count || Pos - Start == 5) return false;
    }
    ++Pos;
    if (Pos - Start == 5 && (Content[Start] & 0x7F) > 0x0F) return false;
    if (++Subidentifiers + 1 > MaxArcs) return false;
  }
  return true;
}

int OidCompare(const std::string& A, const std::string& B) {
  TLooseArcs X(A), Y(B);
  while (true) {
    uint64_t U = 0, V = 0;
    const bool HasX = X.Next(U), HasY = Y.Next(V);
    if (!HasX || !HasY) return HasX == HasY ? 0 : (HasX ? 1 : -1);
    if (U != V) return U < V ? -1 : 1;
  }
}

bool OidIsPrefix(const std::string& Root, const std::string& Oid) {
  TLooseArcs R(Root), O(Oid);
  for (uint64_t U = 0, V = 0; R.Next(U);)
    if (!O.Next(V) || U != V) return false;
  return true;
}

bool OidTail(const std::string& Root, const std::string& Oid, std::string& Tail) {
  Tail.clear();
  const size_t RootArcs = LooseArcCount(Root);
  if (RootArcs >= LooseArcCount(Oid) || !OidIsPrefix(Root, Oid)) return false;
  // Skip as many dotted arcs of Oid's own text as Root has.
  size_t Pos = (!Oid.empty() && Oid[0] == '.') ? 1 : 0;
  for (size_t I = 0; I < RootArcs; ++I) {
    const size_t Dot = Oid.find('.', Pos);
    if (Dot == std::string::npos) return false;
    Pos = Dot + 1;
  }
  Tail = Oid.substr(Pos);
  return true;
}

}  // namespace Kinlet
