/*
 * Maps between element types, schema words and DER identifier octets through one constant table.
 * Lookup by type is a direct index, while words and octets are searched from the front, so the
 * first of several equal rows wins.
 */
#include "kinlet/crypto/asn1_data_type.h"

#include <array>

#include "kinlet/crypto/crypto_error.h"

namespace Kinlet::Crypto {

namespace {

using enum TKinletCryptoASN1DataType;

// Rows must stand in enum order, not tag order, because the index is the type's value: UTCTIME
// (17) follows BMPSTR (1E). A row too few would still compile and leave a zero tag and a null name
// at the end.
constexpr std::array<TASN1ClassInfo, KinletCryptoASN1DataTypeCount> ClassInfos = {{
    {0x3F, "ANY"},          {0x3F, "ARRAY"},        {0x3F, "CHOICE"},       {0x3F, "CHOICE"},
    {0x01, "BOOL"},         {0x02, "INT"},          {0x03, "BIT"},          {0x04, "OCTSTR"},
    {0x05, "NULL"},         {0x06, "OID"},          {0x0A, "ENUM"},         {0x0C, "UTF8STR"},
    {0x12, "NUMERICSTR"},   {0x13, "PRINTABLESTR"}, {0x14, "TELETEXSTR"},   {0x15, "VIDEOTEXSTR"},
    {0x16, "IA5STR"},       {0x19, "GRAPHICSTR"},   {0x1A, "VISIBLESTR"},   {0x1B, "GENERALSTR"},
    {0x1C, "UNIVERSALSTR"}, {0x1E, "BMPSTR"},       {0x17, "UTCTIME"},      {0x18, "GENTIME"},
    {0x30, "SEQ"},          {0x31, "SET"},
}};

[[noreturn]] void RaiseInvalidFormat() {
  throw EKinletCryptoError::CreateCode(TKinletCryptoErrorCode::seInvalidDataFormat);
}

}  // namespace

const TASN1ClassInfo& ASN1ClassInfo(TKinletCryptoASN1DataType Type) {
  return ClassInfos.at(static_cast<size_t>(Type));
}

TKinletCryptoASN1DataType DataTypeByName(const std::string& Word) {
  for (size_t I = 0; I < ClassInfos.size(); ++I)
    if (Word == ClassInfos[I].Name) return static_cast<TKinletCryptoASN1DataType>(I);
  RaiseInvalidFormat();
}

TKinletCryptoASN1DataType DataTypeByTag(uint8_t Tag) {
  for (size_t I = 0; I < ClassInfos.size(); ++I)
    if (ClassInfos[I].Tag == Tag) return static_cast<TKinletCryptoASN1DataType>(I);
  RaiseInvalidFormat();
}

TKinletCryptoASN1DataType DataTypeOfTag(const TKinletCryptoAsn1Tag& Tag) {
  // Without this test an identifier of 3F would find the first structural row and pass as dtAny.
  if (Tag.HighNumber()) RaiseInvalidFormat();
  return DataTypeByTag(Tag.Identifier);
}

bool IsStringDataType(TKinletCryptoASN1DataType Type) {
  // Relies on the string types being contiguous in the enum, values 11 to 21.
  return Type >= dtUTF8String && Type <= dtBMPString;
}

bool IsSimpleDataType(TKinletCryptoASN1DataType Type) {
  return Type == dtBoolean || Type == dtInteger || Type == dtNull || Type == dtEnumerated ||
         IsStringDataType(Type) || Type == dtUTCTime || Type == dtGeneralizedTime;
}

}  // namespace Kinlet::Crypto
