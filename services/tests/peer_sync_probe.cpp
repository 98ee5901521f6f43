// Runs the real sync engine as the program does, for tests across network
// namespaces: the database from METERIX_DATA_DIR, the key from
// XDG_CONFIG_HOME, the name from the host name.
//
//   peer_sync_probe --seconds S [--announce-ms N]
//
// --seconds 0 only creates the database.  Otherwise sync is on until S
// seconds have passed or SIGTERM comes; each stored answer prints
// "stored NAME COUNT", the end "refused <reason> <count>" per reason seen.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>

#include "core/storage/meterix_db.h"
#include "services/peer_sync.h"
#include "services/peer_sync_key.h"

namespace {

int StopPipe[2] = {-1, -1};

void OnTerm(int) {
  const char B = 1;
  (void)!write(StopPipe[1], &B, 1);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace Meterix;
  long Seconds = -1, AnnounceMs = 60000;
  for (int I = 1; I + 1 < argc; I += 2) {
    if (std::strcmp(argv[I], "--seconds") == 0) Seconds = std::atol(argv[I + 1]);
    if (std::strcmp(argv[I], "--announce-ms") == 0) AnnounceMs = std::atol(argv[I + 1]);
  }
  if (Seconds < 0 || AnnounceMs <= 0) {
    std::fprintf(stderr, "usage: %s --seconds S [--announce-ms N]\n", argv[0]);
    return 2;
  }
  try {
    TMeterixDB& Db = Database();
    if (Seconds == 0) {
      FreeDatabase();
      return 0;
    }
    if (pipe(StopPipe) != 0) return 1;
    signal(SIGTERM, OnTerm);
    char Host[256] = {};
    gethostname(Host, sizeof Host - 1);
    TPeerSyncConfig C;
    C.Db = &Db;
    C.Name = Host;
    C.Key = TPeerKey::Derive(ReadPeerSyncKey());
    C.AnnounceMs = AnnounceMs;
    std::mutex Out;
    C.OnStored = [&Out](const std::string& Name, size_t Count) {
      std::lock_guard<std::mutex> G(Out);
      std::printf("stored %s %zu\n", Name.c_str(), Count);
      std::fflush(stdout);
    };
    {
      TPeerSync Sync(std::move(C));
      Sync.SetEnabled(true);
      pollfd P{StopPipe[0], POLLIN, 0};
      const int64_t End = PeerClock() + int64_t(Seconds) * 1000;
      for (int64_t Left; (Left = End - PeerClock()) > 0;)
        if (poll(&P, 1, int(Left)) > 0) break;
      Sync.SetEnabled(false);
      for (size_t R = 0; R < size_t(TPeerRefusal::prCount_); ++R) {
        if (R == size_t(TPeerRefusal::prNone) || R == size_t(TPeerRefusal::prOwn)) continue;
        if (const uint64_t N = Sync.Refused(TPeerRefusal(R)))
          std::printf("refused %s %llu\n", PeerRefusalName(TPeerRefusal(R)), static_cast<unsigned long long>(N));
      }
    }
    FreeDatabase();
    return 0;
  } catch (const std::exception& E) {
    std::fprintf(stderr, "peer_sync_probe: %s\n", E.what());
    return 1;
  }
}
