/*
 * Turns byte counts, rates, durations and dates into display text. The byte and rate methods
 * choose a unit from the settings and pass the quotient to FormatAmount, which settles the
 * decimals, lets FormatFixed apply the locale's separators and adds the translated unit word.
 * Rates go to FormatByteRate, in steps of 1024, or through RateBits to FormatBitRate, in steps of
 * 1000. The formatter keeps no state, so the settings and language in force at each call decide
 * the result.
 */
#include "core/settings/formatter.h"

#include <algorithm>
#include <cstdio>

#include "core/formats/date_format.h"
#include "core/settings/language.h"
#include "core/settings/settings.h"
#include "core/settings/text_format.h"
#include "platform/os/locale_info.h"

namespace Meterix {

namespace {

constexpr uint64_t K1 = 1024, K2 = K1 * K1, K3 = K2 * K1, K4 = K3 * K1;

std::string Tr(const std::string& Text) { return Language().Translate(Text); }

// Inserts Separator every three digits from the right of a digit run.
std::string Group(const std::string& Digits, const std::string& Separator) {
  // A separator goes in where the number of digits left is a multiple of three: "1234567" gets one
  // before the 2 and one before the 5. A sign must be taken off first, since it would count as a
  // digit.
  std::string Out;
  const size_t N = Digits.size();
  for (size_t I = 0; I < N; ++I) {
    if (I > 0 && (N - I) % 3 == 0) Out += Separator;
    Out += Digits[I];
  }
  return Out;
}

}  // namespace

std::string FormatFixed(double Value, int Decimals, bool Grouped) {
  if (Decimals < 0) Decimals = 0;
  if (Decimals > 18) Decimals = 18;
  // The largest double has 309 digits before the point; with a sign, the point and 18 decimals it
  // still fits.
  char Buf[512];
  std::snprintf(Buf, sizeof Buf, "%.*f", Decimals, Value);  // the C locale: '.' and no grouping
  std::string S = Buf;
  std::string Sign;
  if (!S.empty() && S[0] == '-') {
    // Taken off before grouping, or "-123" would count as four characters and get a separator
    // after the minus.
    Sign = "-";
    S.erase(0, 1);
  }
  const size_t Dot = S.find('.');
  std::string IntPart = S.substr(0, Dot);
  const std::string Frac = Dot == std::string::npos ? "" : S.substr(Dot + 1);
  if (Grouped) IntPart = Group(IntPart, Platform::ThousandSeparator());
  return Sign + IntPart + (Frac.empty() ? "" : Platform::DecimalSeparator() + Frac);
}

uint64_t TFormatter::KiloBase() const { return Settings().Hidden().VolumeMult == 1 ? 1000 : 1024; }

std::string TFormatter::GroupDigits(uint64_t Value) const {
  const std::string Digits = std::to_string(Value);
  return Settings().Hidden().ThousandSeparator ? Group(Digits, Platform::ThousandSeparator()) : Digits;
}

std::string TFormatter::FormatAmount(double Quotient, const std::string& Unit, int FixedDecimals) const {
  const THidden& H = Settings().Hidden();
  int Decimals = FixedDecimals;
  // A negative FixedDecimals leaves the choice to the option, where 0 means automatic: 9.5 shows
  // one decimal, 12.5 none. The test sees the unrounded quotient, so 9.96 comes out as 10.0.
  if (Decimals < 0)
    Decimals = H.NumberOfDecimals != 0 ? std::min(H.NumberOfDecimals.Get(), MaxOptionDecimals) : (Quotient < 10 ? 1 : 0);
  return FormatFixed(Quotient, Decimals, H.ThousandSeparator) + " " + Tr(Unit);
}

std::string TFormatter::FormatBytes(uint64_t Value, const std::string& Prefix, uint64_t Threshold) const {
  // Below the threshold even the prefix is left out.
  if (Value < Threshold) return {};
  const double K = static_cast<double>(KiloBase());
  const double V = static_cast<double>(Value);
  std::string R;
  switch (Settings().VolumeUnit.Get()) {
    case 0:
      if (Value < K1) R = GroupDigits(Value);
      else if (Value < K2) R = FormatAmount(V / K, "KB");
      else if (Value < K3) R = FormatAmount(V / (K * K), "MB");
      else if (Value < K4) R = FormatAmount(V / (K * K * K), "GB");
      else R = FormatAmount(V / (K * K * K * K), "TB");
      break;
    case 1:
      // A unit fixed by the option shows two decimals, whatever NumberOfDecimals says.
      R = FormatAmount(V / (K * K * K), "GB", 2);
      break;
    case 2:
      R = FormatAmount(V / (K * K), "MB", 2);
      break;
    case 3:
      R = FormatAmount(V / K, "KB", 2);
      break;
    case 5:
      R = FormatAmount(V / (K * K * K * K), "TB", 2);
      break;
    default:  // 4 and values outside the range: plain bytes
      R = GroupDigits(Value);
      break;
  }
  return Prefix.empty() ? R : Prefix + " " + R;
}

std::string TFormatter::FormatRate(uint64_t Value, const std::string& Prefix, uint64_t Threshold) const {
  // The threshold is compared in bytes per second, before any change to bits.
  if (Value < Threshold) return {};
  const std::string R = Settings().DisplayUnit == 0 ? FormatByteRate(Value) : FormatBitRate(RateBits(Value));
  return Prefix.empty() ? R : Prefix + " " + R;
}

std::string TFormatter::FormatByteRate(uint64_t Value) const {
  const double V = static_cast<double>(Value);
  const double D = 1024.0;
  switch (Settings().DisplayFormat.Get()) {
    case 0:
      // KB is the smallest unit here: 512 bytes per second show as 0.5 KB.
      if (Value < K2) return FormatAmount(V / D, "KB");
      if (Value < K3) return FormatAmount(V / (D * D), "MB");
      if (Value < K4) return FormatAmount(V / (D * D * D), "GB");
      return FormatAmount(V / (D * D * D * D), "TB");
    case 1:
      return FormatAmount(V / D, "KB");
    case 2:
      return FormatAmount(V / (D * D), "MB");
    case 3:
      return FormatAmount(V / (D * D * D), "GB");
    default:
      return {};
  }
}

std::string TFormatter::FormatBitRate(uint64_t Value) const {
  const double V = static_cast<double>(Value);
  const double D = 1000.0;
  switch (Settings().DisplayFormat.Get()) {
    case 0:
      // 125000 bytes per second arrive here as 1000000 bits and show as 1.0 Mbit.
      if (Value < 1000000ULL) return FormatAmount(V / D, "Kbit");
      if (Value < 1000000000ULL) return FormatAmount(V / (D * D), "Mbit");
      return FormatAmount(V / (D * D * D), "Gbit");
    case 1:
      return FormatAmount(V / D, "Kbit");
    case 2:
      return FormatAmount(V / (D * D), "Mbit");
    case 3:
      return FormatAmount(V / (D * D * D), "Gbit");
    default:
      return {};
  }
}

std::string TFormatter::FormatDuration(int32_t Seconds) const {
  // Shows at most two units: 3725 seconds give 1h 2m, without the 5 seconds left over.
  const int32_t H = Seconds / 3600, M = (Seconds % 3600) / 60, S = Seconds % 60;
  if (H > 0) return FormatText(Tr("%dh %dm"), {int64_t{H}, int64_t{M}});
  if (M > 0) return FormatText(Tr("%dm %ds"), {int64_t{M}, int64_t{S}});
  return FormatText(Tr("%ds"), {int64_t{S}});
}

std::string TFormatter::FormatDay(TDateTime Date, bool Relative) const {
  const TDateTime Day = DateOf(Date);
  if (Relative) {
    // Read once, so both comparisons use the same day even across midnight.
    const TDateTime T = Today();
    if (Day == T) return Tr("Today");
    if (Day == T - 1) return Tr("Yesterday");
  }
  return FormatShortDate(Date);
}

std::string TFormatter::FormatDayTime(TDateTime DateTime, bool Relative) const {
  return FormatDay(DateTime, Relative) + " " + FormatShortTime(DateTime);
}

const TFormatter& Formatter() {
  static const TFormatter Instance;
  return Instance;
}

}  // namespace Meterix
