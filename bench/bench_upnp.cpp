// UPnP routers beside references, in one run:
// - one device poll (the four counter requests, answers read strictly) to
//   miniupnpd, beside libcurl making the same four POSTs on one handle;
//   budget <= 1.5x its time per poll.  The daemon runs in a network
//   namespace of its own behind a veth link, the benchmark in another, and
//   the device finds it through the program's discovery first, as it would.
//   Making namespaces needs root; without it only the second pair runs.
// - a description of almost 1 MiB (the most a fetch takes) read into a
//   service list, beside libxml2's xmlReadMemory and an XPath query for the
//   same services; budget <= 2x.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench_loopback.h"
#include "ratio_reporter.h"
#include "services/upnp_description.h"
#include "services/upnp_device.h"
#include "services/upnp_soap.h"
#include "services/upnp_ssdp.h"

namespace {

using Meterix::Bench::TBenchChild;
using Meterix::Bench::TScratchFolder;

// Compares the program's gateway polling with libcurl, and its description reader with libxml2,
// and prints each ratio beside its budget. main first builds the large description, then has
// SetUpGateway make two linked network namespaces, start the daemon through TRouter and wait until
// the discovery knows the gateway. Only then are the poll benchmarks registered; the description
// benchmarks need no network and are registered regardless. The poll benchmarks depend on shared
// state: the Discovery pointer and a router that lives until main ends.
constexpr const char* Uuid = "3d3cec3a-8cf0-11e0-98ee-001a6bd2d07b";
// Differs from Uuid only in its last digit, c instead of b. SetUpGateway waits for this device and
// OursPoll configures its poll with it, not with the root's Uuid.
constexpr const char* WanUdn = "uuid:3d3cec3a-8cf0-11e0-98ee-001a6bd2d07c";
constexpr const char* ControlUrl = "http://10.77.0.1:2189/ctl/CmnIfCfg";
// CurlPoll puts Get before each name to form the SOAP action, so the first becomes
// GetTotalBytesSent.
const char* const Counters[] = {"TotalBytesSent", "TotalBytesReceived", "TotalPacketsSent", "TotalPacketsReceived"};

// The command acts on the network namespace of the thread that calls this, so the same arguments
// change the router's side or the computer's depending on the caller.
bool Ip(const std::vector<std::string>& Args) {
  std::vector<std::string> Command{"ip"};
  Command.insert(Command.end(), Args.begin(), Args.end());
  return Meterix::Bench::RunToEnd(Command);
}

// The router: a thread that moved to a network namespace of its own, made
// its links there (the LAN link's other end goes to the benchmark's
// namespace) and started miniupnpd, which stays in it.
class TRouter {
 public:
  // Computer is the thread whose namespace receives eth0. The call blocks until the router thread
  // has reported, so a true result means that the links exist and the daemon was started.
  bool Start(pid_t Computer) {
    std::promise<bool> Ready;
    auto Started = Ready.get_future();
    FThread = std::thread([this, Computer, &Ready] {
      // unshare moves only the calling thread, which is why the router needs a thread of its own.
      // The chain stops at the first failure, and the daemon comes last because its configuration
      // names lan0 and wan0. wan1 is brought up too, since a veth end has a carrier only while its
      // peer is up.
      const bool Ok = unshare(CLONE_NEWNET) == 0 && Ip({"link", "set", "lo", "up"}) &&
                      Ip({"link", "add", "lan0", "type", "veth", "peer", "name", "eth0", "netns",
                          std::to_string(Computer)}) &&
                      Ip({"link", "add", "wan0", "type", "veth", "peer", "name", "wan1"}) &&
                      Ip({"addr", "add", "10.77.0.1/24", "dev", "lan0"}) && Ip({"link", "set", "lan0", "up"}) &&
                      Ip({"link", "set", "wan0", "up"}) && Ip({"link", "set", "wan1", "up"}) && StartDaemon();
      // Reported on failure as well; otherwise Start would wait forever. The thread then waits
      // below in either case, so the destructor ends it the same way.
      Ready.set_value(Ok);
      // The daemon was started from this thread: it ends with the
      // benchmark, and the namespace with it.
      std::unique_lock<std::mutex> Lock(FMutex);
      // The condition is checked before sleeping and after each wake-up, so a stop requested
      // before this point is not missed.
      FCond.wait(Lock, [this] { return FStop; });
      FDaemon.Stop();
    });
    return Started.get();
  }
  ~TRouter() {
    // When Start was never called, for example without root, there is no thread to end.
    if (!FThread.joinable()) return;
    {
      // FStop changes under the mutex so that the change cannot fall between the thread's check
      // and its sleep, which would lose the notification and hang the join.
      std::lock_guard<std::mutex> Lock(FMutex);
      FStop = true;
    }
    FCond.notify_all();
    FThread.join();
  }

