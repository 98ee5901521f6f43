#include "windows/hidden_settings_rows.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <strings.h>

#include "core/settings/formatter.h"
#include "core/settings/language.h"
#include "core/settings/settings.h"
#include "traffic/custom_ranges.h"

namespace Meterix {

namespace {

enum : size_t { rSmoothGraph, rMeanSamples, rNumberOfDecimals, rThousandSeparator, rGraphDataFile, rGraphDataPeriod,
                rCustomRanges, rOriginAxis, rWebSearchUrl, rCount };

// What the readers of each number handle: the mean runs over the minute
// of seconds a history holds, the formatter gives a count at most
// MaxOptionDecimals decimals.
constexpr int MeanSamplesMax = 60;
constexpr int DecimalsMax = MaxOptionDecimals;
constexpr int PeriodMax = 3600;

std::string BooleanText(bool Value) { return Value ? TrueText : FalseText; }

}  // namespace

bool ReadBoolean(const std::string& Text, bool Default) {
  if (strcasecmp(Text.c_str(), TrueText) == 0) return true;
  if (strcasecmp(Text.c_str(), FalseText) == 0) return false;
  if (Text.empty()) return Default;
  char* End = nullptr;
  errno = 0;
  const long long V = std::strtoll(Text.c_str(), &End, 10);
  if (errno != 0 || *End != '\0' || std::isspace(static_cast<unsigned char>(Text[0]))) return Default;
  return V != 0;
}

int ReadInteger(const std::string& Text, int Default) {
  if (Text.empty() || std::isspace(static_cast<unsigned char>(Text[0]))) return Default;
  char* End = nullptr;
  errno = 0;
  const long long V = std::strtoll(Text.c_str(), &End, 10);
  if (errno != 0 || *End != '\0' || V < INT32_MIN || V > INT32_MAX) return Default;
  return static_cast<int>(V);
}

std::vector<THiddenRow> LoadHiddenRows(const THidden& H) {
  return {
      {"Smooth graph", THiddenRowKind::Boolean, BooleanText(H.SmoothGraph)},
      {"Mean samples", THiddenRowKind::Integer, std::to_string(H.MeanSamples.Get())},
      // What the cells use, also of a value written into the stored options
      // by hand.
      {"Number of decimals", THiddenRowKind::Integer, std::to_string(std::clamp(H.NumberOfDecimals.Get(), 0, DecimalsMax))},
      {"Thousand separator", THiddenRowKind::Boolean, BooleanText(H.ThousandSeparator)},
      {"Graph data file", THiddenRowKind::Text, H.GraphDataFile.Get()},
      {"Graph data period", THiddenRowKind::Integer, std::to_string(H.GraphDataPeriod.Get())},
      {"Custom LAN ranges", THiddenRowKind::Text, H.CustomRanges.Get()},
      {"Y-axis at graph origin", THiddenRowKind::Boolean, BooleanText(H.OriginAxis)},
      {"Web search address", THiddenRowKind::Text, H.WebSearchUrl.Get()},
  };
}

bool HiddenRowChanged(size_t Index, const std::string& Text) {
  switch (Index) {
    case rSmoothGraph:
    case rThousandSeparator:
    case rOriginAxis:
      return !ReadBoolean(Text, true);
    case rMeanSamples:
      return ReadInteger(Text, 5) != 5;
    case rNumberOfDecimals:
      return ReadInteger(Text, 0) != 0;
    case rGraphDataFile:
    case rCustomRanges:
    case rWebSearchUrl:
      return !Text.empty();
    case rGraphDataPeriod:
      return ReadInteger(Text, 1) != 1;
    default:
      return false;
  }
}

void CheckHiddenRow(size_t Index, const std::string& Text) {
  if (Index == rWebSearchUrl) {
    // "Search the Web" hands the address to the desktop's opener, which
    // would open a local file or start another scheme's program as well.
    const size_t First = Text.find_first_not_of(' ');
    if (First == std::string::npos) return;
    if (Text.compare(First, 8, "https://") != 0 && Text.compare(First, 7, "http://") != 0)
      throw EParserError(Language().Translate("The web search address must start with http:// or https://."));
    return;
  }
  if (Index == rNumberOfDecimals) {
    // The row takes what the cells can show, and says so rather than
    // storing another number than the one typed.
    const int Decimals = ReadInteger(Text, -1);
    if (Decimals < 0 || Decimals > DecimalsMax)
      throw EParserError(Language().Translate("The number of decimals must be 0, 1, 2 or 3."));
    return;
  }
  if (Index != rCustomRanges) return;
  TCustomRanges Check;
  Check.Parse(Text, true);
}

void StoreHiddenRows(const std::vector<THiddenRow>& Rows, THidden& H) {
  if (Rows.size() != rCount) return;
  H.SmoothGraph = ReadBoolean(Rows[rSmoothGraph].Value, true);
  H.MeanSamples = std::clamp(ReadInteger(Rows[rMeanSamples].Value, 5), 1, MeanSamplesMax);
  H.NumberOfDecimals = std::clamp(ReadInteger(Rows[rNumberOfDecimals].Value, 0), 0, DecimalsMax);
  H.ThousandSeparator = ReadBoolean(Rows[rThousandSeparator].Value, true);
  H.GraphDataFile.Set(Rows[rGraphDataFile].Value);
  H.GraphDataPeriod = std::clamp(ReadInteger(Rows[rGraphDataPeriod].Value, 1), 1, PeriodMax);
  H.CustomRanges.Set(Rows[rCustomRanges].Value);
  H.OriginAxis = ReadBoolean(Rows[rOriginAxis].Value, true);
  H.WebSearchUrl.Set(Rows[rWebSearchUrl].Value);
}

}  // namespace Meterix
