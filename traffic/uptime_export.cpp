// The uptime and downtime exports.
#include "traffic/uptime_export.h"

#include "core/settings/language.h"

namespace Meterix {

namespace {

std::string WithUnit(const char* Title, const char* Unit) {
  return Language().Translate(Title) + ", " + Language().Translate(Unit);
}

}  // namespace

int64_t RoundedAveragePing(int64_t Total, int64_t Count) {
  if (Count <= 0) return 0;
  // In integers, so no value is off by a floating-point hair.
  int64_t Quotient = Total / Count;
  int64_t Remainder = Total % Count;
  // C++ division truncates toward zero, so a negative total leaves a negative remainder. This step
  // turns the pair into the floor quotient and a remainder from 0 to Count - 1: for -7 / 2, the
  // pair -3 and -1 becomes -4 and 1.
  if (Remainder < 0) {
    Remainder += Count;
    --Quotient;
  }
  const int64_t Twice = 2 * Remainder;
  // The doubled remainder is compared with Count, which tests for one half exactly. 5 / 2 is a tie
  // at quotient 2, which is even and stays; 7 / 2 is a tie at 3, which is odd and becomes 4.
  if (Twice > Count || (Twice == Count && Quotient % 2 != 0)) ++Quotient;
  return Quotient;
}

void TUptimeDataExport::Export(TReportWriter& Writer) {
  if (Writer.IsFormatted())
    Writer.WriteHeader({Language().Translate("Date"), Language().Translate("Time"), WithUnit("Best ping", "ms"),
                        WithUnit("Average ping", "ms")});
  else
    Writer.WriteHeader({"date", "time", "ping-best", "ping-average"});
  // The header is already out, so a statement without rows still gives a header. The writes below
  // must keep the column order of both headers above.
  while (FDb.Step()) {
    Writer.BeginRecord();
    Writer.WriteDate(FDb.ColumnDateByName("DAY"));
    Writer.WriteTime(EncodeTime(FDb.ColumnIntByName("HOUR"), 0, 0));
    Writer.WriteInteger(FDb.ColumnIntByName("BEST_PING"));
    Writer.WriteInt64(RoundedAveragePing(FDb.ColumnInt64ByName("PING_TOTAL"), FDb.ColumnInt64ByName("PING_COUNT")));
    Writer.EndRecord();
  }
}

void TDowntimeDataExport::Export(TReportWriter& Writer) {
  if (Writer.IsFormatted())
    Writer.WriteHeader({Language().Translate("Date"), Language().Translate("Time"), WithUnit("Duration", "s")});
  else
    Writer.WriteHeader({"date", "time", "duration"});
  while (FDb.Step()) {
    Writer.BeginRecord();
    Writer.WriteDate(FDb.ColumnDateByName("DAY"));
    Writer.WriteTime(FDb.ColumnTimeByName("STARTED"));
    Writer.WriteInt64(FDb.ColumnInt64ByName("DURATION"));
    Writer.EndRecord();
  }
}

}  // namespace Meterix
