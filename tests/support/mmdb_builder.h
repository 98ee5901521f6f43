// A small writer of IP database files byte by byte, for the cases the real
// writer never makes: hand-laid edge cases and hostile files (pointer
// cycles, counts past the end, trees that lead outside, truncations).
// Nothing here checks what it writes; that is the point.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace Meterix::Testing::Mmdb {

using Bytes = std::string;

// A control byte (and the extended type byte and size bytes) for Type with
// Size, as the format encodes them.
inline Bytes Header(uint32_t Type, uint32_t Size) {
  Bytes B;
  const uint8_t Top = Type <= 7 ? uint8_t(Type << 5) : 0;
  auto Control = [&](uint8_t Low) {
    B += char(Top | Low);
    if (Type > 7) B += char(Type - 7);
  };
  if (Size < 29) {
    Control(uint8_t(Size));
  } else if (Size < 285) {
    Control(29);
    B += char(Size - 29);
  } else if (Size < 65821) {
    Control(30);
    B += char((Size - 285) >> 8);
    B += char((Size - 285) & 0xFF);
  } else {
    Control(31);
    const uint32_t V = Size - 65821;
    B += char(V >> 16);
    B += char((V >> 8) & 0xFF);
    B += char(V & 0xFF);
  }
  return B;
}

inline Bytes BigEndian(uint64_t V, int Count) {
  Bytes B;
  for (int I = Count - 1; I >= 0; --I) B += char(I >= 8 ? 0 : (V >> (8 * I)) & 0xFF);
  return B;
}

inline Bytes Str(const std::string& S) { return Header(2, uint32_t(S.size())) + S; }
inline Bytes UInt(uint32_t Type, uint64_t V, int Width) { return Header(Type, uint32_t(Width)) + BigEndian(V, Width); }
inline Bytes U16(uint64_t V) { return UInt(5, V, 2); }
inline Bytes U32(uint64_t V) { return UInt(6, V, 4); }
inline Bytes U64(uint64_t V) { return UInt(9, V, 8); }
inline Bytes Bool(bool V) { return Header(14, V ? 1 : 0); }
inline Bytes Dbl(double D) {
  uint64_t Bits;
  std::memcpy(&Bits, &D, 8);
  return Header(3, 8) + BigEndian(Bits, 8);
}
inline Bytes MapHeader(uint32_t Count) { return Header(7, Count); }
inline Bytes ArrayHeader(uint32_t Count) { return Header(11, Count); }
inline Bytes Map(std::initializer_list<std::pair<std::string, Bytes>> Entries) {
  Bytes B = MapHeader(uint32_t(Entries.size()));
  for (const auto& [K, V] : Entries) B += Str(K) + V;
  return B;
}

// A pointer of the given size class (SS 0 to 3) to a data-section offset.
inline Bytes Ptr(uint64_t Target, int SS) {
  static constexpr uint64_t Bias[4] = {0, 2048, 526336, 0};
  const uint64_t V = Target - Bias[SS];
  const int Count = SS + 1;
  const uint8_t VVV = SS == 3 ? 0 : uint8_t((V >> (8 * Count)) & 7);
  return Bytes(1, char(0x20 | (SS << 3) | VVV)) + BigEndian(V, Count);
}

// One node of the search tree.
inline Bytes Node(uint32_t Left, uint32_t Right, int RecordSize) {
  switch (RecordSize) {
    case 24: return BigEndian(Left, 3) + BigEndian(Right, 3);
    case 28:
      return BigEndian(Left & 0xFFFFFF, 3) + char(((Left >> 20) & 0xF0) | ((Right >> 24) & 0x0F)) +
             BigEndian(Right & 0xFFFFFF, 3);
    default: return BigEndian(Left, 4) + BigEndian(Right, 4);
  }
}

inline const Bytes& Marker() {
  static const Bytes M("\xAB\xCD\xEF\x4D\x61\x78\x4D\x69\x6E\x64\x2E\x63\x6F\x6D", 14);
  return M;
}

inline Bytes Metadata(uint64_t NodeCount, int RecordSize, int IpVersion) {
  return Map({{"binary_format_major_version", U16(2)},
              {"binary_format_minor_version", U16(0)},
              {"node_count", U32(NodeCount)},
              {"record_size", U16(RecordSize)},
              {"ip_version", U16(IpVersion)}});
}

// Tree, separator, data section, marker, metadata.
inline Bytes File(const Bytes& Tree, const Bytes& Data, const Bytes& Meta) {
  return Tree + Bytes(16, '\0') + Data + Marker() + Meta;
}

}  // namespace Meterix::Testing::Mmdb
