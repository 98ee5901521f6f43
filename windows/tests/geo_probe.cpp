// The IP geolocation as a program, on the data folder (METERIX_DATA_DIR),
// for tests and by hand until the connection monitor shows the flags:
//   geo_probe lookup ADDR...|-     "ADDR CODE INDEX" per address ("- -1":
//                                  no flag); "-" reads addresses from stdin
//   geo_probe download [--cancel-after BYTES]
//                                  the real download with the folder
//                                  database's options and TLS policy:
//                                  "done BYTES" (0), the error (1) or
//                                  "cancelled" (2)
//   geo_probe check FILE           "ok NODES IPVERSION RECORDSIZE", or
//                                  "error: TEXT" (1)
//   geo_probe xxh64 FILE           the hash as xxh64sum prints it
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "core/settings/settings.h"
#include "core/storage/meterix_db.h"
#include "core/system/gui_dispatcher.h"
#include "core/system/os_util.h"
#include "kinlet/net/tls/tls_policy.h"
#include "services/geo_location_fetcher.h"
#include "services/mmdb_reader.h"
#include "services/xxhash64.h"
#include "windows/geo_location_cache.h"

using namespace Meterix;

namespace {

// Only a failed open returns false; an empty file gives true and an empty string. Callers print
// strerror(errno) right after a false, so nothing that may change errno should come in between.
bool ReadWhole(const char* Path, std::string& Bytes) {
  std::ifstream In(Path, std::ios::binary);
  if (!In) return false;
  Bytes.assign(std::istreambuf_iterator<char>(In), {});
  return true;
}

// One cache answers for the whole run, and an address without a country still gives exit code 0.
int Lookup(int argc, char** argv) {
  TGeoLocationCache Cache;
  auto One = [&Cache](const std::string& Address) {
    std::string Code;
    try {
      // An EMMDBError leaves Code empty, so the address prints as "-" and the run goes on with the
      // next one.
      Code = Cache.Geo().CountryCode(Address);
    } catch (const EMMDBError&) {
    }
    std::printf("%s %s %d\n", Address.c_str(), Code.empty() ? "-" : Code.c_str(), Cache.GetImageIndex(Address));
  };
  // "-" means stdin only as the sole argument; beside other arguments it is looked up like an
  // address.
  if (argc == 3 && std::strcmp(argv[2], "-") == 0) {
    for (std::string Line; std::getline(std::cin, Line);)
      if (!Line.empty()) One(Line);
  } else {
    for (int I = 2; I < argc; ++I) One(argv[I]);
  }
  return 0;
}

int Download(int argc, char** argv) {
  // -1 never cancels, while 0 cancels at the first progress report.
  int64_t CancelAfter = -1;
  if (argc == 4 && std::strcmp(argv[2], "--cancel-after") == 0) CancelAfter = std::atoll(argv[3]);
  // The TLS policy and the database URL below come from these options, so they are loaded first.
  Settings().Load(Database());
  // The changes go into a copy of the current policy, so whatever is not set here keeps its value,
  // and the copy is installed before the fetcher starts.
  auto Policy = std::make_shared<Kinlet::TKinletTlsPolicy>(*Kinlet::TKinletTlsPolicy::Current());
  Policy->ExtraCaFile = Settings().Hidden().TlsCaFile.Get();
  Policy->MinVersion = Kinlet::TKinletTlsPolicy::MinVersionFromSetting(Settings().Hidden().TlsMinVersion);
  Kinlet::TKinletTlsPolicy::Install(Policy);

  TManualDispatcher Dispatcher;
  SetGuiDispatcher(&Dispatcher);
  // A plain bool is enough as long as the callbacks run inside Drain, on this thread.
  bool Finished = false;
  TGeoLocationFetcher Fetcher(OSUtilities().GetDataFolder("Larkfield", "Meterix"),
                              Settings().Hidden().GeoDatabaseUrl.Get());
  Fetcher.OnProgress = [&](int32_t Received) {
    if (CancelAfter >= 0 && Received >= CancelAfter) Fetcher.Terminate();
  };
  Fetcher.OnFinished = [&] { Finished = true; };
  Fetcher.Start();
  // The loop ends only through OnFinished, so a cancelled or failed download has to report its end
  // as well.
  while (!Finished) {
    Dispatcher.WaitForCall(1000);
    Dispatcher.Drain();
  }
  Fetcher.WaitFor();
  // Dispatcher is a local of this function, so the global pointer to it is cleared before any of
  // the returns below, and after the fetcher has ended.
  SetGuiDispatcher(nullptr);
  if (Fetcher.Done()) {
    std::printf("done %d\n", Fetcher.Received());
    return 0;
  }
  if (Fetcher.Cancelled()) {
    std::printf("cancelled\n");
    return 2;
  }
  std::printf("%s\n", Fetcher.ErrorText().c_str());
  return 1;
}

// An unreadable file and a broken database both print "error: " on stdout and return 1.
int Check(const char* Path) {
  std::string Bytes;
  if (!ReadWhole(Path, Bytes)) {
    std::printf("error: %s: %s\n", Path, std::strerror(errno));
    return 1;
  }
  try {
    // Reader gets a pointer into Bytes, which therefore stays alive and unchanged for as long as
    // Reader is used.
    TMMDBReader Reader({reinterpret_cast<const uint8_t*>(Bytes.data()), Bytes.size()});
    Reader.Verify();
    std::printf("ok %u %u %u\n", Reader.NodeCount(), unsigned(Reader.IpVersion()), unsigned(Reader.RecordSize()));
    return 0;
  } catch (const EMMDBError& E) {
    std::printf("error: %s\n", E.what());
    return 1;
  }
}

int Hash(const char* Path) {
  std::string Bytes;
  if (!ReadWhole(Path, Bytes)) {
    std::fprintf(stderr, "%s: %s\n", Path, std::strerror(errno));
    return 1;
  }
  // Seed 0, 16 digits with leading zeros and two spaces before the path: the line is compared
  // whole with the output of xxh64sum.
  std::printf("%016llx  %s\n", static_cast<unsigned long long>(XXHash64(Bytes.data(), Bytes.size(), 0)), Path);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The last argument 0 keeps a platform the caller has already set. It has to come before
  // QApplication, which picks its platform when constructed.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // QApplication removes the Qt options it knows from argc and argv, so the argument counts below
  // are of what remains.
  QApplication App(argc, argv);
  const std::string Command = argc > 1 ? argv[1] : "";
  if (Command == "lookup" && argc > 2) return Lookup(argc, argv);
  if (Command == "download" && (argc == 2 || argc == 4)) return Download(argc, argv);
  if (Command == "check" && argc == 3) return Check(argv[2]);
  if (Command == "xxh64" && argc == 3) return Hash(argv[2]);
  // Wrong usage returns 3, apart from the 0 to 2 of the commands.
  std::fprintf(stderr, "usage: %s lookup ADDR...|- | download [--cancel-after BYTES] | check FILE | xxh64 FILE\n",
               argv[0]);
  return 3;
}
