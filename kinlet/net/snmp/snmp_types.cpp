/*
 * Turns the tag and content octets of a decoded value into numbers, text and printable names. The
 * varbind readers pass their tag and buffer to the raw readers, which check tag and width before
 * folding the octets, so both forms give the same answers. Nothing here keeps state between calls,
 * and a value that does not qualify as a number comes back as the caller's Default.
 */
#include "kinlet/net/snmp/snmp_types.h"

#include <array>

namespace Kinlet {

namespace {

bool IsIntegerTag(uint8_t Tag) {
  switch (Tag) {
    case SnmpTag::Boolean:
    case SnmpTag::Integer:
    case SnmpTag::Enumerated:
    case SnmpTag::Counter32:
    case SnmpTag::Gauge32:
    case SnmpTag::TimeTicks:
    case SnmpTag::Counter64:
      return true;
    default:
      return false;
  }
}

// The ninth octet is only there to keep a 64-bit unsigned value positive.
bool IntegerWidthOk(const uint8_t* Value, size_t Size) {
  // The size test comes first, so an empty value's pointer is never read.
  if (Size == 0 || Size > 9) return false;
  return Size < 9 || Value[0] == 0;
}

uint64_t FoldBigEndian(const uint8_t* Value, size_t Size) {
  uint64_t Result = 0;
  // With nine octets the leading zero is shifted out at the top, so no set bit is lost.
  for (size_t I = 0; I < Size; ++I) Result = (Result << 8) | Value[I];
  return Result;
}

}  // namespace

bool IsSnmpExceptionTag(uint8_t Tag) {
  return Tag == SnmpTag::NoSuchObject || Tag == SnmpTag::NoSuchInstance || Tag == SnmpTag::EndOfMibView;
}

bool IsSnmpExceptionValue(const TKinletSnmpVarBind& VarBind) { return IsSnmpExceptionTag(VarBind.Tag); }

int64_t SnmpValueAsInt64(uint8_t Tag, const uint8_t* Value, size_t Size, int64_t Default) {
  if (!IsIntegerTag(Tag) || !IntegerWidthOk(Value, Size)) return Default;
  uint64_t Result = FoldBigEndian(Value, Size);
  // Sign extension for short values: FF 38 folds to 65336, and filling the bits from 16 up makes
  // it -200. Eight octets already fill the result, and a shift by 64 would be undefined.
  if (Size < 8 && (Value[0] & 0x80)) Result |= ~uint64_t{0} << (8 * Size);
  return static_cast<int64_t>(Result);
}

uint64_t SnmpValueAsUInt64(uint8_t Tag, const uint8_t* Value, size_t Size, uint64_t Default) {
  if (!IsIntegerTag(Tag) || !IntegerWidthOk(Value, Size)) return Default;
  // No sign extension here: a single octet FF reads as 255, where the signed reader gives -1.
  return FoldBigEndian(Value, Size);
}

int64_t VarBindAsInt64(const TKinletSnmpVarBind& VarBind, int64_t Default) {
  return SnmpValueAsInt64(VarBind.Tag, VarBind.Value.data(), VarBind.Value.size(), Default);
}

uint64_t VarBindAsUInt64(const TKinletSnmpVarBind& VarBind, uint64_t Default) {
  return SnmpValueAsUInt64(VarBind.Tag, VarBind.Value.data(), VarBind.Value.size(), Default);
}

std::string VarBindAsString(const TKinletSnmpVarBind& VarBind) {
  // Octets are copied whatever the tag, embedded zeros included.
  return std::string(VarBind.Value.begin(), VarBind.Value.end());
}

std::string SnmpErrorStatusName(int32_t Code) {
  static const std::array<const char*, 19> Names = {
      "noError",   "tooBig",     "noSuchName",        "badValue",           "readOnly",
      "genErr",    "noAccess",   "wrongType",         "wrongLength",        "wrongEncoding",
      "wrongValue", "noCreation", "inconsistentValue", "resourceUnavailable", "commitFailed",
      "undoFailed", "authorizationError", "notWritable", "inconsistentName"};
  // Codes outside the table, negative ones too, keep their number: 19 gives "error(19)".
  if (Code >= 0 && Code < static_cast<int32_t>(Names.size())) return Names[static_cast<size_t>(Code)];
  return "error(" + std::to_string(Code) + ")";
}

std::string SnmpTagName(uint8_t Tag) {
  switch (Tag) {
    case 0x01: return "BOOLEAN";
    case 0x02: return "INTEGER";
    case 0x04: return "OCTET STRING";
    case 0x05: return "NULL";
    case 0x06: return "OBJECT IDENTIFIER";
    case 0x0A: return "ENUMERATED";
    case 0x30: return "SEQUENCE";
    case 0x31: return "SET";
    case 0x40: return "IpAddress";
    case 0x41: return "Counter32";
    case 0x42: return "Gauge32";
    case 0x43: return "TimeTicks";
    case 0x44: return "Opaque";
    case 0x46: return "Counter64";
    case 0x80: return "noSuchObject";
    case 0x81: return "noSuchInstance";
    case 0x82: return "endOfMibView";
    default: break;
  }
  static const char Hex[] = "0123456789ABCDEF";
  // An unlisted tag shows as two hex digits, 0xA2 as "[A2]".
  return std::string("[") + Hex[Tag >> 4] + Hex[Tag & 15] + "]";
}

}  // namespace Kinlet
