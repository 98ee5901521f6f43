// Writes a usage database of a year of made-up traffic ending today, for
// the pictures scripts/screenshots takes: two users, one adapter and the
// applications adapter with a handful of programs, one other computer.
//
//     demo_usage_db FILE
//
// FILE must not exist yet.  It is written through the storage layer the
// way the program writes it (the same builder the tests and benchmarks use).
#include <unistd.h>

#include <cstdio>
#include <exception>

#include "core/formats/date_time.h"
#include "core/storage/meterix_db.h"
#include "tests/support/usage_db_builder.h"

int main(int Argc, char** Argv) {
  using namespace Meterix;
  if (Argc != 2) {
    std::fprintf(stderr, "usage: demo_usage_db FILE\n");
    return 2;
  }
  if (::access(Argv[1], F_OK) == 0) {
    std::fprintf(stderr, "demo_usage_db: %s exists already\n", Argv[1]);
    return 1;
  }
  try {
    auto Db = TMeterixDB::Open(Argv[1]);
    if (Db->IsFallback()) throw std::runtime_error(Db->FallbackReason());
    Testing::TUsageDbShape Shape;
    // Up to yesterday: today's hours are what the program counts live.
    Shape.LastDay = Today() - 1;
    Shape.Years = 1;
    Shape.Adapters = 2;
    Shape.Users = 2;
    Shape.Applications = 6;
    Shape.Peers = 1;
    const Testing::TUsageDbCounts Counts = Testing::BuildUsageDb(*Db, Shape);
    std::printf("%lld usage rows, %lld application rows\n", static_cast<long long>(Counts.UsageRows),
                static_cast<long long>(Counts.ProcessUsageRows));
  } catch (const std::exception& E) {
    std::fprintf(stderr, "demo_usage_db: %s\n", E.what());
    return 1;
  }
  return 0;
}