 private:
  bool StartDaemon() {
    if (!FFolder.Ok()) return false;
    const std::string Config = FFolder.File("miniupnpd.conf");
    FILE* F = std::fopen(Config.c_str(), "w");
    if (!F) return false;
    std::fprintf(F,
                 "ext_ifname=wan0\nlistening_ip=lan0\nhttp_port=2189\nenable_natpmp=no\nenable_upnp=yes\n"
                 "secure_mode=yes\nsystem_uptime=no\nuuid=%s\nfriendly_name=Bench Gateway\n"
                 "allow 1024-65535 10.77.0.0/24 1024-65535\ndeny 0-65535 0.0.0.0/0 0-65535\n",
                 Uuid);
    std::fclose(F);
    // With -d the daemon stays in the foreground instead of detaching, so it remains the process
    // that FDaemon started and can stop.
    return FDaemon.Start({"/usr/sbin/miniupnpd", "-f", Config, "-d", "-P", FFolder.File("pid")},
                         FFolder.File("log"));
  }

  // Declared before FDaemon and so destroyed after it: the configuration, log and pid files
  // outlast the daemon object.
  TScratchFolder FFolder{"upnp"};
  TBenchChild FDaemon;
  std::thread FThread;
  std::mutex FMutex;
  std::condition_variable FCond;
  bool FStop = false;
};

// The device's poll made callable from here.
class TBenchDevice : public Meterix::TUPnPDevice {
 public:
  using TUPnPDevice::Poll;
  using TUPnPDevice::TUPnPDevice;
};

// Null until SetUpGateway has found the gateway; then it points to the static discovery there.
// OursPoll needs it set, and main uses it to stop the discovery.
Meterix::TUPnPDiscovery* Discovery = nullptr;

void OursPoll(benchmark::State& State) {
  TBenchDevice Device({Discovery, 1000, 30000});
  Device.LoadConfig(std::string(R"({"udn":")") + WanUdn + R"(","name":"Bench Gateway"})");
  try {
    // One poll before the timing takes the first-time work out of the figure; CurlPoll does the
    // same with its first Once.
    Device.Poll();
    for (auto _ : State) Device.Poll();
  } catch (const std::exception& E) {
    State.SkipWithError(E.what());
    return;
  }
  // Checked in addition to the exceptions, so that polls which ended quietly without a reading do
  // not pass as a fast result.
  if (!Device.Reading().Valid) State.SkipWithError("the gateway was not found");
}

// The write callback for libcurl, which aborts the transfer unless the returned count equals the
// bytes it handed over.
size_t Collect(char* Data, size_t Size, size_t Count, void* Out) {
  static_cast<std::string*>(Out)->append(Data, Size * Count);
  return Size * Count;
}

void CurlPoll(benchmark::State& State) {
  CURL* Curl = curl_easy_init();
  std::string Answer;
  std::vector<curl_slist*> Headers;
  std::vector<std::string> Bodies;
  for (const char* Name : Counters) {
    curl_slist* H = curl_slist_append(nullptr, "Content-Type: text/xml");
    // curl_slist_append copies the text, so the temporary string may go at the end of the
    // statement.
    H = curl_slist_append(
        H, (std::string("SOAPAction: \"") + Meterix::UPnPKeptServiceType + "#Get" + Name + "\"").c_str());
    Headers.push_back(H);
    Bodies.push_back(Meterix::SoapCounterBody(Name));
  }
  curl_easy_setopt(Curl, CURLOPT_URL, ControlUrl);
  curl_easy_setopt(Curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(Curl, CURLOPT_WRITEDATA, &Answer);
  // One round is four POSTs over the same handle, which lets libcurl reuse its connection. Any
  // failed request ends the round with false.
  auto Once = [&] {
    for (size_t I = 0; I < Bodies.size(); ++I) {
      Answer.clear();
      curl_easy_setopt(Curl, CURLOPT_HTTPHEADER, Headers[I]);
      // libcurl keeps only the pointer to the body, so Bodies must stay unchanged until the
      // transfer is over. Setting this option also makes the request a POST.
      curl_easy_setopt(Curl, CURLOPT_POSTFIELDS, Bodies[I].c_str());
      curl_easy_setopt(Curl, CURLOPT_POSTFIELDSIZE, long(Bodies[I].size()));
      long Status = 0;
      // An HTTP error such as 500 still counts as CURLE_OK, so the status is checked separately.
      if (curl_easy_perform(Curl) != CURLE_OK ||
          curl_easy_getinfo(Curl, CURLINFO_RESPONSE_CODE, &Status) != CURLE_OK || Status != 200)
        return false;
    }
    return true;
  };
  if (!Once()) State.SkipWithError("libcurl POST failed");
  for (auto _ : State)
    if (!Once()) State.SkipWithError("libcurl POST failed");
  // The handle refers to these lists without owning them; they are freed here, after the last
  // transfer.
  for (curl_slist* H : Headers) curl_slist_free_all(H);
  curl_easy_cleanup(Curl);
}

// A gateway description grown with embedded devices, each with the kept
// service and two others, to just under 1 MiB.
std::string BigDescription() {
  std::string D =
      "<?xml version=\"1.0\"?>\n<root xmlns=\"urn:schemas-upnp-org:device-1-0\"><specVersion><major>1</major>"
      "<minor>1</minor></specVersion><device><deviceType>urn:schemas-upnp-org:device:InternetGatewayDevice:2"
      "</deviceType><friendlyName>Bench Gateway</friendlyName><UDN>uuid:root</UDN><deviceList>";
  const std::string End = "</deviceList></device></root>\n";
  for (int I = 0;; ++I) {
    const std::string N = std::to_string(I);
    std::string Device = "<device><deviceType>urn:schemas-upnp-org:device:WANDevice:2</deviceType>"
                         "<friendlyName>WANDevice</friendlyName><manufacturer>Bench</manufacturer>"
                         "<modelDescription>WAN Device</modelDescription><UDN>uuid:wan-" + N +
                         "</UDN><serviceList>";
    // Only the middle type is the one libxml2's query asks for, so that query finds one service
    // per device and has to pass over the other two.
    for (const char* Type : {"urn:schemas-upnp-org:service:Layer3Forwarding:1", Meterix::UPnPKeptServiceType,
                             "urn:schemas-upnp-org:service:WANIPConnection:2"})
      Device += std::string("<service><serviceType>") + Type + "</serviceType><serviceId>urn:upnp-org:serviceId:S" +
                N + "</serviceId><SCPDURL>/s" + N + ".xml</SCPDURL><controlURL>/ctl/" + N +
                "</controlURL><eventSubURL>/evt/" + N + "</eventSubURL></service>";
    Device += "</serviceList></device>";
    // The closing tags are counted in before a device is added, and a device goes in whole or not
    // at all, so the XML stays well formed and within 1048576 bytes. With D at 1,047,000, a device
    // of 1,100 and 30 bytes of End, the sum of 1,048,130 still fits; one more device would not.
    if (D.size() + Device.size() + End.size() > 1048576) break;
    D += Device;
  }
  return D + End;
}

std::string Description;

void OursDescription(benchmark::State& State) {
  size_t Found = 0;
  for (auto _ : State) {
    Meterix::TUPnPServiceList List;
    // The control URLs in the text are bare paths such as /ctl/0; the host and port are found only
    // here.
    List.Location = "http://10.77.0.1:2189/rootDesc.xml";
    if (!Meterix::ReadDescription(Description, List)) State.SkipWithError("the description did not read");
    Found = List.Items.size();
    benchmark::DoNotOptimize(Found);
  }
  State.counters["services"] = double(Found);
  State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(Description.size()));
}

void Libxml2Description(benchmark::State& State) {
  // The description has a default namespace, and an unprefixed name in XPath 1.0 matches only
  // elements without one. Comparing local-name() finds the elements without registering a prefix.
  const std::string Query = std::string("//*[local-name()='service'][*[local-name()='serviceType']='") +
                            Meterix::UPnPKeptServiceType + "']/*[local-name()='controlURL']";
  size_t Found = 0;
  for (auto _ : State) {
    xmlDocPtr Doc = xmlReadMemory(Description.data(), int(Description.size()), "rootDesc.xml", nullptr,
                                  XML_PARSE_NONET);
    if (!Doc) {
      State.SkipWithError("libxml2 did not read the description");
      return;
    }
    xmlXPathContextPtr Context = xmlXPathNewContext(Doc);
    xmlXPathObjectPtr Result = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(Query.c_str()), Context);
    Found = 0;
    // A failed evaluation gives a null result, and an empty one may have no node set.
    if (Result && Result->nodesetval)
      for (int I = 0; I < Result->nodesetval->nodeNr; ++I) {
        // This returns a new copy of the text that the caller must free, so each found URL costs a
        // copy as well as the search.
        xmlChar* Text = xmlNodeGetContent(Result->nodesetval->nodeTab[I]);
        Found += Text != nullptr;
        xmlFree(Text);
      }
    benchmark::DoNotOptimize(Found);
    // The result's nodes point into the document, so the document is freed last.
    xmlXPathFreeObject(Result);
    xmlXPathFreeContext(Context);
    xmlFreeDoc(Doc);
  }
  State.counters["services"] = double(Found);
  State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(Description.size()));
}

