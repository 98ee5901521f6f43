// The usage file the database benchmarks read: five years of hourly rows,
// 4 adapters (the last the applications adapter) x 3 users, 500
// applications with four shares per applications-adapter hour.  Made once
// by the test database builder and kept under the build's cache folder;
// each run copies it into a private temporary folder removed at exit, so
// nothing a run does reaches the cached file.
#pragma once

#include <filesystem>
#include <string>

#include "bench_folder.h"
#include "tests/support/usage_db_builder.h"

namespace Meterix::Bench {

inline const TDateTime UsageFileLastDay = EncodeDate(2024, 12, 31);

// The cached file itself, made on first use.
inline std::string CachedUsageFile() {
  Testing::TUsageDbShape Shape;
  Shape.LastDay = UsageFileLastDay;
  Shape.Years = 5;
  Shape.Adapters = 4;
  Shape.Users = 3;
  Shape.Applications = 500;
  Shape.ApplicationsPerHour = 4;
  Shape.Analyze = true;
  return Testing::CachedUsageDb(METERIX_BENCH_CACHE_DIR, Shape);
}

// The copy's path: Folder/Meterix.db3.
inline std::string CopyOfUsageFile() {
  static TBenchFolder Folder("meterix-bench");
  static const std::string Copy = [] {
    const std::string File = Folder.Path + "/Meterix.db3";
    std::filesystem::copy_file(CachedUsageFile(), File);
    return File;
  }();
  return Copy;
}

}  // namespace Meterix::Bench
