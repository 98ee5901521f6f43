// The tables of an automatic report.  The same code serves every format:
// a formatted writer (HTML, text) gets the user's display texts, the others
// raw values.
#include <string>
#include <vector>

#include "core/settings/formatter.h"
#include "core/settings/language.h"
#include "core/settings/text_format.h"
#include "core/storage/auto_report_store.h"
#include "core/storage/meterix_db.h"
#include "services/auto_report.h"
#include "traffic/uptime_export.h"

namespace Meterix {

namespace {

std::string T(const char* Text) { return Language().Translate(Text); }

// Formatted writers get a display text with its unit, raw ones the exact number of bytes, so a
// program reading the file need not parse units.
void WriteBytes(TReportWriter& Writer, uint64_t Value) {
  if (Writer.IsFormatted())
    Writer.WriteValue(Formatter().FormatBytes(Value));
  else
    Writer.WriteUInt64(Value);
}

// A negative rate is shown as 0 in formatted reports, because FormatRate takes an unsigned value
// and -1 would turn into a huge one. Raw formats keep the negative number.
void WriteRate(TReportWriter& Writer, int64_t Value) {
  if (Writer.IsFormatted())
    Writer.WriteValue(Formatter().FormatRate(Value < 0 ? 0 : static_cast<uint64_t>(Value)));
  else
    Writer.WriteInt64(Value);
}

// Sums that cannot pass 2^64 - 1: a damaged file must not wrap a total.
uint64_t Add(uint64_t A, uint64_t B) { return A > UINT64_MAX - B ? UINT64_MAX : A + B; }

// The received, sent and total cells of the usage and application rows,
// summed for the table's summary.
struct TByteColumns {
  // Held by reference, so this object must not outlive the writer; it lives only for one table.
  TReportWriter& Writer;
  uint64_t In = 0, Out = 0;
  // Finishes a record that the caller has begun and whose leading cells it has already written.
  // The two sums grow here, so a row written any other way would be missing from the summary.
  void Row(uint64_t RowIn, uint64_t RowOut) {
    WriteBytes(Writer, RowIn);
    WriteBytes(Writer, RowOut);
    WriteBytes(Writer, Add(RowIn, RowOut));
    Writer.EndRecord();
    In = Add(In, RowIn);
    Out = Add(Out, RowOut);
  }
  // The usage table has an empty cell under its day column.
  void Summary(bool EmptyDayCell) {
    // The cells must line up with the header: the label, an empty cell if there is a day column,
    // then the three amounts. The last one is computed from the two sums, not summed per row.
    Writer.BeginSummary();
    Writer.WriteValue(T("Total"));
    if (EmptyDayCell) Writer.WriteValue("");
    WriteBytes(Writer, In);
    WriteBytes(Writer, Out);
    WriteBytes(Writer, Add(In, Out));
    Writer.EndSummary();
  }
};

}  // namespace

// The header's five columns must keep the order of the cells below: user and day here, then the
// three from Row. Formatted headers are translated, while raw ones are fixed names that do not
// change with the user's language.
void TAutoReport::WriteUsage(TDateTime First, TDateTime Last, TReportWriter& Writer) {
  Writer.BeginTable("usage", T("Usage Data"));
  if (Writer.IsFormatted())
    Writer.WriteHeader({T("Username"), T("Date"), T("Received"), T("Sent"), T("Total")});
  else
    Writer.WriteHeader({"user", "date", "recv", "sent", "total"});
  TByteColumns Bytes{Writer};
  // The callback captures Bytes by reference, so its sums are complete once the read returns and
  // Summary can use them. With no rows the summary still appears, with zeros.
  ReadReportUsage(Database(), First, Last, [&](const TUserDayUsage& R) {
    Writer.BeginRecord();
    Writer.WriteText(R.User);
    Writer.WriteDate(R.Day);
    Bytes.Row(R.DataIn, R.DataOut);
  });
  Bytes.Summary(true);
  Writer.EndTable();
}

// Works like WriteUsage but has no day column, hence Summary(false); passing true would push the
// totals one column to the right.
void TAutoReport::WriteApplications(TDateTime First, TDateTime Last, TReportWriter& Writer) {
  Writer.BeginTable("apps", T("Application Data"));
  if (Writer.IsFormatted())
    Writer.WriteHeader({T("Application"), T("Received"), T("Sent"), T("Total")});
  else
    Writer.WriteHeader({"app", "recv", "sent", "total"});
  TByteColumns Bytes{Writer};
  ReadReportApplications(Database(), First, Last, [&](const TApplicationUsage& R) {
    Writer.BeginRecord();
    Writer.WriteText(R.Description);
    Bytes.Row(R.DataIn, R.DataOut);
  });
  Bytes.Summary(false);
  Writer.EndTable();
}

// Speed tests get no summary, since adding up rates or pings would mean nothing. This method
// therefore ends its records itself instead of using TByteColumns.
void TAutoReport::WriteSpeedTests(TDateTime First, TDateTime Last, TReportWriter& Writer) {
  Writer.BeginTable("speed", T("Speed Test Data"));
  if (Writer.IsFormatted()) {
    const std::string Avg = T("Average Speed"), Max = T("Maximum Speed");
    Writer.WriteHeader({T("Date"), T("Time"), FormatText("%s, %s", {T("Ping"), T("ms")}),
                        FormatText("%s, %s", {Avg, "\u25BC"}), FormatText("%s, %s", {Avg, "\u25B2"}),
                        FormatText("%s, %s", {Max, "\u25BC"}), FormatText("%s, %s", {Max, "\u25B2"})});
  } else {
    Writer.WriteHeader({"date", "time", "ping", "avg-in", "avg-out", "max-in", "max-out"});
  }
  ReadReportSpeedTests(Database(), First, Last, [&](const TSpeedTestRow& R) {
    Writer.BeginRecord();
    // One timestamp fills two cells: its day goes under date and the time under time.
    Writer.WriteDate(DateOf(R.Timestamp));
    Writer.WriteTime(R.Timestamp);
    Writer.WriteInteger(R.Ping);
    WriteRate(Writer, R.AvgIn);
    WriteRate(Writer, R.AvgOut);
    WriteRate(Writer, R.MaxIn);
    WriteRate(Writer, R.MaxOut);
    Writer.EndRecord();
  });
  Writer.EndTable();
}

// Only the table's frame is written here; the exporter fills the open table from the database
// handed to the callback, which is the one to use rather than Database().
void TAutoReport::WriteUptime(TDateTime First, TDateTime Last, TReportWriter& Writer) {
  Writer.BeginTable("uptime", T("Uptime Data"));
  ReadReportUptime(Database(), First, Last, [&](TSQLiteDB& Db) { TUptimeDataExport(Db).Export(Writer); });
  Writer.EndTable();
}

// Same scheme as WriteUptime, with the downtime exporter.
void TAutoReport::WriteDowntime(TDateTime First, TDateTime Last, TReportWriter& Writer) {
  Writer.BeginTable("downtime", T("Downtime Data"));
  ReadReportDowntime(Database(), First, Last, [&](TSQLiteDB& Db) { TDowntimeDataExport(Db).Export(Writer); });
  Writer.EndTable();
}

}  // namespace Meterix
