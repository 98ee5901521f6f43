// A real database in a test's own data folder, a pinned local clock, the
// GUI queue drained by the test, and a pinned report locale: what the
// automatic reports' tests share.  Minute() is one step of the schedule as
// the program takes it: a check, then the runs it started are waited for
// and their completions run.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "core/formats/date_time.h"
#include "core/settings/settings.h"
#include "core/storage/meterix_db.h"
#include "core/system/gui_dispatcher.h"
#include "core/tests/pinned_report_locale.h"
#include "services/auto_report.h"
#include "services/tests/config_home.h"
#include "tests/support/temp_data_folder.h"

namespace Meterix::Testing {

// A new job appended to the program's list, and every job stored.
inline TAutoReportPtr StoreAutoReportJob(uint8_t Output, uint8_t Period, TAutoReportFormat Format, uint8_t Content,
                                         const std::string& Target, TDateTime LastRun = 0) {
  auto J = std::make_shared<TAutoReport>();
  J->Name = TAutoReportGuid::New();
  J->Output = Output;
  J->Period = Period;
  J->Format = Format;
  J->Content = Content;
  J->Target = Target;
  J->LastRun = LastRun;
  AutoReports().Items.push_back(J);
  AutoReports().Save();
  return J;
}

class AutoReportTest : public TempDataFolderTest {
 protected:
  void SetUp() override {
    SetGuiDispatcher(&Gui);
    SetClockForTests([this] { return Clock.load(); });
    ASSERT_FALSE(Database().IsFallback()) << Database().FallbackReason();
    Settings().Load();
    Settings().WeekStartsOn = 1;
    Settings().MonthStartsOn = 1;
    AutoReports().AllowRuns();
    AutoReports().Items.clear();
  }
  void TearDown() override {
    EXPECT_TRUE(AutoReports().WaitForRuns(120000));
    Gui.Drain();
    AutoReports().Items.clear();
    SetClockForTests(nullptr);
    SetGuiDispatcher(nullptr);
    FreeDatabase();
  }
  void At(int Y, int M, int D, int H = 0, int N = 0) { Clock = EncodeDate(Y, M, D) + EncodeTime(H, N, 0); }
  // One minute of the schedule; how many runs it started.
  int Minute() {
    int Started = 0;
    for (const TAutoReportPtr& J : AutoReports().Items) Started += J->Running ? 0 : 1;
    AutoReports().CheckSchedule();
    for (const TAutoReportPtr& J : AutoReports().Items) Started -= J->Running ? 0 : 1;
    EXPECT_TRUE(AutoReports().WaitForRuns(120000)) << "a run did not end";
    Gui.Drain();
    return Started;
  }
  TAutoReportPtr AddJob(uint8_t Output, uint8_t Period, TAutoReportFormat Format, uint8_t Content,
                        const std::string& Target, TDateTime LastRun = 0) {
    return StoreAutoReportJob(Output, Period, Format, Content, Target, LastRun);
  }
  TConfigHome ConfigHome{DataFolder.File("config")};
  TPinnedReportLocale Locale{','};
  TManualDispatcher Gui;
  std::atomic<double> Clock{0};
};

}  // namespace Meterix::Testing
