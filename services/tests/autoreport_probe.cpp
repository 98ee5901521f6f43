// Runs the automatic reports as the program does, on a pinned clock, until
// the settings dialog gives them a door of their own: the database and
// options come from the data folder (METERIX_DATA_DIR or the usual place),
// the TLS policy from those options.
//
//   autoreport_probe --from 'YYYY-MM-DD hh:nn' --to 'YYYY-MM-DD hh:nn'
//     The real schedule, one check per minute; before the next minute the
//     runs it started are waited for and their completions run.  One line
//     per finished run: "YYYY-MM-DD hh:nn NAME FIRST LAST ok", or
//     "... failed: TEXT".
//   autoreport_probe --at 'YYYY-MM-DD hh:nn' --execute NAME
//     One test run of the job NAME: "ok" or "failed: TEXT".
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "core/formats/date_format.h"
#include "core/formats/system_report_locale.h"
#include "core/settings/settings.h"
#include "core/storage/meterix_db.h"
#include "core/system/gui_dispatcher.h"
#include "services/auto_report.h"
#include "services/tests/probe_tls_policy.h"

namespace {

using namespace Meterix;

bool ParseMinute(const char* Text, TDateTime& Value) {
  int Y, M, D, H, N;
  char End;
  if (std::sscanf(Text, "%4d-%2d-%2d %2d:%2d%c", &Y, &M, &D, &H, &N, &End) != 5) return false;
  TDateTime Day, Time;
  if (!TryEncodeDate(Y, M, D, Day) || !TryEncodeTime(H, N, 0, 0, Time)) return false;
  Value = Day + Time;
  return true;
}

std::string Minute(TDateTime T) { return FormatDateTime("yyyy-mm-dd hh:nn", T); }
std::string Day(TDateTime T) { return FormatDateTime("yyyy-mm-dd", T); }
std::string OneLine(std::string S) {
  for (char& C : S)
    if (C == '\n' || C == '\r') C = ' ';
  return S;
}

int Usage(const char* Program) {
  std::fprintf(stderr,
               "usage: %s --from 'YYYY-MM-DD hh:nn' --to 'YYYY-MM-DD hh:nn'\n"
               "       %s --at 'YYYY-MM-DD hh:nn' --execute NAME\n",
               Program, Program);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const char *From = nullptr, *To = nullptr, *At = nullptr, *Name = nullptr;
  for (int I = 1; I + 1 < argc; I += 2) {
    if (std::strcmp(argv[I], "--from") == 0) From = argv[I + 1];
    else if (std::strcmp(argv[I], "--to") == 0) To = argv[I + 1];
    else if (std::strcmp(argv[I], "--at") == 0) At = argv[I + 1];
    else if (std::strcmp(argv[I], "--execute") == 0) Name = argv[I + 1];
    else return Usage(argv[0]);
  }
  TDateTime Start = 0, End = 0;
  const bool Schedule = From && To && !At && !Name && ParseMinute(From, Start) && ParseMinute(To, End);
  const bool Once = At && Name && !From && !To && ParseMinute(At, Start);
  if (!Schedule && !Once) return Usage(argv[0]);

  static TDateTime Clock = Start;
  SetClockForTests([] { return Clock; });
  TManualDispatcher Gui;
  SetGuiDispatcher(&Gui);
  int Result = 0;
  try {
    if (!Database().FallbackReason().empty()) throw std::runtime_error(Database().FallbackReason());
    Settings().Load();
    Testing::InstallSettingsTlsPolicy();
    InstallReportDefaults();
    TAutoReports& Reports = AutoReports();
    if (const int Skipped = Reports.Load())
      std::fprintf(stderr, "autoreport_probe: %d rows whose name is no GUID skipped\n", Skipped);
    if (Once) {
      const std::optional<TAutoReportGuid> Guid = TAutoReportGuid::Parse(Name);
      const TAutoReportPtr Job = Guid ? Reports.Find(*Guid) : nullptr;
      if (!Job) throw std::runtime_error(std::string("no job named ") + Name);
      if (Job->Execute()) std::printf("ok\n");
      else std::printf("failed: %s\n", OneLine(Job->ErrorText).c_str());
    } else {
      for (; Clock <= End + 1e-9; Clock = Start + std::round((Clock - Start) * 1440 + 1) / 1440) {
        struct TStarted {
          TAutoReportPtr Job;
          TDateTime LastRun, First, Last;
        };
        std::vector<TStarted> Started;
        std::vector<TAutoReportPtr> Idle;
        for (const TAutoReportPtr& J : Reports.Items)
          if (!J->Running) Idle.push_back(J);
        Reports.CheckSchedule();
        for (const TAutoReportPtr& J : Idle) {
          if (!J->Running) continue;
          TStarted S{J, J->LastRun, 0, 0};
          J->GetReportRange(S.First, S.Last);
          Started.push_back(S);
        }
        if (!Reports.WaitForRuns(10 * 60 * 1000)) throw std::runtime_error("a run did not end within ten minutes");
        Gui.Drain();
        for (const TStarted& S : Started) {
          const std::string Head =
              Minute(Clock) + " " + S.Job->Name.ToString() + " " + Day(S.First) + " " + Day(S.Last) + " ";
          if (S.Job->LastRun != S.LastRun) std::printf("%sok\n", Head.c_str());
          else std::printf("%sfailed: %s\n", Head.c_str(), OneLine(S.Job->ErrorText).c_str());
        }
        std::fflush(stdout);
      }
    }
  } catch (const std::exception& E) {
    std::fprintf(stderr, "autoreport_probe: %s\n", E.what());
    Result = 1;
  }
  AutoReports().StopRuns(5000);
  SetGuiDispatcher(nullptr);
  FreeDatabase();
  return Result;
}
