/*
 * Converts the content octets of one element into bytes, numbers, identifiers, times and text. The
 * getters obtain their octets from ContentOf, which chooses between loaded bytes and a
 * range-checked part of the stream, so the conversions work on a plain span. GetBoolean,
 * GetInteger, GetOid and GetDateTime insist on a matching data type, while GetString and GetText
 * cover the rest by handing types to each other. Failures are thrown: seCannotConvert for a type
 * that does not fit, seInvalidDataFormat for content that breaks its encoding.
 */
#include "kinlet/crypto/asn1_reader.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <limits>
#include <span>

#include "kinlet/crypto/asn1_stream.h"
#include "kinlet/crypto/crypto_error.h"
#include "kinlet/crypto/hex_text.h"

namespace Kinlet::Crypto {

namespace {

using enum TKinletCryptoASN1DataType;
using TContent = std::span<const uint8_t>;

[[noreturn]] void Raise(TKinletCryptoErrorCode Code) { throw EKinletCryptoError::CreateCode(Code); }
[[noreturn]] void RaiseFormat() { Raise(TKinletCryptoErrorCode::seInvalidDataFormat); }
// Carries the same code as RaiseFormat, so a caller that tests the code sees both alike; only the
// text differs.
[[noreturn]] void RaiseTooLarge(const char* Text) {
  throw EKinletCryptoError(Text, TKinletCryptoErrorCode::seInvalidDataFormat);
}

// The content without copying: the loaded bytes when the node has them,
// else the range of the stream.
TContent ContentOf(const TKinletCryptoAsn1Stream* Source, const TKinletCryptoLexemData& Data) {
  // A span cannot exceed ptrdiff_t. Where that has 64 bits, only a negative length fails here;
  // with 32 bits, so does one above 2147483647.
  if (Data.Length < 0 || static_cast<uint64_t>(Data.Length) > static_cast<uint64_t>(std::numeric_limits<ptrdiff_t>::max()))
    RaiseTooLarge("ASN.1 value is too large for this platform");
  // Empty content needs neither bytes nor stream. The span's data pointer is then null, so callers
  // must check the size before they read.
  if (Data.Length == 0) return {};
  // Loaded bytes count only when their number equals Length; otherwise the stream is read.
  if (static_cast<int64_t>(Data.Bytes.size()) == Data.Length) return TContent(Data.Bytes);
  if (!Source) Raise(TKinletCryptoErrorCode::seInvalidInputArgs);
  const int64_t Start = Data.Offset + Data.HeaderSize;
  // Start is compared with the size first, so the subtraction cannot go negative, and no sum of
  // Start and Length can overflow. In a stream of 100 octets, Offset 90 and HeaderSize 2 give
  // Start 92: a Length of 8 fits, 9 is refused.
  if (Data.Offset < 0 || Data.HeaderSize < 0 || Start > Source->Size() || Source->Size() - Start < Data.Length)
    RaiseFormat();
  return TContent(Source->Data() + Start, static_cast<size_t>(Data.Length));
}

void RequireType(const TKinletCryptoLexemData& Data, std::initializer_list<TKinletCryptoASN1DataType> Types) {
  for (auto T : Types)
    if (Data.DataType == T) return;
  Raise(TKinletCryptoErrorCode::seCannotConvert);
}

// Does not validate: the caller must pass a code point that is no surrogate and not above
// 0x10FFFF. U+20AC takes the three-byte branch and becomes E2 82 AC.
void AppendUtf8(std::string& Out, uint32_t Cp) {
  if (Cp < 0x80) {
    Out += static_cast<char>(Cp);
  } else if (Cp < 0x800) {
    Out += static_cast<char>(0xC0 | (Cp >> 6));
    Out += static_cast<char>(0x80 | (Cp & 0x3F));
  } else if (Cp < 0x10000) {
    Out += static_cast<char>(0xE0 | (Cp >> 12));
    Out += static_cast<char>(0x80 | ((Cp >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (Cp & 0x3F));
  } else {
    Out += static_cast<char>(0xF0 | (Cp >> 18));
    Out += static_cast<char>(0x80 | ((Cp >> 12) & 0x3F));
    Out += static_cast<char>(0x80 | ((Cp >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (Cp & 0x3F));
  }
}

// RFC 3629: no overlong form, no surrogate, nothing above U+10FFFF, no
// sequence cut short.
bool WellFormedUtf8(const uint8_t* S, size_t N) {
  size_t I = 0;
  while (I < N) {
    const uint8_t C = S[I];
    if (C < 0x80) {
      ++I;
      continue;
    }
    size_t Len;
    uint32_t Cp, Min;
    // Min is the smallest code point that needs this length; anything below it is an overlong
    // form. A stray continuation byte such as 0x80 matches none of the three patterns and is
    // refused.
    if ((C & 0xE0) == 0xC0) Len = 2, Cp = C & 0x1F, Min = 0x80;
    else if ((C & 0xF0) == 0xE0) Len = 3, Cp = C & 0x0F, Min = 0x800;
    else if ((C & 0xF8) == 0xF0) Len = 4, Cp = C & 0x07, Min = 0x10000;
    else return false;
    // Checked before the loop, which would otherwise read past the end of a sequence cut short.
    if (N - I < Len) return false;
    for (size_t K = 1; K < Len; ++K) {
      if ((S[I + K] & 0xC0) != 0x80) return false;
      Cp = (Cp << 6) | (S[I + K] & 0x3F);
    }
    // C0 80 decodes to 0, below its Min of 0x80, and ED A0 80 decodes to the surrogate 0xD800;
    // both fail here.
    if (Cp < Min || Cp > 0x10FFFF || (Cp >= 0xD800 && Cp <= 0xDFFF)) return false;
    I += Len;
  }
  return true;
}

// The test for 0 is needed because strchr also finds the terminator of its string and would accept
// a zero octet.
bool IsPrintableChar(uint8_t C) {
  if ((C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || (C >= '0' && C <= '9')) return true;
  // X.680's set, plus '*' and '&': certificates in wide use carry wildcard
  // common names and organisation names with an ampersand in
  // PrintableString, and the common X.509 parsers accept them.
  return std::strchr(" '()+,-./:=?*&", C) != nullptr && C != 0;
}

std::string HexText(TContent Content, bool Blanks) {
  // At three characters a byte the limit gives 2147483646, which still fits a signed 32-bit
  // length.
  if (Content.size() > 715827882) RaiseTooLarge("ASN.1 hexadecimal text is too large for this platform");
  static constexpr char Digits[] = "0123456789ABCDEF";
  std::string Text;
  Text.reserve(Content.size() * 3);
  for (size_t I = 0; I < Content.size(); ++I) {
    if (Blanks && I > 0) Text += ' ';
    Text += Digits[Content[I] >> 4];
    Text += Digits[Content[I] & 15];
  }
  return Text;
}

// Days from 1970-01-01, negative before it. Years are counted from March, so that the leap day
// falls at a year's end. 1970-01-01 becomes year 1969: era 4, year 369 of the era, day 306 of the
// year, hence 584388 + 135080 - 719468 = 0.
int64_t DaysFromCivil(int64_t Y, int64_t M, int64_t D) {
  Y -= M <= 2;
  // Subtracting 399 makes the division round down for negative years, so Yoe stays within 0 to
  // 399.
  const int64_t Era = (Y >= 0 ? Y : Y - 399) / 400;
  const int64_t Yoe = Y - Era * 400;
  const int64_t Doy = (153 * (M + (M > 2 ? -3 : 9)) + 2) / 5 + D - 1;
  const int64_t Doe = Yoe * 365 + Yoe / 4 - Yoe / 100 + Doy;
  return Era * 146097 + Doe - 719468;
}

bool LeapYear(int Y) { return (Y % 4 == 0 && Y % 100 != 0) || Y % 400 == 0; }

// M must be 1 to 12, as it indexes the table; LocalTimeOf tests the month first.
int DaysInMonth(int Y, int M) {
  static constexpr int Days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return M == 2 && LeapYear(Y) ? 29 : Days[M - 1];
}

// The UTC time of a UTCTime or GeneralizedTime content, as local fields.
struct tm LocalTimeOf(TKinletCryptoASN1DataType Type, const uint8_t* S, size_t N) {
  // The lengths of YYMMDDHHMMSSZ and YYYYMMDDHHMMSSZ. Seconds are therefore mandatory, and
  // fractions or zone offsets are refused.
  const size_t Expected = Type == dtUTCTime ? 13 : 15;
  if (N != Expected) Raise(TKinletCryptoErrorCode::seCannotConvert);
  if (S[N - 1] != 'Z') RaiseFormat();
  // Two does no checking of its own and relies on this loop having proved every character before
  // the Z a digit.
  for (size_t I = 0; I + 1 < N; ++I)
    if (S[I] < '0' || S[I] > '9') RaiseFormat();
  auto Two = [&](size_t At) { return (S[At] - '0') * 10 + (S[At + 1] - '0'); };
  size_t P;
  int Year;
  if (Type == dtUTCTime) {
    const int YY = Two(0);
    // Two-digit years pivot at 50: 49 is 2049, 50 is 1950.
    Year = YY >= 50 ? 1900 + YY : 2000 + YY;
    P = 2;
  } else {
    Year = Two(0) * 100 + Two(2);
    P = 4;
  }
  const int Month = Two(P), Day = Two(P + 2), Hour = Two(P + 4), Minute = Two(P + 6), Second = Two(P + 8);
  // The order matters: DaysInMonth is called only after the month has passed its range test. A
  // leap second, 60, is refused.
  if (Year < 1 || Month < 1 || Month > 12 || Day < 1 || Day > DaysInMonth(Year, Month) || Hour > 23 || Minute > 59 ||
      Second > 59)
    RaiseFormat();
  struct tm Utc {};
  Utc.tm_year = Year - 1900;
  Utc.tm_mon = Month - 1;
  Utc.tm_mday = Day;
  Utc.tm_hour = Hour;
  Utc.tm_min = Minute;
  Utc.tm_sec = Second;
  // timegm returns -1 both on failure and for the valid second before 1970, so the result alone
  // cannot tell them apart. errno is cleared here and tested below.
  errno = 0;
  const time_t Seconds = timegm(&Utc);
  struct tm Local {};
  if (errno != 0 || !localtime_r(&Seconds, &Local)) {
    const int Error = errno ? errno : EOVERFLOW;
    throw EKinletCryptoError::CreateFmt("Failed to convert ASN.1 UTC time to local time: %s", {std::strerror(Error)});
  }
  return Local;
}

}  // namespace

void TKinletCryptoASN1Reader::ReadContent(const TKinletCryptoAsn1Stream* Source, const TKinletCryptoLexemData& Data,
                                          int64_t Position, uint8_t* Buffer, int64_t Count) {
  const TContent Content = ContentOf(Source, Data);
  // Compares by subtraction, so Position plus Count cannot overflow. Position may equal the
  // content size if Count is 0.
  if (Position < 0 || Count < 0 || static_cast<uint64_t>(Position) > Content.size() ||
      Content.size() - static_cast<uint64_t>(Position) < static_cast<uint64_t>(Count))
    RaiseFormat();
  if (Count > 0) std::memcpy(Buffer, Content.data() + Position, static_cast<size_t>(Count));
}

TBytes TKinletCryptoASN1Reader::GetBytes(const TKinletCryptoAsn1Stream* Source, const TKinletCryptoLexemData& Data) {
  TContent Content = ContentOf(Source, Data);
  // An empty BIT STRING has no first octet to drop, and subspan(1) on an empty span would be
  // undefined.
  if (Data.DataType == dtBit && !Content.empty()) Content = Content.subspan(1);
  return TBytes(Content.begin(), Content.end());
}

// Any non-zero first octet is true; empty content reads as false rather than raising.
bool TKinletCryptoASN1Reader::GetBoolean(const TKinletCryptoAsn1Stream* Source, const TKinletCryptoLexemData& Data) {
  RequireType(Data, {dtBoolean});
  const TContent Content = ContentOf(Source, Data);
  return !Content.empty() && Content[0] != 0;
}

TBytes TKinletCryptoASN1Reader::GetInteger(const TKinletCryptoAsn1Stream* Source, const TKinletCryptoLexemData& Data) {
  RequireType(Data, {dtInteger});
  TContent Content = ContentOf(Source, Data);
  // A set top bit means a negative number in two's complement.
  if (Content.empty() || Content[0] >= 0x80) RaiseFormat();
  if (Content.size() >= 2 && Content[0] == 0) {
    // A leading 00 is allowed only where the next octet would otherwise look negative: 00 80
    // yields 80, 00 7F is refused. A lone 00 never gets here and stays as zero.
    if (Content[1] < 0x80) RaiseFormat();
    Content = Content.subspan(1);
  }
  return TBytes(Content.begin(), Content.end());
}

std::string TKinletCryptoASN1Reader::OidText(const uint8_t* S, size_t N) {
  std::string Text;
  size_t I = 0;
  bool First = true;
  while (I < N) {
    // An arc that starts with 0x80 has a leading zero group and so is not in its shortest form.
    if (S[I] == 0x80) RaiseFormat();
    uint64_t Value = 0;
    for (;;) {
      if (I >= N) RaiseFormat();
      const uint8_t C = S[I++];
      // Beyond this bound the shift by 7 would push bits out of the 64-bit value.
      if (Value > (std::numeric_limits<uint64_t>::max() >> 7)) RaiseFormat();
      Value = (Value << 7) | (C & 0x7F);
      if (!(C & 0x80)) break;
    }
    if (First) {
      // The first value packs two arcs as first * 40 + second. 2A is 42 and gives 1.2; 88 37 is 8
      // * 128 + 55 = 1079 and gives 2.999, since only arc 2 may have a second arc above 39.
      const uint64_t Arc1 = Value < 40 ? 0 : Value < 80 ? 1 : 2;
      Text = std::to_string(Arc1) + '.' + std::to_string(Value - Arc1 * 40);
      First = false;
    } else {
      Text += '.';
      Text += std::to_string(Value);
    }
  }
  return Text;
}

std::string TKinletCryptoASN1Reader::GetOid(const TKinletCryptoAsn1Stream* Source, const TKinletCryptoLexemData& Data) {
  RequireType(Data, {dtObjectIdentifier});
  const TContent Content = ContentOf(Source, Data);
  return OidText(Content.data(), Content.size());
}

double TKinletCryptoASN1Reader::TimeToLocalDateTime(TKinletCryptoASN1DataType Type, const uint8_t* Content,
                                                    size_t Size) {
  const struct tm Local = LocalTimeOf(Type, Content, Size);
  const int64_t Days = DaysFromCivil(Local.tm_year + 1900, Local.tm_mon + 1, Local.tm_mday) - DaysFromCivil(1899, 12, 30);
  // 06:00 is 21600 / 86400 = 0.25; on 1899-12-29, day -1, the result is -1.25.
  const double Fraction = ((Local.tm_hour * 60.0 + Local.tm_min) * 60.0 + Local.tm_sec) / 86400.0;
  // Before the epoch the day part is negative and the time of day still
  // counts away from zero, as the stored date-times are encoded.
  return Days < 0 ? static_cast<double>(Days) - Fraction : static_cast<double>(Days) + Fraction;
}

double TKinletCryptoASN1Reader::GetDateTime(const TKinletCryptoAsn1Stream* Source, const TKinletCryptoLexemData& Data) {
  RequireType(Data, {dtUTCTime, dtGeneralizedTime});
  const TContent Content = ContentOf(Source, Data);
  // Empty content gives 0, the same value as midnight on 1899-12-30.
  if (Content.empty()) return 0;
  return TimeToLocalDateTime(Data.DataType, Content.data(), Content.size());
}

// Types without a case here have no character rule and pass.
bool TKinletCryptoASN1Reader::CheckCharacters(TKinletCryptoASN1DataType Type, const uint8_t* S, size_t N) {
  switch (Type) {
    case dtUTF8String: return WellFormedUtf8(S, N);
    case dtNumericString:
      for (size_t I = 0; I < N; ++I)
        if (!((S[I] >= '0' && S[I] <= '9') || S[I] == ' ')) return false;
      return true;
    case dtPrintableString:
      for (size_t I = 0; I < N; ++I)
        if (!IsPrintableChar(S[I])) return false;
      return true;
    case dtIA5String:
      for (size_t I = 0; I < N; ++I)
        if (S[I] >= 0x80) return false;
      return true;
    case dtVisibleString:
      for (size_t I = 0; I < N; ++I)
        if (S[I] < 0x20 || S[I] > 0x7E) return false;
      return true;
    case dtBMPString:
      // Characters are two octets, high one first, and no surrogate halves are allowed. The even
      // length also lets GetString read S[I + 1] without a check.
      if (N % 2) return false;
      for (size_t I = 0; I < N; I += 2)
        if (S[I] >= 0xD8 && S[I] <= 0xDF) return false;
      return true;
    default: return true;
  }
}

std::string TKinletCryptoASN1Reader::GetString(const TKinletCryptoAsn1Stream* Source, const TKinletCryptoLexemData& Data) {
  const TContent Content = ContentOf(Source, Data);
  const uint8_t* S = Content.data();
  const size_t N = Content.size();
  std::string Text;
  switch (Data.DataType) {
    case dtUTF8String:
      if (!WellFormedUtf8(S, N)) RaiseFormat();
      return std::string(reinterpret_cast<const char*>(S), N);
    case dtBMPString:
      if (!CheckCharacters(dtBMPString, S, N)) RaiseFormat();
      for (size_t I = 0; I < N; I += 2) AppendUtf8(Text, (uint32_t{S[I]} << 8) | S[I + 1]);
      return Text;
    case dtUniversalString:
      if (N % 4) RaiseFormat();
      for (size_t I = 0; I < N; I += 4) {
        // Each octet is widened to uint32_t before shifting, because a shift by 24 could otherwise
        // reach the sign bit of an int.
        const uint32_t Cp = (uint32_t{S[I]} << 24) | (uint32_t{S[I + 1]} << 16) | (uint32_t{S[I + 2]} << 8) | S[I + 3];
        if (Cp > 0x10FFFF || (Cp >= 0xD800 && Cp <= 0xDFFF)) RaiseFormat();
        AppendUtf8(Text, Cp);
      }
      return Text;
    case dtNumericString:
    case dtPrintableString:
    case dtTeletexString:
    case dtVideotexString:
    case dtIA5String:
    case dtGraphicString:
    case dtVisibleString:
    case dtGeneralString: {
      // Single-byte strings follow the library's 8-bit text rule: UTF-8,
      // each invalid byte becoming U+FFFD.
      if (N > 2147483647) RaiseTooLarge("ASN.1 text value is too large for this platform");
      const std::vector<char16_t> Units = AnsiToWideChars(std::string(reinterpret_cast<const char*>(S), N));
      for (size_t I = 0; I < Units.size(); ++I) {
        uint32_t Cp = Units[I];
        // A high surrogate is joined with the unit after it: D83D DE00 gives 0x10000 + 0xF400 +
        // 0x200 = 0x1F600.
        if (Cp >= 0xD800 && Cp <= 0xDBFF && I + 1 < Units.size()) Cp = 0x10000 + ((Cp - 0xD800) << 10) + (Units[++I] - 0xDC00);
        AppendUtf8(Text, Cp);
      }
      return Text;
    }
    default: return GetText(Source, Data);
  }
}

std::string TKinletCryptoASN1Reader::GetText(const TKinletCryptoAsn1Stream* Source, const TKinletCryptoLexemData& Data) {
  const TContent Content = ContentOf(Source, Data);
  switch (Data.DataType) {
    case dtBoolean: return !Content.empty() && Content[0] != 0 ? "True" : "False";
    case dtInteger:
    case dtEnumerated:
      if (static_cast<uint64_t>(Content.size()) > 4611686018427387903ull)
        RaiseTooLarge("ASN.1 text value is too large for this platform");
      // Shows the octets as encoded, including a sign octet that GetInteger would strip: 00 80
      // becomes 0080. Negative values are not refused here.
      return HexText(Content, false);
    // The first octet holds the count of unused bits, so content of one octet has no bits to show.
    case dtBit: return Content.size() <= 1 ? std::string() : HexText(Content.subspan(1), false);
    case dtNull: return {};
    case dtObjectIdentifier: return OidText(Content.data(), Content.size());
    case dtUTCTime:
    case dtGeneralizedTime: {
      if (Content.empty()) return {};
      const struct tm L = LocalTimeOf(Data.DataType, Content.data(), Content.size());
      char Buffer[80];
      std::snprintf(Buffer, sizeof Buffer, "%04d-%02d-%02d %02d:%02d:%02d", L.tm_year + 1900, L.tm_mon + 1, L.tm_mday,
                    L.tm_hour, L.tm_min, L.tm_sec);
      return Buffer;
    }
    default:
      // GetString sends types it has no case for back here. Every type IsStringDataType accepts
      // therefore needs a case there, or the two would call each other without end.
      if (IsStringDataType(Data.DataType)) return GetString(Source, Data);
      return HexText(Content, true);
  }
}

}  // namespace Kinlet::Crypto
