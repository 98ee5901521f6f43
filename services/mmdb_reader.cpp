/*
 * Answers address lookups straight from the bytes of a database file held in memory. Construction
 * finds the metadata near the end of the file, reads it and derives the bounds of the search tree
 * and of the data section; the const methods work within those bounds and change no member. A
 * lookup parses the address text, walks the tree by one address bit per step, turns the record it
 * stops at into a data-section offset and gives that to a decoder made for the call. Verify runs
 * the same record and offset steps over the whole tree.
 */
#include "services/mmdb_reader.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <vector>

#include "services/mmdb_decoder.h"

namespace Meterix {
namespace {

// The format's metadata start marker: AB CD EF and the maker's 11-letter
// host name.
constexpr uint8_t Marker[14] = {0xAB, 0xCD, 0xEF, 0x4D, 0x61, 0x78, 0x4D, 0x69, 0x6E, 0x64, 0x2E, 0x63, 0x6F, 0x6D};
// How far back from the end of the file the marker is looked for: 128 KiB. A marker that starts
// earlier counts as missing.
constexpr size_t MetadataSearch = 131072;
// The bytes between the tree and the data section. Record values count them too, so the first data
// byte has the record node count + 16.
constexpr uint64_t Separator = 16;

[[noreturn]] void TreeCorrupt() { throw EMMDBError("The search tree is corrupt"); }

uint64_t MetadataNumber(const TJsonNode& Metadata, const char* Name) {
  const TJsonNode* Node = Metadata.Find(Name);
  if (!Node) throw EMMDBError(std::string("Missing metadata field: ") + Name);
  uint64_t V;
  try {
    // A JSON error is turned into EMMDBError here, so a caller of the reader has one error type to
    // catch for bad metadata.
    V = Node->GetUInt64();
  } catch (const EJsonError&) {
    throw EMMDBError(std::string("Metadata field is not a number: ") + Name);
  }
  return V;
}

// A decimal integer as the Part's integer parser reads it: an optional
// sign, digits, nothing else, within 32 bits.
int32_t ParseDecimal(std::string_view Text) {
  int32_t V = 0;
  const char* First = Text.data();
  const char* Last = Text.data() + Text.size();
  // from_chars reads a minus sign but refuses a plus, so a plus is stepped over first.
  if (First != Last && *First == '+') ++First;
  const auto R = std::from_chars(First, Last, V, 10);
  if (First == Last || R.ec != std::errc() || R.ptr != Last)
    throw EMMDBError("'" + std::string(Text) + "' is not a valid integer value");
  return V;
}

uint16_t ParseGroup(std::string_view Text) {
  // Four hex digits are the most that fit 16 bits, and leading zeros count: "0db8" passes, "00db8"
  // does not.
  if (Text.size() > 4) throw EMMDBError("Invalid address format");
  uint16_t V = 0;
  const auto R = std::from_chars(Text.data(), Text.data() + Text.size(), V, 16);
  if (R.ec != std::errc() || R.ptr != Text.data() + Text.size())
    throw EMMDBError("'" + std::string(Text) + "' is not a valid integer value");
  return V;
}

// The parts between separators, counted, the first Capacity of them kept:
// an address is read on every lookup, and a vector for a dozen parts would
// be the lookup's only allocations.
template <size_t Capacity>
struct TParts {
  std::array<std::string_view, Capacity> Kept;
  size_t Count = 0;
  size_t NonEmpty = 0;
};

template <size_t Capacity>
TParts<Capacity> Split(std::string_view Text, char Sep) {
  TParts<Capacity> Parts;
  size_t Start = 0;
  for (;;) {
    const size_t At = Text.find(Sep, Start);
    const std::string_view Part =
        Text.substr(Start, At == std::string_view::npos ? std::string_view::npos : At - Start);
    if (Parts.Count < Capacity) Parts.Kept[Parts.Count] = Part;
    // Counting goes on past Capacity so that the caller can tell surplus parts from a full array.
    // A separator at an end yields an empty part: "::1" gives "", "" and "1".
    ++Parts.Count;
    Parts.NonEmpty += !Part.empty();
    if (At == std::string_view::npos) return Parts;
    Start = At + 1;
  }
}

}  // namespace

TMMDBReader::TMMDBReader(std::span<const uint8_t> File) : FFile(File) {
  if (File.size() > MaxFileSize) throw EMMDBError("The database is too large");
  FindMetadata();
  ReadMetadata();
}

void TMMDBReader::FindMetadata() {
  const size_t Size = FFile.size();
  const size_t L = std::min(Size, MetadataSearch);
  // The last marker in the last L bytes that is followed by at least one
  // byte.
  if (Size >= sizeof Marker + 1) {
    const size_t Lowest = Size - L;
    // Start is lowered before it is used, so the first place tried leaves one byte after the
    // marker: in a file of 100 bytes that is 85, with the metadata at 99. Going backwards makes
    // the last marker win over equal bytes earlier in the data.
    for (size_t Start = Size - sizeof Marker; Start-- > Lowest;) {
      if (std::memcmp(FFile.data() + Start, Marker, sizeof Marker) == 0) {
        FMetadataStart = Start + sizeof Marker;
        return;
      }
    }
  }
  throw EMMDBError("Cannot find metadata");
}

void TMMDBReader::ReadMetadata() {
  TMMDBDecoder Decoder(FFile.subspan(FMetadataStart));
  FMetadata = Decoder.Decode(0);
  if (FMetadata->Kind() != TJsonKind::jkObject) throw EMMDBError("Metadata is not a map");
  const uint64_t Major = MetadataNumber(*FMetadata, "binary_format_major_version");
  const uint64_t Minor = MetadataNumber(*FMetadata, "binary_format_minor_version");
  // The version is judged before the other fields are read, so a file of another version is
  // reported as that and not as one with a missing field.
  if (Major != 2 || Minor != 0) throw EMMDBError("Unknown database version");
  const uint64_t Nodes = MetadataNumber(*FMetadata, "node_count");
  const uint64_t Record = MetadataNumber(*FMetadata, "record_size");
  const uint64_t Version = MetadataNumber(*FMetadata, "ip_version");
  if (Record != 24 && Record != 28 && Record != 32)
    throw EMMDBError("Unknown record size " + std::to_string(Record));
  if (Version != 4 && Version != 6) throw EMMDBError("Unknown IP version " + std::to_string(Version));
  // Checked before the cast below, which would otherwise cut a larger count down to a plausible
  // one.
  if (Nodes > UINT32_MAX) TreeCorrupt();
  FNodeCount = static_cast<uint32_t>(Nodes);
  FRecordSize = static_cast<uint16_t>(Record);
  FIpVersion = static_cast<uint16_t>(Version);
  // A node is two records of FRecordSize bits, so its bytes are 2 * size / 8: 6, 7 or 8 for 24, 28
  // or 32.
  FNodeByteSize = FRecordSize / 4;
  FSearchTreeSize = uint64_t(FNodeCount) * uint64_t(FNodeByteSize);
  // The tree and its separator end before the marker; the data section is
  // what lies between them.
  FDataStart = FSearchTreeSize + Separator;
  FDataEnd = FMetadataStart - sizeof Marker;
  // This bound is what lets ReadRecord go without a check of its own: the tree lies wholly before
  // the marker. Equality passes and means an empty data section, in which RecordOffset refuses any
  // record.
  if (FDataStart > FDataEnd) TreeCorrupt();
  // An IPv4 address in an IPv6 tree starts where 96 left steps lead; the
  // steps stop at the first record that is no node.
  if (FIpVersion == 6) {
    uint32_t Node = 0;
    // ReadRecord needs the node count and sizes set above. If the walk ends early, at a record
    // that is no node, FindRecord gives that one result for all IPv4 addresses.
    for (int I = 0; I < 96 && Node < FNodeCount; ++I) Node = ReadRecord(Node, false);
    FIpv4Start = Node;
  }
}

// Node must be below FNodeCount; the callers test that before they call, and nothing is checked
// here.
uint32_t TMMDBReader::ReadRecord(uint32_t Node, bool Right) const {
  const uint8_t* P = FFile.data() + uint64_t(Node) * uint64_t(FNodeByteSize);
  switch (FRecordSize) {
    case 24:
      P += Right ? 3 : 0;
      return (uint32_t(P[0]) << 16) | (uint32_t(P[1]) << 8) | P[2];
    case 28:
      // The fourth byte is shared: its low half tops the right record and its high half the left.
      // The bytes 12 34 56 AB 78 9A BC hold left A123456 and right B789ABC.
      if (Right) return (uint32_t(P[3] & 0x0F) << 24) | (uint32_t(P[4]) << 16) | (uint32_t(P[5]) << 8) | P[6];
      return (uint32_t(P[3] & 0xF0) << 20) | (uint32_t(P[0]) << 16) | (uint32_t(P[1]) << 8) | P[2];
    default:
      P += Right ? 4 : 0;
      return (uint32_t(P[0]) << 24) | (uint32_t(P[1]) << 16) | (uint32_t(P[2]) << 8) | P[3];
  }
}

uint32_t TMMDBReader::RecordOffset(uint32_t Record) const {
  // The subtraction may wrap for a small record, which is harmless because the test below looks at
  // the record itself first. With 1000 nodes, record 1016 is offset 0, and 1015 points into the
  // separator and is refused.
  const uint64_t Offset = uint64_t(Record) - FNodeCount - Separator;
  if (uint64_t(Record) < uint64_t(FNodeCount) + Separator || Offset >= FDataEnd - FDataStart) TreeCorrupt();
  return static_cast<uint32_t>(Offset);
}

TMMDBAddress TMMDBReader::ParseAddress(std::string_view Text) {
  TMMDBAddress A;
  if (Text.find('.') != std::string_view::npos) {
    A.Length = 4;
    const auto Parts = Split<4>(Text, '.');
    for (size_t I = 0; I < Parts.Count && I < 4; ++I)
      A.Bytes[I] = static_cast<uint8_t>(ParseDecimal(Parts.Kept[I]) & 0xFF);
    return A;
  }
  if (Text.find(':') == std::string_view::npos) throw EMMDBError("Invalid address format");
  A.Length = 16;
  const size_t Gap = Text.find("::");
  if (Gap != std::string_view::npos && Text.find("::", Gap + 1) != std::string_view::npos)
    throw EMMDBError("Invalid address format");
  // With one "::" at most (":::" holds two), empty parts come only from it
  // and from the two ends: eight groups make at most eleven parts.
  const auto Parts = Split<11>(Text, ':');
  if (Parts.NonEmpty > 8 || Parts.Count > Parts.Kept.size()) throw EMMDBError("Invalid address format");
  size_t Front = 0;
  // Groups are filled from the left up to the first empty part, then from the right back to the
  // last one; what lies between stays zero. "2001:db8::1" sets bytes 0 to 3 here and bytes 14 and
  // 15 in the loop below. With eight full groups both loops write the same bytes.
  for (; Front < Parts.Count && !Parts.Kept[Front].empty() && Front < 8; ++Front) {
    const uint16_t G = ParseGroup(Parts.Kept[Front]);
    A.Bytes[2 * Front] = uint8_t(G >> 8);
    A.Bytes[2 * Front + 1] = uint8_t(G);
  }
  size_t Back = 0;
  for (size_t I = Parts.Count; I > 0 && !Parts.Kept[I - 1].empty() && Back < 8; --I, ++Back) {
    const uint16_t G = ParseGroup(Parts.Kept[I - 1]);
    A.Bytes[14 - 2 * Back] = uint8_t(G >> 8);
    A.Bytes[15 - 2 * Back] = uint8_t(G);
  }
  return A;
}

bool TMMDBReader::FindRecord(const TMMDBAddress& Address, uint32_t& DataOffset) const {
  uint32_t Node = 0;
  if (Address.Length == 4 && FIpVersion == 6) Node = FIpv4Start;
  if (Address.Length == 16 && FIpVersion == 4) throw EMMDBError("Cannot lookup IPv6 in IPv4 database");
  const int Bits = Address.Length * 8;
  // Bits are taken from the most significant down: step 10 reads byte 1, bit 5. The walk stops as
  // soon as a record is no node, so a short network prefix ends it early.
  for (int I = 0; I < Bits && Node < FNodeCount; ++I)
    Node = ReadRecord(Node, (Address.Bytes[I >> 3] >> (7 - (I & 7))) & 1);
  // A record equal to the node count means no data for this address. A smaller one means that the
  // bits ran out inside the tree, which is also answered as not found.
  if (Node <= FNodeCount) return false;
  DataOffset = RecordOffset(Node);
  return true;
}

std::unique_ptr<TJsonNode> TMMDBReader::DecodeValue(uint32_t DataOffset) const {
  // The decoder spends its budget as it goes, so it is made anew for one value and not kept in the
  // reader.
  TMMDBDecoder Decoder(FFile.subspan(FDataStart, FDataEnd - FDataStart));
  return Decoder.Decode(DataOffset);
}

bool TMMDBReader::Lookup(std::string_view AddressText, std::unique_ptr<TJsonNode>& Value) const {
  uint32_t Offset;
  // Offset is set only when a record is found; otherwise it is never read, and Value is left as it
  // was.
  if (!FindRecord(ParseAddress(AddressText), Offset)) return false;
  Value = DecodeValue(Offset);
  return true;
}

bool TMMDBReader::LookupString(std::string_view AddressText, std::span<const std::string_view> Path,
                               std::string& Text) const {
  uint32_t Offset;
  if (!FindRecord(ParseAddress(AddressText), Offset)) return false;
  TMMDBDecoder Decoder(FFile.subspan(FDataStart, FDataEnd - FDataStart));
  return Decoder.FindString(Offset, Path, Text);
}

void TMMDBReader::Verify() const {
  std::vector<uint32_t> Offsets;
  for (uint32_t Node = 0; Node < FNodeCount; ++Node) {
    for (bool Right : {false, true}) {
      const uint32_t Record = ReadRecord(Node, Right);
      // Many nodes can lead to one value, so offsets are gathered first and made distinct below.
      // RecordOffset raises on a bad record here, before any value is decoded.
      if (Record > FNodeCount) Offsets.push_back(RecordOffset(Record));
    }
  }
  std::sort(Offsets.begin(), Offsets.end());
  Offsets.erase(std::unique(Offsets.begin(), Offsets.end()), Offsets.end());
  const auto Data = FFile.subspan(FDataStart, FDataEnd - FDataStart);
  for (uint32_t Offset : Offsets) TMMDBDecoder(Data).Check(Offset);
}

}  // namespace Meterix
