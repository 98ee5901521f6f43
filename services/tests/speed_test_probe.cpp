// Runs one speed test as the program does, through the process's
// AutoSpeedTest() on the data folder's database (METERIX_DATA_DIR or the
// usual place; made when missing) and its options, the TLS policy from
// those options, and stores the result.
//
//   speed_test_probe [--scheduled] [--stop-after-ms N]
//     --scheduled       the bounds of a scheduled test (AutoSpeedTestMaxMiB,
//                       30 s per phase); without it the user's passes
//     --stop-after-ms   Stop N ms after the start
//
// Prints, one line each as it happens:
//   ready <client ip> <location>
//   ping <average ms> <maximum ms>
//   upload <average B/s> <maximum B/s> <bytes moved> <phase ms>
//   download <average B/s> <maximum B/s> <bytes moved> <phase ms>
//   notice <text>   (a scheduled test was stopped)
//   finish <saved 0|1> <error text>
// or "lookup failed: <error text>".  Exit status: 0 stored, 1 not stored,
// 2 no lookup.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "core/settings/settings.h"
#include "core/storage/meterix_db.h"
#include "core/system/gui_dispatcher.h"
#include "core/system/tick_count.h"
#include "services/auto_speed_test.h"
#include "services/tests/probe_tls_policy.h"

namespace {

using namespace Meterix;

std::string OneLine(std::string S) {
  for (char& C : S)
    if (C == '\n' || C == '\r') C = ' ';
  return S;
}

int Usage(const char* Program) {
  std::fprintf(stderr, "usage: %s [--scheduled] [--stop-after-ms N]\n", Program);
  return 2;
}

// The phase's figures, printed as it is delivered; the test's own handler
// (which keeps the result for the store) runs first.
TSpeedTest::TResult Printing(TAutoSpeedTest& T, const char* Name, TSpeedTest::TResult Own) {
  return [&T, Name, Own = std::move(Own)](uint64_t Average, uint64_t Maximum) {
    if (Own) Own(Average, Maximum);
    if (std::strcmp(Name, "ping") == 0) {
      std::printf("ping %llu %llu\n", static_cast<unsigned long long>(Average),
                  static_cast<unsigned long long>(Maximum));
    } else {
      std::printf("%s %llu %llu %llu %llu\n", Name, static_cast<unsigned long long>(Average),
                  static_cast<unsigned long long>(Maximum), static_cast<unsigned long long>(T.PhaseBytes.load()),
                  static_cast<unsigned long long>(GetTickCount64() - T.PhaseStart.load()));
    }
    std::fflush(stdout);
  };
}

}  // namespace

int main(int argc, char** argv) {
  bool Scheduled = false;
  long StopAfterMs = -1;
  for (int I = 1; I < argc; ++I) {
    if (std::strcmp(argv[I], "--scheduled") == 0) {
      Scheduled = true;
    } else if (std::strcmp(argv[I], "--stop-after-ms") == 0 && I + 1 < argc) {
      char* End = nullptr;
      StopAfterMs = std::strtol(argv[++I], &End, 10);
      if (*End != '\0' || StopAfterMs < 0) return Usage(argv[0]);
    } else {
      return Usage(argv[0]);
    }
  }

  TManualDispatcher Gui;
  SetGuiDispatcher(&Gui);
  int Result = 1;
  try {
    if (!Database().FallbackReason().empty()) throw std::runtime_error(Database().FallbackReason());
    Settings().Load();
    Testing::InstallSettingsTlsPolicy();

    TAutoSpeedTest& T = AutoSpeedTest();
    T.OnPing = Printing(T, "ping", T.OnPing);
    T.OnUpload = Printing(T, "upload", T.OnUpload);
    T.OnDownload = Printing(T, "download", T.OnDownload);
    enum { Looking, Testing, Done } State = Looking;
    uint64_t StopAt = 0;
    T.ReadyListeners.Add([&] {
      const TSpeedTestInfo I = T.Info();
      std::printf("ready %s %s\n", I.ClientIp.c_str(), I.Location().c_str());
      std::fflush(stdout);
      if (Scheduled) {
        T.StartScheduled(Settings().Hidden().AutoSpeedTestMaxMiB.Get());
      } else {
        T.Start();
      }
      if (StopAfterMs >= 0) StopAt = GetTickCount64() + uint64_t(StopAfterMs);
      State = Testing;
    });
    SetSpeedTestNotice([](const std::string& Text) {
      std::printf("notice %s\n", OneLine(Text).c_str());
      std::fflush(stdout);
    });
    T.ErrorListeners.Add([&] {
      if (State != Looking) return;
      std::printf("lookup failed: %s\n", OneLine(T.Info().ErrorText).c_str());
      Result = 2;
      State = Done;
    });
    T.FinishListeners.Add([&] {
      const std::string Error = !T.StoreError.empty() ? T.StoreError : T.Info().ErrorText;
      std::printf("finish %d %s\n", T.Saved ? 1 : 0, OneLine(Error).c_str());
      Result = T.Saved ? 0 : 1;
      State = Done;
    });
    while (State != Done) {
      int WaitMs = 1000;
      if (StopAt != 0) {
        const uint64_t Now = GetTickCount64();
        if (Now >= StopAt) {
          T.Stop();
          StopAt = 0;
        } else {
          WaitMs = int(std::min<uint64_t>(StopAt - Now, 1000));
        }
      }
      Gui.WaitForCall(WaitMs);
      Gui.Drain();
    }
    std::fflush(stdout);
  } catch (const std::exception& E) {
    std::fprintf(stderr, "speed_test_probe: %s\n", E.what());
    Result = 1;
  }
  FreeAutoSpeedTest();
  Gui.Drain();
  SetGuiDispatcher(nullptr);
  FreeDatabase();
  return Result;
}
