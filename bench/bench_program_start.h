// The real program as a user who chose an adapter before starts it: a data
// folder of its own under Root whose only stored adapter is the link of the
// default route (so no welcome window asks), default settings otherwise.
#pragma once

#include <sys/types.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_default_route.h"
#include "bench_processes.h"
#include "core/storage/meterix_db.h"

namespace Meterix::Bench {

// The program's process id; its output goes to Logs/meterix.log.
inline pid_t StartProgramOnDefaultLink(TChildren& Children, const std::filesystem::path& Root,
                                       const std::string& Logs) {
  const std::filesystem::path Data = Root / "data";
  std::filesystem::create_directories(Data);
  {
    auto Db = TMeterixDB::Open((Data / "Meterix.db3").string());
    TSQLiteDBEx::TGuard Guard(*Db);
    TSQLiteDB::TStatement Statement(*Db, "INSERT INTO ADAPTER (NAME, KIND, DESC, ACTIVE) VALUES (:NAME, 0, :NAME, 1)");
    Db->BindTextByName("NAME", DefaultRouteLink());
    Db->ExecPrepared();
  }
  setenv("METERIX_DATA_DIR", Data.c_str(), 1);
  const pid_t Program = Children.Start({METERIX_PROGRAM}, Logs + "/meterix.log");
  unsetenv("METERIX_DATA_DIR");
  return Program;
}

}  // namespace Meterix::Bench
