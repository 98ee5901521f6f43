// Turns a decoded element's content into values: bytes, integers, object
// identifiers, texts and times.  It has no state: every operation takes the
// source stream and the element's LexemData, and reads the loaded content
// when the node has it, else the stream.
//
// These operations also serve the decoder's content checks (identifiers,
// UniversalString, times), so whatever they refuse, a document refuses.
// Texts are UTF-8.  Times are local date-times counted in days since
// 1899-12-30, the fraction being the time of day (the encoding the rest of
// the program stores); the crypto library computes it itself because it
// stands below the code that owns that type.
#pragma once

#include <cstdint>
#include <string>

#include "kinlet/crypto/asn1_data_type.h"
#include "kinlet/crypto/asn1_lexem_info.h"
#include "kinlet/crypto/crypto_types.h"

namespace Kinlet::Crypto {

class TKinletCryptoAsn1Stream;

class TKinletCryptoASN1Reader {
 public:
  // Count content bytes from Position (relative to the content);
  // seInvalidDataFormat for a range outside the content.
  static void ReadContent(const TKinletCryptoAsn1Stream* Source, const TKinletCryptoLexemData& Data,
                          int64_t Position, uint8_t* Buffer, int64_t Count);
  // All content bytes; a BIT STRING without its unused-bits octet.
  static TBytes GetBytes(const TKinletCryptoAsn1Stream* Source, const TKinletCryptoLexemData& Data);
  static bool GetBoolean(const TKinletCryptoAsn1Stream* Source, const TKinletCryptoLexemData& Data);
  // A non-negative INTEGER's magnitude, big-endian without leading zeros
  // (one 00 for zero); empty, negative or non-minimal content is refused.
  static TBytes GetInteger(const TKinletCryptoAsn1Stream* Source, const TKinletCryptoLexemData& Data);
  static std::string GetOid(const TKinletCryptoAsn1Stream* Source, const TKinletCryptoLexemData& Data);
  static double GetDateTime(const TKinletCryptoAsn1Stream* Source, const TKinletCryptoLexemData& Data);
  static std::string GetText(const TKinletCryptoAsn1Stream* Source, const TKinletCryptoLexemData& Data);
  static std::string GetString(const TKinletCryptoAsn1Stream* Source, const TKinletCryptoLexemData& Data);

  // The character rule of a string type for content the decoder meets.
  static bool CheckCharacters(TKinletCryptoASN1DataType Type, const uint8_t* Content, size_t Size);
  static std::string OidText(const uint8_t* Content, size_t Size);
  // Days since 1899-12-30 of a UTC time written as UTCTime (13 characters)
  // or GeneralizedTime (15), converted to local time.
  static double TimeToLocalDateTime(TKinletCryptoASN1DataType Type, const uint8_t* Content, size_t Size);
};

}  // namespace Kinlet::Crypto
