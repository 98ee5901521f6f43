#include "windows/usage_summary.h"

#include <cmath>
#include <vector>

#include "core/settings/formatter.h"
#include "core/settings/language.h"
#include "core/settings/text_format.h"
#include "core/storage/meterix_db.h"

namespace Meterix {

namespace {

std::string Tr(const std::string& Text) { return Language().Translate(Text); }

// The uptime pattern carries a "%.1f", which the program's text formatting
// does not read: the number is written here and put in as a text.
std::string FormatUptime(double Percent) {
  std::string Pattern = Tr("🌐 Average connection uptime: %.1f%%");
  const size_t At = Pattern.find("%.1f");
  if (At == std::string::npos) return Pattern;
  Pattern.replace(At, 4, "%s");
  return FormatText(Pattern, {FormatFixed(Percent, 1, false)});
}

}  // namespace

std::string BuildUsageSummary(TMeterixDB& DB) {
  uint64_t Total = 0, DataIn = 0, DataOut = 0;
  int Days = 0;
  if (!DB.GetTotalUsage(Total, DataIn, DataOut, Days)) return {};
  const TFormatter& F = Formatter();
  std::vector<std::string> Lines;
  // One day has a sentence of its own: "over 1 days" reads wrong.
  if (Days == 1)
    Lines.push_back(FormatText(Tr("📈 Monitored %s of network traffic in one day"), {F.FormatBytes(Total)}));
  else
    Lines.push_back(
        FormatText(Tr("📈 Monitored %s of network traffic over %d days"), {F.FormatBytes(Total), int64_t(Days)}));
  if (const int Processes = DB.GetProcessCount(); Processes >= 1)
    Lines.push_back(FormatText(Tr("💻 Tracked %d applications"), {int64_t(Processes)}));
  else
    Lines.push_back(FormatText(Tr("▼ Downloaded: %s  ▲ Uploaded: %s"), {F.FormatBytes(DataIn), F.FormatBytes(DataOut)}));
  int64_t MaxIn = 0, MaxOut = 0;
  if (DB.GetBestSpeed(MaxIn, MaxOut))
    Lines.push_back(FormatText(Tr("🚀 Best speed test: %s ▼ / %s ▲"),
                               {F.FormatRate(uint64_t(std::max<int64_t>(MaxIn, 0))),
                                F.FormatRate(uint64_t(std::max<int64_t>(MaxOut, 0)))}));
  // A value that is no number is as unknown as a negative one.
  if (const double Uptime = DB.GetUptimePercent(); std::isfinite(Uptime) && Uptime >= 0)
    Lines.push_back(FormatUptime(Uptime));
  std::string Text;
  for (const std::string& Line : Lines) {
    if (!Text.empty()) Text += UsageSummarySeparator;
    Text += Line;
  }
  return Text;
}

}  // namespace Meterix
