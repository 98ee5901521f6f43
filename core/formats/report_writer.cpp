// The locale hook and the shared helpers of the writers.  Column titles are
// lower-cased with glibc's Unicode tables, independent of the user's locale.
#include "core/formats/report_writer.h"

#include <locale.h>
#include <wctype.h>

#include <atomic>
#include <cstdio>
#include <stdexcept>

#include "core/formats/json_xml_common.h"
#include "core/formats/text_encoding.h"

namespace Meterix {

namespace {

// Null until SetReportLocale installs one. Being atomic, the pointer can be swapped in one thread
// while another reads it.
std::atomic<const TReportLocale*> GReportLocale{nullptr};

// Case mapping must not depend on the locale the process happens to run in;
// C.UTF-8 carries glibc's full Unicode tables.
locale_t CaseLocale() {
  // Created on the first call and kept for the life of the process. If newlocale fails, the
  // exception leaves the static uninitialised, so the next call tries again.
  static const locale_t L = [] {
    locale_t R = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (!R) throw std::runtime_error("The C.UTF-8 locale is not available");
    return R;
  }();
  return L;
}


}  // namespace

void SetReportLocale(const TReportLocale* Locale) { GReportLocale.store(Locale); }

const TReportLocale& ReportLocale() {
  const TReportLocale* L = GReportLocale.load();
  if (!L) throw std::logic_error("No locale has been set for the report writers");
  return *L;
}

void TReportWriter::WriteDate(TDateTime Date) {
  // Only the formatted branch asks for the locale, so a raw writer can write dates before one is
  // installed; it gets fixed text such as "2024-03-05" for 5 March 2024.
  if (IsFormatted()) {
    WriteValue(ReportLocale().ShortDate(Date));
    return;
  }
  const TDateParts P = DecodeDate(Date);
  char Buf[32];
  snprintf(Buf, sizeof Buf, "%04d-%02d-%02d", P.Year, P.Month, P.Day);
  WriteValue(Buf);
}

void TReportWriter::WriteTime(TDateTime Time) {
  if (IsFormatted()) {
    WriteValue(ReportLocale().LongTime(Time));
    return;
  }
  const TTimeParts P = DecodeTime(Time);
  char Buf[32];
  snprintf(Buf, sizeof Buf, "%02d:%02d:%02d", P.Hour, P.Minute, P.Second);
  WriteValue(Buf);
}

void TReportWriter::WriteInteger(int32_t Value) { WriteValue(std::to_string(Value)); }
void TReportWriter::WriteInt64(int64_t Value) { WriteValue(std::to_string(Value)); }
void TReportWriter::WriteUInt64(uint64_t Value) { WriteValue(std::to_string(Value)); }

std::string ReportElementName(std::string_view Header) {
  // Declared outside the branch because Header may be redirected to view it and is still read
  // afterwards.
  std::string Clean;
  if (ValidUtf8Prefix(Header) != Header.size()) {
    AppendSanitizedUtf8(Header, Clean);
    Header = Clean;
  }
  const std::u16string Units = DecodeUtf8(Header, false);
  std::string Result;
  Result.reserve(Header.size());
  for (size_t I = 0; I < Units.size(); ++I) {
    char32_t Cp = Units[I];
    if (Cp >= 0xD800 && Cp <= 0xDBFF && I + 1 < Units.size()) {
      Cp = 0x10000 + ((Cp - 0xD800) << 10) + (Units[++I] - 0xDC00);
    }
    if (Cp == ' ') {
      Result.push_back('-');
    } else if (Cp < 0x80) {
      // ASCII skips the locale lookup: "Net Weight" becomes "net-weight".
      Result.push_back(static_cast<char>(Cp >= 'A' && Cp <= 'Z' ? Cp + 32 : Cp));
    } else {
      AppendUtf8(Result, static_cast<char32_t>(towlower_l(static_cast<wint_t>(Cp), CaseLocale())));
    }
  }
  return Result;
}

size_t Utf8Length(std::string_view Text) {
  size_t N = 0;
  // Counts every byte except continuation bytes, whose top two bits are 10. The two bytes C3 A9 of
  // "é" count as one.
  for (char C : Text) N += (static_cast<unsigned char>(C) & 0xC0) != 0x80;
  return N;
}

}  // namespace Meterix
