// The IP database reader beside the reference C library on one database of
// the real writer (IPv6, records of 28 bits, about 850,000 networks and
// 40,000 records of 70 entries, some 60 MB; written once and kept under
// the build folder) and the same addresses, 88 % of them hits:
//   - the country code, the flag cache's path, against a lookup and
//     MMDB_get_value of country/iso_code: at least 1.0x;
//   - the whole record against MMDB_get_entry_data_list: at least 0.5x;
//   - opening (warm cache): at most 50 ms;
//   - Verify against a walk of every node with MMDB_read_node plus each
//     distinct record's data list: at most 1.5x the time.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <maxminddb.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "ratio_reporter.h"
#include "services/geo_location.h"

namespace {

using namespace Meterix;

const char* const Folder = METERIX_BENCH_MMDB_DIR;
// EnsureDatabase writes this path and TLib opens it, while the TGeoLocation benchmarks are handed
// only Folder.
std::string DatabasePath() { return std::string(Folder) + "/bench.mmdb"; }

std::string Ipv4(uint32_t V) {
  return std::to_string(V >> 24) + "." + std::to_string((V >> 16) & 255) + "." + std::to_string((V >> 8) & 255) + "." +
         std::to_string(V & 255);
}
// Packs the 32-bit Block behind a fixed leading byte 24, so that byte and Block together fill
// exactly the 40 bits of a /40 prefix. Block 0x00012345 gives 2400:123:4500::, with the last byte
// 0x45 moved to the upper half of the third group. Only the low 16 bits of Host are used, and they
// stay outside the prefix.
std::string Ipv6(uint32_t Block, uint32_t Host) {
  char Buf[64];
  std::snprintf(Buf, sizeof Buf, "24%02x:%x:%x::%x", Block >> 24, (Block >> 8) & 0xFFFF, (Block & 0xFF) << 8, Host & 0xFFFF);
  return Buf;
}

// The networks: the i-th IPv4 /24 and IPv6 /40 with gaps between them,
// so that a random address inside a gap is a miss.
struct TLayout {
  std::vector<uint32_t> V4, V6;
};

// The fixed seed gives the same networks in every run, which a database kept from an earlier run
// depends on: Addresses draws its hits from this layout, not from the file.
TLayout Layout() {
  TLayout L;
  std::mt19937 Gen(1);
  uint32_t A = 0x01000000 >> 8, B = 0;
  for (int I = 0; I < 425000; ++I) {
    A += 1 + Gen() % 3;
    B += 1 + Gen() % 3;
    L.V4.push_back(A);
    L.V6.push_back(B);
  }
  return L;
}

std::string Record(std::mt19937& Gen, int Index) {
  static const char* Codes[] = {"DE", "FR", "US", "JP", "BR", "ZA", "SE", "GB", "CN", "IN", "AT", "NL"};
  std::string R = R"({"country":{"iso_code":")" + std::string(Codes[Gen() % 12]) + R"(","geoname_id":)" +
                  std::to_string(Gen() % 3000000) + R"(,"names":{)";
  for (const char* Lang : {"de", "en", "es", "fr", "ja", "pt-BR", "ru", "zh-CN"})
    R += std::string(Lang == std::string("de") ? "" : ",") + "\"" + Lang + "\":\"Name " + std::to_string(Index) + " " + Lang + "\"";
  // Closes names and country but leaves the record itself open for the entries that follow; the
  // return adds its last brace.
  R += "}}";
  // 69 more entries: texts, numbers and places.
  for (int K = 0; K < 69; ++K) {
    R += ",\"k" + std::to_string(K) + "\":";
    // The kind of value follows from K % 3, and the type list in EnsureDatabase repeats that
    // pattern, so the two must change together.
    switch (K % 3) {
      case 0: R += "\"value " + std::to_string(Gen() % 100000) + " of record " + std::to_string(Index) + "\""; break;
      case 1: R += std::to_string(Gen()); break;
      // The cast to int comes before the subtraction because Gen() is unsigned: a remainder of 10
      // becomes -80 instead of wrapping round to a huge number. The whole part runs from -90 to
      // 89.
      default: R += std::to_string(int(Gen() % 180) - 90) + "." + std::to_string(Gen() % 10000); break;
    }
  }
  return R + "}";
}

// Writes the database once; later runs find it in the build folder.
void EnsureDatabase(const TLayout& L) {
  struct stat St;
  // Any non-empty file is accepted as it stands. After a change to Layout, Record or the networks
  // below, delete it by hand, or the benchmarks go on reading the old data.
  if (stat(DatabasePath().c_str(), &St) == 0 && St.st_size > 0) return;
  std::fprintf(stderr, "bench_mmdb: writing the benchmark database (a minute or two, once)\n");
  mkdir(Folder, 0755);
  std::mt19937 Gen(2);
  std::string Types = R"("types":{"__record":"map","country":"map","names":"map","geoname_id":"uint32")";
  // Starting at 1 and stepping by 3 names k1, k4, k7 and so on, the entries Record fills with
  // whole numbers; the next loop does the same from k2 for the fractions. The text entries are not
  // listed.
  for (int K = 1; K < 69; K += 3) Types += ",\"k" + std::to_string(K) + "\":\"uint32\"";
  for (int K = 2; K < 69; K += 3) Types += ",\"k" + std::to_string(K) + "\":\"double\"";
  Types += "}";
  const std::string SpecPath = std::string(Folder) + "/bench.json";
  std::ofstream Spec(SpecPath);
  Spec << R"({"ip_version":6,"record_size":28,"alias":0,)" << Types << ",\"records\":[";
  for (int I = 0; I < 40000; ++I) Spec << (I ? "," : "") << Record(Gen, I);
  Spec << "],\"networks\":[";
  for (size_t I = 0; I < L.V4.size(); ++I) {
    Spec << (I ? "," : "") << "[\"" << Ipv4(L.V4[I] << 8) << "/24\"," << Gen() % 40000 << "]";
    Spec << ",[\"" << Ipv6(L.V6[I], 0) << "/40\"," << Gen() % 40000 << "]";
  }
  Spec << "]}";
  // The writer reads this file in another process, so the buffered rest must be on disk before the
  // command starts.
  Spec.close();
  // The writer fills a .part file that is renamed only if it succeeds. A run broken off halfway
  // therefore leaves no bench.mmdb that the size check above would take for a finished one.
  const std::string Command = "perl '" + std::string(METERIX_SOURCE_DIR) + "/tests/support/mmdb_writer.pl' '" +
                              DatabasePath() + ".part' < '" + SpecPath + "' && mv '" + DatabasePath() + ".part' '" +
                              DatabasePath() + "'";
  if (std::system(Command.c_str()) != 0) {
    std::fprintf(stderr, "bench_mmdb: the writer failed\n");
    std::exit(1);
  }
  std::remove(SpecPath.c_str());
}

// 88 % hits: inside a written network; the rest in the gaps between them.
std::vector<std::string> Addresses(const TLayout& L) {
  std::mt19937 Gen(3);
  std::vector<std::string> Out;
  for (int I = 0; I < 20000; ++I) {
    // N picks the network of a hit. A miss instead takes a block 1 to 1000 past the last one
    // written, which no network covers because the lists only rise.
    const size_t N = Gen() % L.V4.size();
    const bool Hit = Gen() % 100 < 88, Six = Gen() % 2;
    if (Six) Out.push_back(Ipv6(Hit ? L.V6[N] : L.V6.back() + 1 + Gen() % 1000, Gen()));
    else Out.push_back(Ipv4(((Hit ? L.V4[N] : L.V4.back() + 1 + Gen() % 1000) << 8) | (Gen() & 255)));
  }
  return Out;
}

// Built on the first call and shared from then on, so the database and the addresses in Mix come
// from one layout.
TLayout& Networks() {
  static TLayout L = Layout();
  return L;
}
std::vector<std::string>& Mix() {
  static std::vector<std::string> A = Addresses(Networks());
  return A;
}

// Holds the reference library's handle for one scope. A failed open aborts, so the destructor only
// ever closes a database that was opened.
struct TLib {
  TLib() {
    if (MMDB_open(DatabasePath().c_str(), MMDB_MODE_MMAP, &Db) != MMDB_SUCCESS) std::abort();
  }
  ~TLib() { MMDB_close(&Db); }
  MMDB_s Db;
};

void BM_CountryOurs(benchmark::State& State) {
  TGeoLocation Geo(Folder);
  // Without this check an unopened database could be timed as if it were a run of misses.
  if (!Geo.Available()) std::abort();
  size_t Found = 0;
  for (auto _ : State)
    for (const auto& A : Mix()) Found += !Geo.CountryCode(A).empty();
  // The share of addresses with a country code. BM_CountryLib computes the same figure, so a
  // difference between the two means the readers disagree and their times can't be compared.
  State.counters["hits"] = double(Found) / double(State.iterations() * Mix().size());
  State.SetItemsProcessed(int64_t(State.iterations() * Mix().size()));
}

void BM_CountryLib(benchmark::State& State) {
  TLib L;
  size_t Found = 0;
  for (auto _ : State) {
    for (const auto& A : Mix()) {
      int Gai, Error;
      MMDB_lookup_result_s R = MMDB_lookup_string(&L.Db, A.c_str(), &Gai, &Error);
      MMDB_entry_data_s E;
      // The null pointer ends the variable list of path keys. Misses stop at found_entry, before
      // their entry is used.
      if (R.found_entry && MMDB_get_value(&R.entry, &E, "country", "iso_code", nullptr) == MMDB_SUCCESS && E.has_data) {
        // The library's string points into the database and has no terminating zero, so its length
        // must come from data_size.
        std::string Code(E.utf8_string, E.data_size);
        // The cast matters because tolower is undefined for a negative char.
        for (char& C : Code) C = char(std::tolower(static_cast<unsigned char>(C)));
        Found += !Code.empty();
      }
    }
  }
  State.counters["hits"] = double(Found) / double(State.iterations() * Mix().size());
  State.SetItemsProcessed(int64_t(State.iterations() * Mix().size()));
}

void BM_LookupOurs(benchmark::State& State) {
  TGeoLocation Geo(Folder);
  for (auto _ : State) {
    for (const auto& A : Mix()) {
      // Declared inside the loop so that freeing the record counts in the time, as freeing the
      // list does in BM_LookupLib.
      std::unique_ptr<TJsonNode> Value;
      benchmark::DoNotOptimize(Geo.Reader()->Lookup(A, Value));
    }
  }
  State.SetItemsProcessed(int64_t(State.iterations() * Mix().size()));
}

void BM_LookupLib(benchmark::State& State) {
  TLib L;
  for (auto _ : State) {
    for (const auto& A : Mix()) {
      int Gai, Error;
      MMDB_lookup_result_s R = MMDB_lookup_string(&L.Db, A.c_str(), &Gai, &Error);
      if (!R.found_entry) continue;
      MMDB_entry_data_list_s* List = nullptr;
      MMDB_get_entry_data_list(&R.entry, &List);
      MMDB_free_entry_data_list(List);
    }
  }
  State.SetItemsProcessed(int64_t(State.iterations() * Mix().size()));
}

void BM_OpenOurs(benchmark::State& State) {
  for (auto _ : State) {
    TGeoLocation Geo(Folder);
    benchmark::DoNotOptimize(Geo.Available());
  }
}

void BM_OpenLib(benchmark::State& State) {
  // The handle is destroyed at the end of each round, so the figure covers closing as well as
  // opening.
  for (auto _ : State) TLib L;
}

void BM_VerifyOurs(benchmark::State& State) {
  TGeoLocation Geo(Folder);
  for (auto _ : State) Geo.Reader()->Verify();
}

void BM_VerifyLib(benchmark::State& State) {
  TLib L;
  for (auto _ : State) {
    // Made anew each round; kept across rounds, it would leave later rounds no records to read.
    std::unordered_set<uint32_t> Seen;
    for (uint32_t N = 0; N < L.Db.metadata.node_count; ++N) {
      MMDB_search_node_s Node;
      if (MMDB_read_node(&L.Db, N, &Node) != MMDB_SUCCESS) std::abort();
      for (const auto& [Type, Entry] : {std::pair(Node.left_record_type, Node.left_record_entry),
                                         std::pair(Node.right_record_type, Node.right_record_entry)}) {
        // Records that lead to another node or to nothing are skipped. Many networks share one
        // record, so the insert fails for an offset already seen and its data list is read just
        // once per round.
        if (Type != MMDB_RECORD_TYPE_DATA || !Seen.insert(Entry.offset).second) continue;
        MMDB_entry_data_list_s* List = nullptr;
        MMDB_get_entry_data_list(const_cast<MMDB_entry_s*>(&Entry), &List);
        MMDB_free_entry_data_list(List);
      }
    }
  }
}

// The function names registered here are the keys main looks up; a renamed benchmark must be
// renamed there too, or no summary is printed.
BENCHMARK(BM_CountryOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountryLib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LookupOurs)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_LookupLib)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_OpenOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenLib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VerifyOurs)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_VerifyLib)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  // Must come before the benchmarks run, since they abort when the database can't be opened.
  EnsureDatabase(Networks());
  benchmark::Initialize(&argc, argv);
  Meterix::Bench::TRatioReporter Reporter;
  benchmark::RunSpecifiedBenchmarks(&Reporter);
  // CPU time of the benchmark thread: on a shared, loaded machine the wall
  // time also counts the other programs' turns.
  // Each run by the name it was registered under (before any "/min_time"
  // or "/iterations" the library adds).
  std::map<std::string, double> S;
  // "BM_LookupOurs/min_time:3.000" is stored as "BM_LookupOurs"; a name without a slash is kept
  // whole, because find then returns npos.
  for (const auto& [Name, Seconds] : Reporter.CpuSeconds) S[Name.substr(0, Name.find('/'))] = Seconds;
  // When a filter leaves out one of the eight, the summary is skipped, since its ratios need both
  // sides.
  for (const char* Name : {"BM_CountryOurs", "BM_CountryLib", "BM_LookupOurs", "BM_LookupLib", "BM_OpenOurs",
                           "BM_OpenLib", "BM_VerifyOurs", "BM_VerifyLib"})
    if (!S.count(Name)) return 0;
  const double N = double(Mix().size());
  // The reference's time is divided by ours, so more is better: 10 ms against 12 ms for the 20,000
  // addresses prints 2000000/s and 1.20x. The limits are only printed; the exit code stays 0
  // whatever the figures.
  std::printf("country lookup: %.0f/s, reference %.0f/s: %.2fx (at least 1.0x)\n", N / S["BM_CountryOurs"],
              N / S["BM_CountryLib"], S["BM_CountryLib"] / S["BM_CountryOurs"]);
  std::printf("whole record: %.0f/s, reference %.0f/s: %.2fx (at least 0.5x)\n", N / S["BM_LookupOurs"],
              N / S["BM_LookupLib"], S["BM_LookupLib"] / S["BM_LookupOurs"]);
  std::printf("open: %.2f ms, reference %.2f ms (at most 50 ms)\n", S["BM_OpenOurs"] * 1e3, S["BM_OpenLib"] * 1e3);
  // Here the ratio is turned round, ours over the reference, so less is better: 1200 ms against
  // 1000 ms prints 1.20x.
  std::printf("verify: %.0f ms, reference walk %.0f ms: %.2fx the time (at most 1.5x)\n", S["BM_VerifyOurs"] * 1e3,
              S["BM_VerifyLib"] * 1e3, S["BM_VerifyOurs"] / S["BM_VerifyLib"]);
  return 0;
}
