// Element types of the library's ASN.1 schemas, the table that ties each
// type to its schema word and its DER identifier octet, and the identifier
// of an element as read from DER input.
//
// The table is the only place where words, types and identifier octets
// meet: the schema compiler looks words up in it, the decoder looks read
// identifiers up in it, so a type cannot be known to one and not the other.
// 3F marks the four structural types, which have no identifier of their
// own; no identifier read from input ever equals it, since 3F introduces a
// high tag number.
#pragma once

#include <cstdint>
#include <string>

namespace Kinlet::Crypto {

enum class TKinletCryptoASN1DataType : uint8_t {
  dtAny = 0,
  dtImplicitArray = 1,
  dtChoice = 2,
  dtSimpleChoice = 3,
  dtBoolean = 4,
  dtInteger = 5,
  dtBit = 6,
  dtOctetString = 7,
  dtNull = 8,
  dtObjectIdentifier = 9,
  dtEnumerated = 10,
  dtUTF8String = 11,
  dtNumericString = 12,
  dtPrintableString = 13,
  dtTeletexString = 14,
  dtVideotexString = 15,
  dtIA5String = 16,
  dtGraphicString = 17,
  dtVisibleString = 18,
  dtGeneralString = 19,
  dtUniversalString = 20,
  dtBMPString = 21,
  dtUTCTime = 22,
  dtGeneralizedTime = 23,
  dtSequence = 24,
  dtSet = 25,
};

inline constexpr int KinletCryptoASN1DataTypeCount = 26;

struct TASN1ClassInfo {
  uint8_t Tag;
  const char* Name;
};

// The row of a type.
const TASN1ClassInfo& ASN1ClassInfo(TKinletCryptoASN1DataType Type);
// The first row whose word equals Word exactly (so "CHOICE" is dtChoice);
// seInvalidDataFormat for a word not in the table.
TKinletCryptoASN1DataType DataTypeByName(const std::string& Word);
// The first row whose identifier octet equals Tag (so 3F is dtAny);
// seInvalidDataFormat for an octet not in the table.
TKinletCryptoASN1DataType DataTypeByTag(uint8_t Tag);

// A set of types, as a simple choice lists its alternatives.
class TKinletCryptoASN1DataTypes {
 public:
  bool Contains(TKinletCryptoASN1DataType Type) const { return (FBits >> static_cast<int>(Type)) & 1u; }
  void Include(TKinletCryptoASN1DataType Type) { FBits |= 1u << static_cast<int>(Type); }
  bool Empty() const { return FBits == 0; }
  bool operator==(const TKinletCryptoASN1DataTypes&) const = default;

 private:
  uint32_t FBits = 0;
};

// BOOL, INT, NULL, ENUM, the string types and the two time types: what a
// CHOICE may hold and still become a simple choice.
bool IsSimpleDataType(TKinletCryptoASN1DataType Type);
// The character string types, UniversalString and BMPString included.
bool IsStringDataType(TKinletCryptoASN1DataType Type);

// An identifier as read from DER: the first octet (class, form and the low
// five bits) and the whole tag number.  A schema node expects only numbers
// 0 to 30, which its one identifier octet holds whole; an identifier with a
// high tag number therefore never equals a node's.
struct TKinletCryptoAsn1Tag {
  uint8_t Identifier = 0;
  uint32_t Number = 0;

  bool HighNumber() const { return (Identifier & 0x1F) == 0x1F; }
  bool Universal() const { return (Identifier & 0xC0) == 0; }
  bool Equals(uint8_t NodeTag) const { return !HighNumber() && Identifier == NodeTag; }
};

// The type of a universal identifier read from input: seInvalidDataFormat
// when it is not in the table (a high tag number never is).
TKinletCryptoASN1DataType DataTypeOfTag(const TKinletCryptoAsn1Tag& Tag);

}  // namespace Kinlet::Crypto