// The benchmark's own namespace with the router's behind its LAN link, and
// the gateway found by the program's discovery: empty when done, else why
// not.
std::string SetUpGateway(TRouter& Router) {
  if (geteuid() != 0) return "needs root to make network namespaces";
  // Done before the router starts, so that eth0 arrives in this private namespace and not among
  // the host's links. Threads started from here later inherit it.
  if (unshare(CLONE_NEWNET) != 0) return "cannot make a network namespace";
  if (!Ip({"link", "set", "lo", "up"}) || !Router.Start(pid_t(syscall(SYS_gettid))))
    return "the router namespace or miniupnpd did not start";
  if (!Ip({"addr", "add", "10.77.0.2/24", "dev", "eth0"}) || !Ip({"link", "set", "eth0", "up"}) ||
      !Ip({"route", "add", "default", "via", "10.77.0.1"}))
    return "the LAN link did not come up";
  Meterix::TUPnPDiscovery::TOptions Options;
  Options.FirstSearchMs = 0;
  Options.SearchPeriodMs = 1000;
  // Static because Discovery keeps pointing to it after this function has returned.
  static Meterix::TUPnPDiscovery Found(Options);
  Found.Start();
  // 300 tries with 100 ms between them give the gateway about 30 seconds to appear.
  for (int I = 0; I < 300; ++I) {
    {
      // The lock ends with the inner block, before the sleep, so the discovery can fill its table
      // meanwhile.
      std::lock_guard<std::mutex> Lock(Found.TableLock());
      for (const auto& [Usn, List] : Found.Table())
        if (List->Find(WanUdn)) {
          Discovery = &Found;
          return {};
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return "the discovery did not find miniupnpd";
}

void PrintRatio(const Meterix::Bench::TRatioReporter& Reporter, const char* Ours, const char* Reference,
                const char* What, double Budget) {
  // UseRealTime makes the library add /real_time to a benchmark's name, so it is added here for
  // the lookup. If either benchmark has no stored time, no line is printed.
  const auto O = Reporter.Seconds.find(std::string(Ours) + "/real_time");
  const auto R = Reporter.Seconds.find(std::string(Reference) + "/real_time");
  if (O == Reporter.Seconds.end() || R == Reporter.Seconds.end() || R->second <= 0) return;
  // 300 microseconds against 200 gives 1.50, which still counts as within a budget of 1.5.
  const double X = O->second / R->second;
  std::printf("%-44s %6.2fx time (budget <= %.1fx) %s\n", What, X, Budget, X <= Budget ? "within" : "OVER");
}

}  // namespace

int main(int argc, char** argv) {
  // Writing to a connection that the other side has closed would otherwise end the process by
  // signal instead of returning an error.
  signal(SIGPIPE, SIG_IGN);
  curl_global_init(CURL_GLOBAL_DEFAULT);
  xmlInitParser();
  Description = BigDescription();
  TRouter Router;
  const std::string Why = SetUpGateway(Router);
  if (Why.empty()) {
    // Most of a poll may be spent waiting for the daemon, which this thread's CPU time would leave
    // out; wall time includes it.
    benchmark::RegisterBenchmark("poll/ours/four counters", OursPoll)->UseRealTime();
    benchmark::RegisterBenchmark("poll/libcurl/four POSTs", CurlPoll)->UseRealTime();
  } else {
    std::fprintf(stderr, "bench_upnp: no poll against miniupnpd: %s\n", Why.c_str());
  }
  benchmark::RegisterBenchmark("description/ours/1 MiB", OursDescription)->UseRealTime();
  benchmark::RegisterBenchmark("description/libxml2+XPath/1 MiB", Libxml2Description)->UseRealTime();
  benchmark::Initialize(&argc, argv);
  Meterix::Bench::TRatioReporter Reporter;
  benchmark::RunSpecifiedBenchmarks(&Reporter);
  std::printf("\n");
  PrintRatio(Reporter, "poll/ours/four counters", "poll/libcurl/four POSTs", "UPnP device poll, vs libcurl", 1.5);
  PrintRatio(Reporter, "description/ours/1 MiB", "description/libxml2+XPath/1 MiB",
             "1 MiB description, vs libxml2 + XPath", 2.0);
  benchmark::Shutdown();
  if (Discovery) Discovery->Stop();
  xmlCleanupParser();
  curl_global_cleanup();
  return 0;
}
