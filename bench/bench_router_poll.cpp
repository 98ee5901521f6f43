// A router poll beside the reference, in one run: the query's steady-state
// poll (one authPriv GET, SHA-1 and AES-128, of the interface's description,
// status, sysUpTime and its eight traffic counters, with every check of the
// answer) from a local snmpd, beside libsnmp's snmp_synch_response GET of
// the same eleven varbinds on one session; budget <= 1.5x its time per
// poll.  A third line is our client's bare GET of those varbinds, to tell
// the query's own share from the client's.  snmpd serves this machine's
// own "lo".  It is started here with a
// configuration of its own on a free loopback port and stopped by its
// process id at the end.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// libsnmp's headers come last: they define macros of common names.
#include "kinlet/net/snmp/snmp_client.h"
#include "services/snmp_query.h"
#include "bench_loopback.h"
#include "bench_snmpd.h"
#include "ratio_reporter.h"
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
// After libsnmp's headers, whose types it uses.
#include "bench_libsnmp_get.h"

extern char** environ;

namespace {

using namespace Kinlet;

Meterix::Bench::TBenchSnmpd* Agent = nullptr;
std::string Index;  // of "lo", found by the query's walk

Meterix::TSnmpQuery* NewQuery() {
  auto* Q = new Meterix::TSnmpQuery;
  Meterix::TCommInfo C;
  C.Target = "127.0.0.1";
  C.Version = 3;
  C.UserName = "bench";
  C.AuthPass = "authpass123";
  C.PrivPass = "privpass123";
  C.AuthPriv = 2;
  C.AuthType = 1;  // SHA-1
  C.PrivType = 2;  // AES-128
  Q->SetCommInfo(C);
  Q->Client().Port = Agent->Port;
  return Q;
}

void OursPoll(benchmark::State& State) {
  std::unique_ptr<Meterix::TSnmpQuery> Q(NewQuery());
  Meterix::TDeviceReading R;
  if (!Q->GetCounters("lo", R)) {
    State.SkipWithError(("poll failed: " + Q->FailureText()).c_str());
    return;
  }
  for (auto _ : State)
    if (!Q->GetCounters("lo", R) || R.Width != 64) State.SkipWithError(Q->FailureText().c_str());
}

void ClientGet(benchmark::State& State) {
  std::unique_ptr<Meterix::TSnmpQuery> Q(NewQuery());
  Meterix::TDeviceReading R;
  Q->GetCounters("lo", R);
  const std::string N = Q->CachedIndex();
  const Kinlet::TKinletSnmpTextArray Oids = {
      "1.3.6.1.2.1.2.2.1.2." + N,     "1.3.6.1.2.1.2.2.1.8." + N,     "1.3.6.1.2.1.1.3.0",
      "1.3.6.1.2.1.2.2.1.10." + N,    "1.3.6.1.2.1.2.2.1.16." + N,    "1.3.6.1.2.1.2.2.1.11." + N,
      "1.3.6.1.2.1.2.2.1.17." + N,    "1.3.6.1.2.1.31.1.1.1.6." + N,  "1.3.6.1.2.1.31.1.1.1.10." + N,
      "1.3.6.1.2.1.31.1.1.1.7." + N,  "1.3.6.1.2.1.31.1.1.1.11." + N};
  for (auto _ : State)
    if (!Q->Client().Get(Oids)) State.SkipWithError("get failed");
}

void ReferenceGet(benchmark::State& State) {
  const std::vector<std::string> Texts = {
      "1.3.6.1.2.1.2.2.1.2." + Index,     "1.3.6.1.2.1.2.2.1.8." + Index,     "1.3.6.1.2.1.1.3.0",
      "1.3.6.1.2.1.2.2.1.10." + Index,    "1.3.6.1.2.1.2.2.1.16." + Index,    "1.3.6.1.2.1.2.2.1.11." + Index,
      "1.3.6.1.2.1.2.2.1.17." + Index,    "1.3.6.1.2.1.31.1.1.1.6." + Index,  "1.3.6.1.2.1.31.1.1.1.10." + Index,
      "1.3.6.1.2.1.31.1.1.1.7." + Index,  "1.3.6.1.2.1.31.1.1.1.11." + Index};
  Meterix::Bench::LibsnmpAuthPrivGet(State, Agent->Port,
                                     {usmHMACSHA1AuthProtocol, OID_LENGTH(usmHMACSHA1AuthProtocol),
                                      usmAESPrivProtocol, OID_LENGTH(usmAESPrivProtocol)},
                                     Texts);
}

using Meterix::Bench::TRatioReporter;

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  setenv("MIBS", "", 1);
  init_snmp("meterix-bench");
  Meterix::Bench::TBenchSnmpd Snmpd;
  if (!Snmpd.Start("createUser bench SHA authpass123 AES privpass123\nrouser bench priv\n")) {
    std::fprintf(stderr, "bench_router_poll: snmpd did not start\n");
    return 1;
  }
  Agent = &Snmpd;
  {
    std::unique_ptr<Meterix::TSnmpQuery> Q(NewQuery());
    Meterix::TDeviceReading R;
    if (!Q->GetCounters("lo", R)) {
      std::fprintf(stderr, "bench_router_poll: no counters for lo: %s\n", Q->FailureText().c_str());
      return 1;
    }
    Index = Q->CachedIndex();
  }
  benchmark::RegisterBenchmark("poll/ours/authPriv SHA AES-128", OursPoll)->UseRealTime();
  benchmark::RegisterBenchmark("poll/libsnmp/authPriv SHA AES-128", ReferenceGet)->UseRealTime();
  benchmark::RegisterBenchmark("poll/client/authPriv SHA AES-128", ClientGet)->UseRealTime();
  benchmark::Initialize(&argc, argv);
  TRatioReporter Reporter;
  benchmark::RunSpecifiedBenchmarks(&Reporter);
  const auto O = Reporter.Seconds.find("poll/ours/authPriv SHA AES-128/real_time");
  const auto R = Reporter.Seconds.find("poll/libsnmp/authPriv SHA AES-128/real_time");
  if (O != Reporter.Seconds.end() && R != Reporter.Seconds.end() && R->second > 0) {
    const double X = O->second / R->second;
    std::printf("\n%-44s %6.2fx time (budget <= 1.5x) %s\n", "router poll (authPriv), vs libsnmp GET", X,
                X <= 1.5 ? "within" : "OVER");
  }
  benchmark::Shutdown();
  snmp_shutdown("meterix-bench");
  return 0;
}
