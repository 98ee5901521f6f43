// One sync engine on a loopback address with its own folder and database,
// for tests that run the real engine beside peers of their own, in a
// network namespace of the test's own (tests/support/own_network_namespace.h),
// since the sync port is fixed.  Every peer inside 127.0.0.0/24 counts as
// local.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/storage/meterix_db.h"
#include "services/peer_sync.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/wait_for.h"

namespace Meterix::Testing {

struct TPeerInstance {
  // Announces to PeerHost only; Tune changes the configuration before the
  // engine is made.
  TPeerInstance(const std::string& Name, const std::string& AHost, const std::string& PeerHost,
                const std::string& Key, const std::function<void(TPeerSyncConfig&)>& Tune = nullptr)
      : Host(AHost) {
    Db = TMeterixDB::Open(Folder.File(TMeterixDB::FileBaseName));
    TPeerSyncConfig C;
    C.Db = Db.get();
    C.Name = Name;
    C.Key = TPeerKey::Derive(Key);
    C.BindHost = Host;
    C.AnnounceMs = 500;
    C.Targets = [PeerHost] { return std::vector<std::string>{PeerHost}; };
    C.Subnets = [] { return std::vector<TPeerSubnet>{{0x0000007F, 0x00FFFFFF}}; };  // 127.0.0.0/24
    C.OnStored = [this](const std::string&, size_t) {
      {
        std::lock_guard<std::mutex> G(Lock);
        Stores++;
      }
      Stored.Notify();
    };
    if (Tune) Tune(C);
    Sync = std::make_unique<TPeerSync>(std::move(C));
  }
  std::string File() const { return Folder.File(TMeterixDB::FileBaseName); }
  void Seed(const std::string& Values) {
    Sqlite3(File(),
            "INSERT OR IGNORE INTO ADAPTER (ID, NAME, KIND, DESC, ACTIVE) VALUES (1, 'eth0', 0, '', 1), "
            "(2, 'wlan0', 0, '', 1); INSERT OR IGNORE INTO USER (ID, NAME) VALUES (1, 'ann'), (2, 'bob');"
            "INSERT INTO USAGE (ADAPTER_ID, USER_ID, DAY, HOUR, DATA_IN, DATA_OUT) VALUES " +
                Values + ";");
  }
  // The other computer's copy as this one stored it.
  std::string Copy(const std::string& Name) {
    return Sqlite3(File(),
                   "SELECT DAY, HOUR, DATA_IN, DATA_OUT FROM PEER_USAGE JOIN PEER ON PEER_ID = ID WHERE NAME = '" +
                       Name + "' ORDER BY DAY, HOUR");
  }
  std::string Offered() {
    return Sqlite3(File(),
                   "SELECT DAY, HOUR, SUM(DATA_IN), SUM(DATA_OUT) FROM USAGE GROUP BY DAY, HOUR ORDER BY DAY, HOUR");
  }
  bool WaitStores(int Count) {
    return Stored.WaitFor([&] { return StoresSoFar() >= Count; });
  }
  int StoresSoFar() {
    std::lock_guard<std::mutex> G(Lock);
    return Stores;
  }
  TTempDataFolder Folder;
  std::string Host;
  // Before the engine, whose thread counts and notifies until the engine is
  // gone.
  TChangeSignal Stored;
  std::mutex Lock;
  int Stores = 0;
  std::unique_ptr<TMeterixDB> Db;
  std::unique_ptr<TPeerSync> Sync;
};

// The refusals an instance counted, for a failure's message.
inline std::string Told(TPeerInstance& I) {
  std::string Out;
  for (size_t R = 0; R < size_t(TPeerRefusal::prCount_); ++R)
    if (I.Sync->Refused(TPeerRefusal(R)))
      Out += std::string("\n") + I.Host + ": " + std::to_string(I.Sync->Refused(TPeerRefusal(R))) + " " +
             PeerRefusalText(TPeerRefusal(R));
  return Out;
}

}  // namespace Meterix::Testing
