// SNMP speed beside the references, in one run:
//  - password-to-key (one mebibyte of hashing) with SHA-1 and SHA-256
//    beside OpenSSL's digest of the same 1 MiB stream, budget >= 0.5x its
//    rate;
//  - an authPriv GET (SHA-256, AES-192) of sysUpTime.0 from a local snmpd
//    beside libsnmp's snmp_synch_response on one session, budget <= 1.5x
//    its time per GET.  A client that derived keys per request would spend
//    two mebibytes of hashing on every GET and fail it.
// snmpd is started here with a configuration of its own on a free loopback
// port and stopped by its process id at the end.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <openssl/evp.h>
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
#include <map>
#include <string>
#include <thread>

// libsnmp's headers come last: they define macros of common names.
#include "kinlet/net/snmp/snmp_client.h"
#include "kinlet/net/snmp/snmp_usm.h"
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

const char* const Pass = "maplesyrup";
constexpr size_t Stream = 1048576;

Meterix::Bench::TBenchSnmpd* Agent = nullptr;

void OursPasswordToKey(benchmark::State& State, TKinletSnmpAuthType Auth) {
  for (auto _ : State) benchmark::DoNotOptimize(UsmPasswordToKeyFor(Auth, Pass));
  State.SetBytesProcessed(int64_t(State.iterations() * Stream));
}

void OpenSslDigest(benchmark::State& State, const EVP_MD* (*Md)()) {
  std::string Data;
  while (Data.size() < Stream) Data += Pass;
  Data.resize(Stream);
  EVP_MD_CTX* Ctx = EVP_MD_CTX_new();
  unsigned char Out[EVP_MAX_MD_SIZE];
  unsigned int Length = 0;
  for (auto _ : State) {
    EVP_DigestInit_ex(Ctx, Md(), nullptr);
    EVP_DigestUpdate(Ctx, Data.data(), Data.size());
    EVP_DigestFinal_ex(Ctx, Out, &Length);
    benchmark::DoNotOptimize(Out);
  }
  EVP_MD_CTX_free(Ctx);
  State.SetBytesProcessed(int64_t(State.iterations() * Stream));
}

void OursGet(benchmark::State& State) {
  TKinletSnmpClient Client;
  Client.SetTarget("127.0.0.1");
  Client.Port = Agent->Port;
  Client.Version = TKinletSnmpVersion::snmpV3;
  Client.UserName = "bench";
  Client.AuthType = TKinletSnmpAuthType::satSha256;
  Client.AuthPass = "authpass123";
  Client.PrivType = TKinletSnmpPrivType::sptAes192;
  Client.PrivPass = "privpass123";
  if (!Client.Get({"1.3.6.1.2.1.1.3.0"})) {
    State.SkipWithError(("GET failed: " + Client.OutcomeText()).c_str());
    return;
  }
  for (auto _ : State)
    if (!Client.Get({"1.3.6.1.2.1.1.3.0"})) State.SkipWithError(Client.OutcomeText().c_str());
}

void ReferenceGet(benchmark::State& State) {
  Meterix::Bench::LibsnmpAuthPrivGet(State, Agent->Port,
                                     {usmHMAC192SHA256AuthProtocol, OID_LENGTH(usmHMAC192SHA256AuthProtocol),
                                      usmAES192PrivProtocol, OID_LENGTH(usmAES192PrivProtocol)},
                                     {"1.3.6.1.2.1.1.3.0"});
}

using Meterix::Bench::TRatioReporter;

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  setenv("MIBS", "", 1);
  init_snmp("meterix-bench");
  Meterix::Bench::TBenchSnmpd Snmpd;
  if (!Snmpd.Start("createUser bench SHA-256 authpass123 AES-192 privpass123\nrouser bench priv\n")) {
    std::fprintf(stderr, "bench_snmp: snmpd did not start\n");
    return 1;
  }
  Agent = &Snmpd;
  benchmark::RegisterBenchmark("p2k/ours/SHA-1", OursPasswordToKey, TKinletSnmpAuthType::satSha1);
  benchmark::RegisterBenchmark("p2k/openssl/SHA-1", OpenSslDigest, &EVP_sha1);
  benchmark::RegisterBenchmark("p2k/ours/SHA-256", OursPasswordToKey, TKinletSnmpAuthType::satSha256);
  benchmark::RegisterBenchmark("p2k/openssl/SHA-256", OpenSslDigest, &EVP_sha256);
  benchmark::RegisterBenchmark("get/ours/authPriv SHA-256 AES-192", OursGet)->UseRealTime();
  benchmark::RegisterBenchmark("get/libsnmp/authPriv SHA-256 AES-192", ReferenceGet)->UseRealTime();
  benchmark::Initialize(&argc, argv);
  TRatioReporter Reporter;
  benchmark::RunSpecifiedBenchmarks(&Reporter);

  auto Ratio = [&](const char* Label, const std::string& Ours, const std::string& Ref, bool Time, double Budget) {
    const auto& M = Time ? Reporter.Seconds : Reporter.Rate;
    const auto O = M.find(Ours), R = M.find(Ref);
    if (O == M.end() || R == M.end() || R->second <= 0) return;
    const double X = O->second / R->second;
    std::printf("%-44s %6.2fx %s (budget %s %.1fx) %s\n", Label, X, Time ? "time" : "rate", Time ? "<=" : ">=", Budget,
                (Time ? X <= Budget : X >= Budget) ? "within" : "OVER");
  };
  std::printf("\n");
  Ratio("password-to-key SHA-1, vs OpenSSL digest", "p2k/ours/SHA-1", "p2k/openssl/SHA-1", false, 0.5);
  Ratio("password-to-key SHA-256, vs OpenSSL digest", "p2k/ours/SHA-256", "p2k/openssl/SHA-256", false, 0.5);
  Ratio("authPriv GET (SHA-256, AES-192), vs libsnmp", "get/ours/authPriv SHA-256 AES-192/real_time",
        "get/libsnmp/authPriv SHA-256 AES-192/real_time", true, 1.5);
  benchmark::Shutdown();
  snmp_shutdown("meterix-bench");
  return 0;
}
