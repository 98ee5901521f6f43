// Automatic reports: jobs the user defines once that then run by themselves
// once a day, week or month, write a report of the previous complete period
// and deliver it by e-mail, into a file or by HTTPS POST.
//
// The jobs live in one list (AutoReports), changed only on the GUI thread:
// CheckSchedule once a minute starts each due job on a short-lived thread
// of its own, whose completion comes back to the GUI thread through the GUI
// dispatcher.  A job is a shared_ptr: a run keeps its job alive, and the
// completion ignores a job that has left the list meanwhile.
//
// A run that fails is not repeated every minute: it waits 5, 10, 20 and 40
// minutes, then an hour, and an e-mail job tries at most once per clock
// hour, so a failing report never eats the notifications' hourly e-mail
// budget.  The back-off lives in memory and a new period starts afresh.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/formats/date_time.h"
#include "core/formats/report_writer.h"
#include "core/formats/stream.h"

namespace Meterix {

class TMeterixDB;

// A job's identity: shown and stored as the 38-character braced form with
// upper-case hexadecimal digits.
class TAutoReportGuid {
 public:
  TAutoReportGuid() = default;
  // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in either case; nothing else.
  static std::optional<TAutoReportGuid> Parse(const std::string& Text);
  // A new random (version 4) GUID.
  static TAutoReportGuid New();
  std::string ToString() const;
  bool operator==(const TAutoReportGuid& O) const { return FBytes == O.FBytes; }

 private:
  std::array<uint8_t, 16> FBytes{};
};

enum class TAutoReportFormat : uint8_t { rfHTM, rfCSV, rfTXT, rfXML, rfJSON };
constexpr int AutoReportFormatCount = 5;
// "text/html", ".htm" and so on; raises EAutoReportException for a value
// out of range.
const char* AutoReportMimeType(TAutoReportFormat Format);
const char* AutoReportExtension(TAutoReportFormat Format);
std::unique_ptr<TReportWriter> CreateAutoReportWriter(TAutoReportFormat Format, TStream& Stream);

enum TAutoReportOutput : uint8_t { aoEmail = 0, aoFile = 1, aoHttpPost = 2 };
enum TAutoReportPeriod : uint8_t { apDaily = 0, apWeekly = 1, apMonthly = 2 };
// The content bits.
enum TAutoReportSection : uint8_t {
  asUsage = 1,
  asApplications = 2,
  asSpeedTests = 4,
  asUptime = 8,
  asDowntime = 16
};

class EAutoReportException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The first back-off steps of a failed run, minutes; then RetryMaxMinutes.
inline constexpr int RetryFirstMinutes = 5;
inline constexpr int RetryMaxMinutes = 60;

class TAutoReport : public std::enable_shared_from_this<TAutoReport> {
 public:
  TAutoReportGuid Name;
  uint8_t Output = aoEmail;
  uint8_t Period = apDaily;
  TAutoReportFormat Format = TAutoReportFormat::rfHTM;
  uint8_t Content = asUsage | asApplications;
  bool Running = false;  // GUI thread only
  TDateTime LastRun = 0;  // first day of the period of the last success
  std::string Target;
  std::string ErrorText;  // of the latest failed run

  // GUI thread: starts a run when the job is due and its back-off allows;
  // true when a run started.
  bool CheckRun();
  // The day after the current period.
  TDateTime NextRun() const;
  // The previous complete period.
  void GetReportRange(TDateTime& First, TDateTime& Last) const;
  // Builds and delivers the report on the calling thread: true when it
  // was delivered, else false with ErrorText set.
  bool Execute();
  // The report alone, into Stream (what Execute delivers).
  void WriteReport(TStream& Stream);
  // The same through a writer of the caller's, which it closes.
  void WriteReport(TReportWriter& Writer);

  void WriteUsage(TDateTime First, TDateTime Last, TReportWriter& Writer);
  void WriteApplications(TDateTime First, TDateTime Last, TReportWriter& Writer);
  void WriteSpeedTests(TDateTime First, TDateTime Last, TReportWriter& Writer);
  void WriteUptime(TDateTime First, TDateTime Last, TReportWriter& Writer);
  void WriteDowntime(TDateTime First, TDateTime Last, TReportWriter& Writer);

  // GUI thread: a run of the period that began on PeriodStart ended.
  void RunFinished(bool Success, TDateTime PeriodStart);
  // When the next try of a failed period may start; 0 when nothing waits.
  TDateTime RetryAt() const { return FRetryAt; }

 private:
  TDateTime PeriodStart(TDateTime Day) const;
  void Deliver(const std::string& Report);
  void DeliverEmail(const std::string& Report);
  void DeliverFile(const std::string& Report);
  void DeliverHttpPost(const std::string& Report);

  TDateTime FRetryPeriod = 0;  // the period the back-off belongs to
  int FFailures = 0;
  TDateTime FRetryAt = 0;
  int64_t FEmailHour = -1;  // the clock hour of the last e-mail try
};

using TAutoReportPtr = std::shared_ptr<TAutoReport>;

// One run of one job on a short-lived thread of its own (4 MiB stack) that
// frees itself when it ends; its completion runs on the GUI thread.  The
// run keeps its job alive.
class TAutoReportThread {
 public:
  // Starts the run at once; false when no thread could start or the runs
  // were stopped.
  static bool Create(TAutoReportPtr Report, TDateTime PeriodStart);

  const TAutoReportPtr Report;
  const TDateTime PeriodStart;  // of the period current when the run started
  bool Success = false;

  struct TRuns;

 private:
  TAutoReportThread(TAutoReportPtr Report, TDateTime PeriodStart, std::shared_ptr<TRuns> Runs);
  static void* Execute(void* Self);
  void Finish();
  std::shared_ptr<TRuns> FRuns;
};

// The date macros of file targets, "%yyyy%" and so on, replaced by the
// run's date and time (the clock is read once).
std::string ExpandDateMacros(const std::string& Text);

class TAutoReports {
 public:
  std::vector<TAutoReportPtr> Items;

  // Replaces the list with the stored jobs.  A row whose NAME is not GUID
  // text is skipped; the number skipped is returned.
  int Load();
  // Stores every job (the editor's save).
  void Save();
  // GUI thread, once a minute.
  void CheckSchedule();
  bool Contains(const TAutoReport* Job) const;
  TAutoReportPtr Find(const TAutoReportGuid& Name) const;

  // Runs started and not yet finished.
  int RunsInFlight() const;
  // Waits up to WaitMs until every run started has finished and queued its
  // completion; true when none is left.
  bool WaitForRuns(int WaitMs) const;
  // No completion is queued any more and no run starts; waits up to WaitMs
  // for the runs in flight.  True when none is left.
  bool StopRuns(int WaitMs);
  // Runs may start again (a new list after StopRuns, tests).
  void AllowRuns();
};

// The process-wide list; the first call also makes the CSV writer write
// UTF-8 for the rest of the process.
TAutoReports& AutoReports();

}  // namespace Meterix
