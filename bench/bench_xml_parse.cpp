// XML loading speed on device-description-like documents of 1 MB and 10 MB:
// our reader (bytes to tree, tree freed) beside libxml2's xmlReadMemory and
// xmlFreeDoc in the same run.  Figures are MB/s of input (MB = 10^6 bytes).
// Then name tests over shapes a hostile peer can send, a root with very many
// attributes or a very long namespace name above many children, where the
// time per child must not grow with the width or the name.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <string>

#include "core/formats/xml_document.h"
#include "core/formats/xml_xpath.h"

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

// A root with Count attributes, none of them a namespace declaration, above
// Count children that a name test on "a" must each check.
std::string MakeWideRoot(int64_t Count) {
  std::string S = "<r";
  for (int64_t I = 0; I < Count; ++I) S += " n" + std::to_string(I) + "='v'";
  S += ">";
  for (int64_t I = 0; I < Count; ++I) S += "<a/>";
  return S + "</r>";
}

// A default namespace name of 1 MB above Count children; every second one
// undeclares it and so is in no namespace.
std::string MakeLongNamespaceRoot(int64_t Count) {
  std::string S = "<r xmlns='urn:" + std::string(1000000, 'u') + "'>";
  for (int64_t I = 0; I < Count; ++I) S += I % 2 ? "<a xmlns=''/>" : "<a/>";
  return S + "</r>";
}

void SelectChildren(benchmark::State& State, const std::string& Text, const char* Expression, size_t Expected) {
  Meterix::TXmlDocument Doc;
  Doc.LoadFromString(Text);
  for (auto _ : State) {
    Meterix::TXmlNodeArray Nodes = Meterix::SelectNodes(Doc.DocumentNode(), Expression);
    if (Nodes.size() != Expected) {
      State.SkipWithError("wrong number of nodes selected");
      break;
    }
    benchmark::DoNotOptimize(Nodes.data());
  }
  State.counters["children/s"] = benchmark::Counter(static_cast<double>(State.range(0)),
                                                    benchmark::Counter::kIsIterationInvariantRate);
}

void BM_SelectUnderWideRoot(benchmark::State& State) {
  SelectChildren(State, MakeWideRoot(State.range(0)), "/r/a", static_cast<size_t>(State.range(0)));
}

void BM_SelectUnderLongNamespaceName(benchmark::State& State) {
  SelectChildren(State, MakeLongNamespaceRoot(State.range(0)), "/*/a", static_cast<size_t>(State.range(0) / 2));
}

}  // namespace

BENCHMARK(BM_MeterixXml)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libxml2)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelectUnderWideRoot)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelectUnderLongNamespaceName)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
