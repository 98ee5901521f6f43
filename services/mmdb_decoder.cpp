/*
 * Walks the records of an MMDB data section in place, from a given offset. Value visits a whole
 * record, either building a JSON tree (Decode) or only checking it (Check), while Find follows one
 * path of map keys and uses Skip to pass the entries that do not match. All of them read fields
 * through Header, which moves the caller's position forward, and damaged data ends the walk with
 * EMMDBError. FNodes and FText bound the work a small section can cause through pointers; they run
 * on across calls, since no entry point resets them.
 */
#include "services/mmdb_decoder.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "core/formats/xml_json_unicode.h"
#include "services/mmdb_float_text.h"
#include "services/mmdb_reader.h"

namespace Meterix {
namespace {

// The numbers are those of the MMDB format. A type not listed here ends in UnknownType when Value
// or Skip meets it.
enum : uint32_t {
  tPointer = 1,
  tString = 2,
  tDouble = 3,
  tUInt16 = 5,
  tUInt32 = 6,
  tMap = 7,
  tUInt64 = 9,
  tUInt128 = 10,
  tArray = 11,
  tBoolean = 14,
};

// The steps every field of a record takes, kept in the loop that decodes
// it: as calls they cost a whole record as much as the lookup.
#define METERIX_MMDB_INLINE [[gnu::always_inline]] inline

[[noreturn, gnu::cold]] void Corrupt() { throw EMMDBError("The data section is corrupt"); }

[[noreturn]] void UnknownType(uint32_t Type) {
  throw EMMDBError("Unknown data type " + std::to_string(Type));
}

// The widest payload each number type may have.
uint32_t MaxWidth(uint32_t Type) {
  switch (Type) {
    case tUInt16: return 2;
    case tUInt32: return 4;
    case tUInt64: return 8;
    case tUInt128: return 16;
    default: return 0;
  }
}

// The result points into Buf, which must outlive it; 24 characters hold the longest value, which
// has 20 digits.
std::string_view IntegerText(uint64_t Value, char (&Buf)[24]) {
  return {Buf, static_cast<size_t>(std::to_chars(Buf, Buf + sizeof Buf, Value).ptr - Buf)};
}

}  // namespace

METERIX_MMDB_INLINE uint8_t TMMDBDecoder::Byte(size_t Pos) const {
  if (Pos >= FSection.size()) Corrupt();
  return FSection[Pos];
}

// The bounds test subtracts instead of adding Pos and Count, so a huge Pos cannot wrap past it. A
// Count of 0 gives 0, which is how an integer stored without payload reads; callers pass at most
// 8, as more would shift bytes out.
METERIX_MMDB_INLINE uint64_t TMMDBDecoder::BigEndian(size_t Pos, uint32_t Count) const {
  if (Count > FSection.size() || Pos > FSection.size() - Count) Corrupt();
  uint64_t V = 0;
  for (uint32_t I = 0; I < Count; ++I) V = (V << 8) | FSection[Pos + I];
  return V;
}

// Reads a field's control byte and the bytes that extend it, leaving Pos at the payload. For a
// pointer, Size holds the target offset in the section instead of a length.
METERIX_MMDB_INLINE TMMDBDecoder::TField TMMDBDecoder::Header(size_t& Pos) const {
  const uint8_t Control = Byte(Pos++);
  TField F;
  F.Type = Control >> 5;
  if (F.Type == tPointer) {
    const uint32_t SS = (Control >> 3) & 3, VVV = Control & 7;
    const uint64_t B = BigEndian(Pos, SS + 1);
    Pos += SS + 1;
    static constexpr uint64_t Bias[4] = {0, 2048, 526336, 0};
    // With SS 0 to 2, VVV supplies the top bits, and the bias starts each form where the shorter
    // one ends. Bytes 0x28 0x00 0x10 give SS 1, VVV 0 and B 16, so the target is 16 + 2048 = 2064.
    // With SS 3 the four bytes are the whole offset.
    const uint64_t Target = SS == 3 ? B : (uint64_t(VVV) << (8 * (SS + 1))) + B + Bias[SS];
    if (Target >= FSection.size()) Corrupt();
    F.Size = static_cast<uint32_t>(Target);
    return F;
  }
  // Type 0 means that the type is in the next byte, less 7: a byte of 4 makes 11, an array. It
  // must be read before the size bytes, which follow it.
  if (F.Type == 0) F.Type = 7u + Byte(Pos++);
  const uint32_t S = Control & 31;
  if (S < 29) {
    F.Size = S;
  } else {
    // Sizes 29, 30 and 31 announce 1, 2 or 3 more bytes, added to a base. Size 30 with bytes 0x01
    // 0x00 gives 256 + 285 = 541.
    const uint32_t Extra = S - 28;
    const uint64_t B = BigEndian(Pos, Extra);
    Pos += Extra;
    static constexpr uint32_t Base[3] = {29, 285, 65821};
    F.Size = static_cast<uint32_t>(Base[Extra - 1] + B);
  }
  return F;
}

// Follows at most one pointer. Pos ends behind the header or pointer in the stream being read, At
// where the payload begins; callers take At == Pos to mean a field read in place, whose payload
// Pos must still pass.
METERIX_MMDB_INLINE TMMDBDecoder::TField TMMDBDecoder::Resolve(size_t& Pos, size_t& At) const {
  TField F = Header(Pos);
  At = Pos;
  if (F.Type != tPointer) return F;
  At = F.Size;
  F = Header(At);
  if (F.Type == tPointer) throw EMMDBError("A pointer points to another pointer");
  return F;
}

METERIX_MMDB_INLINE std::string_view TMMDBDecoder::Text(size_t At, uint32_t Size) {
  if (Size > FSection.size() || At > FSection.size() - Size) Corrupt();
  // Counted at each use, so a long string that many pointers share is charged every time.
  FText += Size;
  if (FText > TMMDBReader::MaxValueText) throw EMMDBError("A data record is too large");
  const std::string_view S(reinterpret_cast<const char*>(FSection.data() + At), Size);
  // Keys and most values are short ASCII: seen through here without the
  // full check's call, eight bytes at a time.
  uint64_t High = 0;
  size_t I = 0;
  for (; I + 8 <= S.size(); I += 8) {
    uint64_t Word;
    std::memcpy(&Word, S.data() + I, 8);
    High |= Word;
  }
  for (; I < S.size(); ++I) High |= static_cast<unsigned char>(S[I]);
  // The mask picks the top bit of each byte, which is clear in ASCII, so the byte order of the
  // loaded words does not matter.
  if ((High & 0x8080808080808080u) == 0) return S;
  try {
    ValidateUtf8(S, false);
  } catch (const EXmlJsonUnicodeError& E) {
    throw EMMDBError(std::string("A string of the database is not UTF-8: ") + E.what());
  }
  return S;
}

METERIX_MMDB_INLINE std::string_view TMMDBDecoder::Key(size_t& Pos) {
  size_t At;
  const TField F = Resolve(Pos, At);
  if (F.Type != tString) throw EMMDBError("Map key is not a string");
  const std::string_view S = Text(At, F.Size);
  if (At == Pos) Pos += F.Size;
  return S;
}

METERIX_MMDB_INLINE void TMMDBDecoder::CountNode() {
  if (++FNodes > TMMDBReader::MaxValueNodes) throw EMMDBError("A data record is too large");
}

// Also ends pointer loops: as a pointer may not lead to another pointer, a loop must pass through
// a map or array, and each of those adds a level.
void TMMDBDecoder::Enter(int32_t Depth) const {
  if (Depth >= TMMDBReader::MaxDepth) throw EMMDBError("The data is nested too deeply");
}

METERIX_MMDB_INLINE TJsonNode* TMMDBDecoder::Add(TJsonNode* Parent, std::string_view Name, TJsonKind Kind,
                                               std::string_view Text) {
  if (Parent) return Parent->AppendChild(Kind, Name, Text);
  FRoot = TJsonNode::NewArenaRoot(Kind, Text);
  return FRoot.get();
}

// With Build false the same bounds, type and limit checks run, but no node is made.
template <bool Build>
void TMMDBDecoder::Value(size_t& Pos, int32_t Depth, TJsonNode* Parent, std::string_view Name) {
  size_t At;
  const TField F = Resolve(Pos, At);
  const bool Direct = At == Pos;
  CountNode();
  size_t End = At;  // where the field ends, for a field read in place
  switch (F.Type) {
    case tString: {
      const std::string_view S = Text(At, F.Size);
      End = At + F.Size;
      if constexpr (Build) Add(Parent, Name, TJsonKind::jkString, S);
      break;
    }
    case tDouble: {
      if (F.Size != 8) throw EMMDBError("Invalid size of a double");
      const uint64_t Bits = BigEndian(At, 8);
      double D;
      std::memcpy(&D, &Bits, 8);
      // JSON has no form for NaN or infinity.
      if (!std::isfinite(D)) throw EMMDBError("A double is not a finite number");
      End = At + 8;
      if constexpr (Build) {
        if (ShortFloatText(D, FNumber)) {
          Add(Parent, Name, TJsonKind::jkNumber, FNumber);
        } else {
          char Buf[JsonFloatRoom];
          Add(Parent, Name, TJsonKind::jkNumber, JsonFloatText(D, Buf));
        }
      }
      break;
    }
    case tUInt16:
    case tUInt32:
    case tUInt64: {
      if (F.Size > MaxWidth(F.Type)) throw EMMDBError("An integer is wider than its type");
      const uint64_t V = BigEndian(At, F.Size);
      End = At + F.Size;
      if constexpr (Build) {
        if (Parent) {
          Parent->AppendInteger(Name, V);
        } else {
          char Buf[24];
          Add(Parent, Name, TJsonKind::jkNumber, IntegerText(V, Buf));
        }
      }
      break;
    }
    case tUInt128: {
      if (F.Size > 16) throw EMMDBError("An integer is wider than its type");
      // The last 8 bytes make the low half and what precedes them the high half: with 10 bytes,
      // High takes 2 and Low the other 8. The node is an array with the low half first.
      const uint32_t HighBytes = F.Size > 8 ? F.Size - 8 : 0;
      const uint64_t High = BigEndian(At, HighBytes);
      const uint64_t Low = BigEndian(At + HighBytes, F.Size - HighBytes);
      End = At + F.Size;
      if constexpr (Build) {
        TJsonNode* Node = Add(Parent, Name, TJsonKind::jkArray, {});
        Node->AppendInteger({}, Low);
        Node->AppendInteger({}, High);
      }
      break;
    }
    case tBoolean:
      // A boolean has no payload: its size is its value, so End stays at At.
      if constexpr (Build) Add(Parent, Name, TJsonKind::jkBoolean, F.Size != 0 ? "true" : "false");
      break;
    case tMap:
    case tArray: {
      Enter(Depth);
      // Every entry takes at least one byte: a count beyond the section is
      // refused before anything is made for it.  Nothing is reserved on
      // the count's word: the entries are made as they are proven.
      if (F.Size > FSection.size() - At) Corrupt();
      TJsonNode* Node = nullptr;
      if constexpr (Build) Node = Add(Parent, Name, F.Type == tMap ? TJsonKind::jkObject : TJsonKind::jkArray, {});
      for (uint32_t I = 0; I < F.Size; ++I) {
        // End is the cursor through the entries. For a map reached by a pointer it runs in the
        // target, while Pos stays behind the pointer.
        const std::string_view Key = F.Type == tMap ? this->Key(End) : std::string_view();
        Value<Build>(End, Depth + 1, Node, Key);
      }
      break;
    }
    default:
      UnknownType(F.Type);
  }
  if (Direct) Pos = End;
}

// Moves Pos past one field without following pointers: Header has already passed the pointer, and
// its target lies elsewhere.
void TMMDBDecoder::Skip(size_t& Pos, int32_t Depth) {
  CountNode();
  const TField F = Header(Pos);
  switch (F.Type) {
    case tPointer:
    case tBoolean:
      return;
    case tString:
    case tDouble:
    case tUInt16:
    case tUInt32:
    case tUInt64:
    case tUInt128:
      if (F.Size > FSection.size() - Pos) Corrupt();
      Pos += F.Size;
      return;
    case tMap:
    case tArray: {
      Enter(Depth);
      // A map entry is two fields, a key and a value.
      const uint64_t Items = uint64_t(F.Size) * (F.Type == tMap ? 2 : 1);
      if (Items > FSection.size() - Pos) Corrupt();
      for (uint64_t I = 0; I < Items; ++I) Skip(Pos, Depth + 1);
      return;
    }
    default:
      UnknownType(F.Type);
  }
}

// Each level consumes one key of Path; once Path is empty, the field reached must be a string. A
// missing key or another type gives false and leaves Result as it was.
bool TMMDBDecoder::Find(size_t& Pos, std::span<const std::string_view> Path, std::string& Result, int32_t Depth) {
  size_t At;
  const TField F = Resolve(Pos, At);
  CountNode();
  if (Path.empty()) {
    if (F.Type != tString) return false;
    Result.assign(Text(At, F.Size));
    return true;
  }
  if (F.Type != tMap) return false;
  Enter(Depth);
  if (F.Size > FSection.size() - At) Corrupt();
  for (uint32_t I = 0; I < F.Size; ++I) {
    // Key has moved At to the entry's value. The first matching key decides: a later duplicate is
    // not tried.
    if (Key(At) == Path.front()) return Find(At, Path.subspan(1), Result, Depth + 1);
    Skip(At, Depth + 1);
  }
  return false;
}

std::unique_ptr<TJsonNode> TMMDBDecoder::Decode(size_t Offset) {
  // Drops a partial tree left by an earlier Decode that threw.
  FRoot.reset();
  Value<true>(Offset, 0, nullptr, {});
  return std::move(FRoot);
}

void TMMDBDecoder::Check(size_t Offset) { Value<false>(Offset, 0, nullptr, {}); }

bool TMMDBDecoder::FindString(size_t Offset, std::span<const std::string_view> Path, std::string& Text) {
  return Find(Offset, Path, Text, 0);
}

}  // namespace Meterix
