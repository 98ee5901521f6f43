#include "services/auto_report.h"

#include <pthread.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "core/formats/report_writer_csv.h"
#include "core/formats/report_writer_html.h"
#include "core/formats/report_writer_json.h"
#include "core/formats/report_writer_text.h"
#include "core/formats/report_writer_xml.h"
#include "core/settings/settings.h"
#include "core/storage/auto_report_store.h"
#include "core/storage/meterix_db.h"
#include "core/system/gui_dispatcher.h"
#include "kinlet/crypto/crypto_hashing.h"

namespace Meterix {

namespace {

constexpr size_t RunStackSize = 4u << 20;

int HexDigit(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

struct TFormatInfo {
  const char* Mime;
  const char* Extension;
};
constexpr TFormatInfo Formats[AutoReportFormatCount] = {{"text/html", ".htm"},
                                                        {"text/csv", ".csv"},
                                                        {"text/plain", ".txt"},
                                                        {"application/xml", ".xml"},
                                                        {"application/json", ".json"}};

const TFormatInfo& FormatInfo(TAutoReportFormat Format) {
  const auto I = static_cast<size_t>(Format);
  if (I >= AutoReportFormatCount)
    throw EAutoReportException("The report format " + std::to_string(I) + " is not known");
  return Formats[I];
}

}  // namespace

// The runs started and not finished, shared with each run thread, so that a
// run still stuck after the program stopped waiting ends on memory that
// nobody frees.
struct TAutoReportThread::TRuns {
  std::mutex Lock;
  std::condition_variable Changed;
  int InFlight = 0;
  std::atomic<bool> Stopped{false};
};

namespace {

// Set by StopRuns for the runs in flight, read at every row of a report.
std::atomic<bool>& RunsStopping() {
  static std::atomic<bool> Stopping{false};
  return Stopping;
}

// Hands everything on to the report's writer, and ends the run at the row
// after the program's end began: a table may hold years of rows, and the
// run must let go of the database within the exit's wait, not at the end
// of the table.
class TStoppingWriter : public TReportWriter {
 public:
  explicit TStoppingWriter(TReportWriter& Writer) : FWriter(Writer) {}
  void BeginTable(std::string_view Id, std::string_view Caption) override { FWriter.BeginTable(Id, Caption); }
  void EndTable() override { FWriter.EndTable(); }
  void BeginRecord() override { FWriter.BeginRecord(); }
  void EndRecord() override {
    FWriter.EndRecord();
    if (RunsStopping()) throw EAutoReportException("The program is ending");
  }
  void BeginSummary() override { FWriter.BeginSummary(); }
  void EndSummary() override { FWriter.EndSummary(); }
  void WriteHeader(const std::vector<std::string>& Names) override { FWriter.WriteHeader(Names); }
  void WriteValue(std::string_view Value) override { FWriter.WriteValue(Value); }
  void WriteText(std::string_view Value) override { FWriter.WriteText(Value); }
  bool IsFormatted() const override { return FWriter.IsFormatted(); }
  void Close() override { FWriter.Close(); }

