// XML loading speed on device-description-like documents of 1 MB and 10 MB:
// our reader (bytes to tree, tree freed) beside libxml2's xmlReadMemory and
// xmlFreeDoc in the same run.  Figures are MB/s of input (MB = 10^6 bytes).
#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <string>

#include "core/formats/xml_document.h"

namespace {

// Services of a router description, with attributes, entities, a comment and
// a CDATA section, repeated to the wanted size.
std::string MakeDocument(size_t Size) {
  std::string S = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root xmlns=\"urn:schemas-upnp-org:device-1-0\">\n";
  for (size_t I = 0; S.size() < Size; ++I) {
    const std::string N = std::to_string(I);
    S += "  <service id=\"s" + N + "\" kind='wan'>\n"
         "    <serviceType>urn:schemas-upnp-org:service:WANIPConnection:1</serviceType>\n"
         "    <serviceId>urn:upnp-org:serviceId:WANIPConn" + N + "</serviceId>\n"
         "    <controlURL>/upnp/control/WANIPConn" + N + "</controlURL>\n"
         "    <friendlyName>Caf\xC3\xA9 &amp; Gateway &lt;" + N + "&gt;</friendlyName>\n"
         "    <!-- counters follow -->\n"
         "    <counters rx=\"123456789\" tx=\"987654321\"/>\n"
         "    <note><![CDATA[raw <text> & more]]></note>\n"
         "  </service>\n";
  }
  return S + "</root>\n";
}

const std::string& Document(int64_t MegaBytes) {
  static const std::string One = MakeDocument(1000000);
  static const std::string Ten = MakeDocument(10000000);
  return MegaBytes == 1 ? One : Ten;
}

void SetRate(benchmark::State& State, size_t Bytes) {
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * Bytes));
  State.counters["MB/s"] = benchmark::Counter(static_cast<double>(Bytes) / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate);
}

void BM_MeterixXml(benchmark::State& State) {
  const std::string& Bytes = Document(State.range(0));
  for (auto _ : State) {
    Meterix::TXmlDocument Doc;
    Doc.LoadFromBytes(Bytes);
    benchmark::DoNotOptimize(Doc.DocumentElement());
  }
  SetRate(State, Bytes.size());
}

void BM_Libxml2(benchmark::State& State) {
  const std::string& Bytes = Document(State.range(0));
  xmlInitParser();
  for (auto _ : State) {
    xmlDocPtr Doc = xmlReadMemory(Bytes.data(), static_cast<int>(Bytes.size()), "bench.xml", nullptr,
                                  XML_PARSE_NONET);
    if (!Doc) {
      State.SkipWithError("libxml2 refused the document");
      break;
    }
    benchmark::DoNotOptimize(Doc);
    xmlFreeDoc(Doc);
  }
  SetRate(State, Bytes.size());
}

}  // namespace

BENCHMARK(BM_MeterixXml)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libxml2)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