 private:
  TReportWriter& FWriter;
};

std::shared_ptr<TAutoReportThread::TRuns>& Tracker() {
  static auto* T = new std::shared_ptr<TAutoReportThread::TRuns>(std::make_shared<TAutoReportThread::TRuns>());
  return *T;
}

}  // namespace

TAutoReportThread::TAutoReportThread(TAutoReportPtr AReport, TDateTime APeriodStart, std::shared_ptr<TRuns> Runs)
    : Report(std::move(AReport)), PeriodStart(APeriodStart), FRuns(std::move(Runs)) {}

bool TAutoReportThread::Create(TAutoReportPtr Report, TDateTime PeriodStart) {
  const std::shared_ptr<TRuns> Runs = Tracker();
  {
    std::lock_guard<std::mutex> G(Runs->Lock);
    if (Runs->Stopped) return false;
    ++Runs->InFlight;
  }
  auto* Run = new TAutoReportThread(std::move(Report), PeriodStart, Runs);
  pthread_attr_t Attr;
  pthread_attr_init(&Attr);
  pthread_attr_setstacksize(&Attr, RunStackSize);
  pthread_attr_setdetachstate(&Attr, PTHREAD_CREATE_DETACHED);
  pthread_t Thread;
  const int Error = pthread_create(&Thread, &Attr, Execute, Run);
  pthread_attr_destroy(&Attr);
  if (Error == 0) return true;
  delete Run;
  std::lock_guard<std::mutex> G(Runs->Lock);
  --Runs->InFlight;
  Runs->Changed.notify_all();
  return false;
}

void* TAutoReportThread::Execute(void* Self) {
  std::unique_ptr<TAutoReportThread> Run(static_cast<TAutoReportThread*>(Self));
  // After the program stopped waiting the database may be gone.
  if (!Run->FRuns->Stopped) Run->Success = Run->Report->Execute();
  Run->Finish();
  return nullptr;
}

void TAutoReportThread::Finish() {
  std::lock_guard<std::mutex> G(FRuns->Lock);
  if (!FRuns->Stopped) {
    // The completion runs on the GUI thread, with the job kept alive by
    // the call until then.
    GuiDispatcher().Queue([Job = Report, Start = PeriodStart, Done = Success] {
      if (AutoReports().Contains(Job.get())) Job->RunFinished(Done, Start);
    });
  }
  --FRuns->InFlight;
  FRuns->Changed.notify_all();
}

namespace {

TDateTime WholeDay(TDateTime D) { return std::floor(D); }

}  // namespace

std::optional<TAutoReportGuid> TAutoReportGuid::Parse(const std::string& Text) {
  static constexpr const char* Shape = "{........-....-....-....-............}";
  if (Text.size() != 38) return std::nullopt;
  TAutoReportGuid G;
  size_t B = 0;
  for (size_t I = 0; I < Text.size(); ++I) {
    if (Shape[I] != '.') {
      if (Text[I] != Shape[I]) return std::nullopt;
      continue;
    }
    const int Hi = HexDigit(Text[I]), Lo = HexDigit(Text[I + 1]);
    if (Hi < 0 || Lo < 0 || Shape[I + 1] != '.') return std::nullopt;
    G.FBytes[B++] = static_cast<uint8_t>(Hi << 4 | Lo);
    ++I;
  }
  return G;
}

TAutoReportGuid TAutoReportGuid::New() {
  const Kinlet::Crypto::TBytes R = Kinlet::Crypto::RandomBytes(16);
  TAutoReportGuid G;
  for (size_t I = 0; I < 16; ++I) G.FBytes[I] = R[I];
  G.FBytes[6] = static_cast<uint8_t>((G.FBytes[6] & 0x0F) | 0x40);  // version 4
  G.FBytes[8] = static_cast<uint8_t>((G.FBytes[8] & 0x3F) | 0x80);  // the RFC variant
  return G;
}

std::string TAutoReportGuid::ToString() const {
  static constexpr char Hex[] = "0123456789ABCDEF";
  std::string S = "{";
  for (size_t I = 0; I < 16; ++I) {
    if (I == 4 || I == 6 || I == 8 || I == 10) S += '-';
    S += Hex[FBytes[I] >> 4];
    S += Hex[FBytes[I] & 15];
  }
  return S + "}";
}

const char* AutoReportMimeType(TAutoReportFormat Format) { return FormatInfo(Format).Mime; }
const char* AutoReportExtension(TAutoReportFormat Format) { return FormatInfo(Format).Extension; }

std::unique_ptr<TReportWriter> CreateAutoReportWriter(TAutoReportFormat Format, TStream& Stream) {
  switch (Format) {
    case TAutoReportFormat::rfHTM:
      return std::make_unique<THTMLReportWriter>(Stream);
    case TAutoReportFormat::rfCSV:
      return std::make_unique<TCSVReportWriter>(Stream);
    case TAutoReportFormat::rfTXT:
      return std::make_unique<TTextReportWriter>(Stream);
    case TAutoReportFormat::rfXML:
      return std::make_unique<TXMLReportWriter>(Stream);
    case TAutoReportFormat::rfJSON:
      return std::make_unique<TJSONReportWriter>(Stream);
  }
  FormatInfo(Format);  // raises
  return nullptr;
}

TDateTime TAutoReport::PeriodStart(TDateTime Day) const {
  // Daily, weekly from the configured first day, monthly from the
  // configured first day of the month.  A period out of range is taken as
  // a day so that the job runs and its run says what is wrong.
  static constexpr int Kinds[] = {0, 2, 3};
  TDateTime First = 0, Last = 0;
  std::string Caption;
  Settings().GetPeriod(Period < 3 ? Kinds[Period] : 0, WholeDay(Day), First, Last, Caption);
  return WholeDay(First);
}

bool TAutoReport::CheckRun() {
  const TDateTime At = Now();
  const TDateTime Start = PeriodStart(At);
  if (Running || Start == WholeDay(LastRun)) return false;
  if (FRetryPeriod != Start) {
    // A new period starts afresh.
    FRetryPeriod = Start;
    FFailures = 0;
    FRetryAt = 0;
  }
  if (At < FRetryAt) return false;
  const auto Hour = static_cast<int64_t>(std::floor(At * 24.0));
  if (Output == aoEmail && Hour == FEmailHour) return false;
  Running = true;
  if (!TAutoReportThread::Create(shared_from_this(), Start)) {
    Running = false;
    return false;
  }
  if (Output == aoEmail) FEmailHour = Hour;
  return true;
}

void TAutoReport::RunFinished(bool Success, TDateTime PeriodStart) {
  Running = false;
  if (Success) {
    LastRun = PeriodStart;
    FFailures = 0;
    FRetryAt = 0;
    // Only this job's row: a save of the whole list would bring back a job
    // deleted meanwhile or undo an edit made while the run was going on.
    try {
      StoreAutoReportLastRun(Database(), Name.ToString(), LastRun);
    } catch (const std::exception& E) {
      // The run is not repeated in this process; the next start may repeat
      // it once, which is better than losing the report.
      std::fprintf(stderr, "meterix: the automatic report's last run could not be stored: %s\n", E.what());
    }
    return;
  }
  if (FRetryPeriod != PeriodStart) {
    FRetryPeriod = PeriodStart;
    FFailures = 0;
  }
  const int Minutes = FFailures >= 4 ? RetryMaxMinutes : RetryFirstMinutes << FFailures;
  ++FFailures;
  FRetryAt = Now() + Minutes / (24.0 * 60.0);
}

TDateTime TAutoReport::NextRun() const {
  static constexpr int Kinds[] = {0, 2, 3};
  TDateTime First = 0, Last = 0;
  std::string Caption;
  Settings().GetPeriod(Period < 3 ? Kinds[Period] : 0, WholeDay(Now()), First, Last, Caption);
  return WholeDay(Last) + 1;
}

void TAutoReport::GetReportRange(TDateTime& First, TDateTime& Last) const {
  static constexpr int Kinds[] = {0, 2, 3};
  const TDateTime Day = PeriodStart(Now()) - 1;
  std::string Caption;
  Settings().GetPeriod(Period < 3 ? Kinds[Period] : 0, Day, First, Last, Caption);
  First = WholeDay(First);
  Last = WholeDay(Last);
}

void TAutoReport::WriteReport(TStream& Stream) {
  SetHTMLReportTitle("Meterix");
  WriteReport(*CreateAutoReportWriter(Format, Stream));
}

void TAutoReport::WriteReport(TReportWriter& Writer) {
  TDateTime First = 0, Last = 0;
  GetReportRange(First, Last);
  // The program's end stops a run at the next row or table: the database
  // goes once the end has waited for the runs.
  TStoppingWriter Stopping(Writer);
  using TSection = void (TAutoReport::*)(TDateTime, TDateTime, TReportWriter&);
  static constexpr std::pair<uint8_t, TSection> Sections[] = {{asUsage, &TAutoReport::WriteUsage},
                                                              {asApplications, &TAutoReport::WriteApplications},
                                                              {asSpeedTests, &TAutoReport::WriteSpeedTests},
                                                              {asUptime, &TAutoReport::WriteUptime},
                                                              {asDowntime, &TAutoReport::WriteDowntime}};
  for (const auto& [Bit, Write] : Sections) {
    if (!(Content & Bit)) continue;
    if (RunsStopping()) throw EAutoReportException("The program is ending");
    (this->*Write)(First, Last, Stopping);
  }
  Writer.Close();
}

bool TAutoReport::Execute() {
  ErrorText.clear();
  try {
    if (Output > aoHttpPost)
      throw EAutoReportException("The report's delivery " + std::to_string(Output) + " is not known");
    if (Period > apMonthly)
      throw EAutoReportException("The report's period " + std::to_string(Period) + " is not known");
    FormatInfo(Format);
    TMemoryStream Stream;
    WriteReport(Stream);
    Deliver(Stream.Data());
    return true;
  } catch (const std::exception& E) {
    ErrorText = E.what();
  } catch (...) {
    ErrorText = "Unknown error";
  }
  return false;
}

void TAutoReport::Deliver(const std::string& Report) {
  switch (Output) {
    case aoEmail:
      DeliverEmail(Report);
      break;
    case aoFile:
      DeliverFile(Report);
      break;
    case aoHttpPost:
      DeliverHttpPost(Report);
      break;
  }
}

int TAutoReports::Load() {
  std::vector<TAutoReportPtr> Jobs;
  int Skipped = 0;
  for (const TAutoReportRow& R : LoadAutoReportRows(Database())) {
    const std::optional<TAutoReportGuid> Name = TAutoReportGuid::Parse(R.Name);
    if (!Name) {
      ++Skipped;
      continue;
    }
    auto J = std::make_shared<TAutoReport>();
    J->Name = *Name;
    J->Output = static_cast<uint8_t>(R.Output < 0 || R.Output > 255 ? 255 : R.Output);
    J->Period = static_cast<uint8_t>(R.Period < 0 || R.Period > 255 ? 255 : R.Period);
    J->Format = static_cast<TAutoReportFormat>(R.Format < 0 || R.Format > 255 ? 255 : R.Format);
    J->Content = R.Content;
    J->Target = R.Target;
    J->LastRun = R.LastRun;
    // A job of the old list that is running stays running in the new one,
    // so that it is not started twice.
    if (const TAutoReportPtr Old = Find(J->Name); Old && Old->Running) J = Old;
    Jobs.push_back(std::move(J));
  }
  Items = std::move(Jobs);
  return Skipped;
}

void TAutoReports::Save() {
  std::vector<TAutoReportRow> Rows;
  for (const TAutoReportPtr& J : Items)
    Rows.push_back({J->Name.ToString(), J->Output, J->Period, static_cast<int64_t>(J->Format), J->Content, J->Target,
                    WholeDay(J->LastRun)});
  SaveAutoReportRows(Database(), Rows);
}

void TAutoReports::CheckSchedule() {
  // A job removed by a check's side effects is not checked.
  const std::vector<TAutoReportPtr> Jobs = Items;
  for (const TAutoReportPtr& J : Jobs) J->CheckRun();
}

bool TAutoReports::Contains(const TAutoReport* Job) const {
  for (const TAutoReportPtr& J : Items)
    if (J.get() == Job) return true;
  return false;
}

TAutoReportPtr TAutoReports::Find(const TAutoReportGuid& Name) const {
  for (const TAutoReportPtr& J : Items)
    if (J->Name == Name) return J;
  return nullptr;
}

int TAutoReports::RunsInFlight() const {
  const std::shared_ptr<TAutoReportThread::TRuns> Runs = Tracker();
  std::lock_guard<std::mutex> G(Runs->Lock);
  return Runs->InFlight;
}

bool TAutoReports::WaitForRuns(int WaitMs) const {
  const std::shared_ptr<TAutoReportThread::TRuns> Runs = Tracker();
  std::unique_lock<std::mutex> G(Runs->Lock);
  return Runs->Changed.wait_for(G, std::chrono::milliseconds(WaitMs), [&] { return Runs->InFlight == 0; });
}

bool TAutoReports::StopRuns(int WaitMs) {
  const std::shared_ptr<TAutoReportThread::TRuns> Runs = Tracker();
  std::unique_lock<std::mutex> G(Runs->Lock);
  Runs->Stopped = true;
  RunsStopping() = true;
  return Runs->Changed.wait_for(G, std::chrono::milliseconds(WaitMs), [&] { return Runs->InFlight == 0; });
}

void TAutoReports::AllowRuns() {
  // Runs still stuck under the old tracker keep it; new ones count afresh.
  Tracker() = std::make_shared<TAutoReportThread::TRuns>();
  RunsStopping() = false;
}

TAutoReports& AutoReports() {
  static TAutoReports* Reports = [] {
    CSVEncoding.store(1);  // UTF-8
    return new TAutoReports;
  }();
  return *Reports;
}

}  // namespace Meterix
