/*
 * Fills a usage database with rows whose figures follow from their IDs or row numbers, and counts
 * while writing what a reader should find later. BuildUsageDb writes adapters, users, applications
 * and peers first, then the usage tables that refer to them, all in one transaction. CachedUsageDb
 * names a file after the shape, returns it when it is there, and otherwise builds a part file and
 * renames it once it is complete.
 */
#include "tests/support/usage_db_builder.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <stdexcept>

#include "core/storage/meterix_db.h"

namespace Meterix::Testing {

namespace {

namespace fs = std::filesystem;

// The damaged pairs, by kind: past 2^63 (two rows pass 2^64), negative,
// a real past 2^64 beside a fraction, and texts.
void BindDamaged(TMeterixDB& Db, int InIndex, int OutIndex, int64_t Kind) {
  switch (Kind) {
    case 0:
      // This is 2^63 - 1, the largest int64_t; adding anything positive to it no longer fits that
      // type.
      Db.BindInt64(InIndex, std::numeric_limits<int64_t>::max());
      Db.BindInt64(OutIndex, std::numeric_limits<int64_t>::max());
      break;
    case 1:
      Db.BindInt64(InIndex, -1000);
      Db.BindInt64(OutIndex, -1);
      break;
    case 2:
      Db.BindDouble(InIndex, 1e30);
      Db.BindDouble(OutIndex, 0.5);
      break;
    default:
      Db.BindText(InIndex, "n/a");
      Db.BindText(OutIndex, "");
      break;
  }
}

bool Damaged(const TUsageDbShape& Shape, int64_t UsageId) { return Shape.DamagedValues && UsageId % DamageEvery == 0; }

// Damaged IDs are multiples of DamageEvery, so the quotient numbers them: successive damaged rows
// take kinds 1, 2, 3, 0 and so on round.
int64_t DamageKind(int64_t UsageId) { return (UsageId / DamageEvery) % 4; }

// The figures depend on the ID alone, so the PROCESS_USAGE rows can work out their hour's figures
// without reading USAGE. ID 1 gives 7919 in and 4729 out; ID 13 gives 102947 % 100000 = 2947 in.
uint64_t UsageIn(int64_t Id) { return static_cast<uint64_t>(Id * 7919 % 100000); }
uint64_t UsageOut(int64_t Id) { return static_cast<uint64_t>(Id * 104729 % 10000); }

// Runs Write inside one transaction and one statement at a time; on a
// failure the statement is closed and everything written is rolled back.
template <typename F>
void InTransaction(TMeterixDB& Db, F&& Write) {
  TSQLiteDBEx::TGuard Guard(Db);
  // Damaged counts include an empty text, which must stay a text.
  const bool EmptyAsNull = Db.EmptyTextAsNull;
  Db.EmptyTextAsNull = false;
  Db.BeginTransaction();
  try {
    Write();
    Db.Commit();
  } catch (...) {
    // A statement is still open here when the exception came from inside WithStatement. Errors of
    // the clean-up are swallowed, so that the caller gets the first exception.
    if (Db.HasStatement()) {
      try {
        Db.CloseQuery();
      } catch (...) {
      }
    }
    try {
      Db.Rollback();
    } catch (...) {
    }
    Db.EmptyTextAsNull = EmptyAsNull;
    throw;
  }
  Db.EmptyTextAsNull = EmptyAsNull;
}

// Prepares SQL, runs Rows (which binds and executes), and closes it.
template <typename F>
void WithStatement(TMeterixDB& Db, const std::string& SQL, F&& Rows) {
  // When Rows throws, CloseQuery is not reached; the handler in InTransaction closes the statement
  // then.
  Db.Prepare(SQL);
  Rows();
  Db.CloseQuery();
}

}  // namespace

namespace {

// The name of the N-th user or adapter: the plain one, or under
// QuotedNames a name with quotes for every one after the first.
std::string QuotedName(const TUsageDbShape& S, const std::string& Plain, int N) {
  static const char* const Quoted[] = {"o'brien", "x' OR '1'='1", "''; DROP TABLE USAGE; --"};
  // Users count from 1 and adapters from 0. With QuotedNames user 1 stays "user1", users 2 to 4
  // take the three quoted names, and user 5 becomes "o'brien5": from the second round on the
  // number keeps the names distinct.
  const int First = Plain == "user" ? 1 : 0;
  if (!S.QuotedNames || N == First) return Plain + std::to_string(N);
  return std::string(Quoted[(N - First - 1) % 3]) + (N - First > 3 ? std::to_string(N) : "");
}

}  // namespace

TUsageDbCounts BuildUsageDb(TMeterixDB& Db, const TUsageDbShape& S) {
  if (S.Years < 0 || S.Days < 0 || S.Adapters < 1 || S.Users < 1 || S.Applications < 0 || S.Peers < 0)
    throw std::invalid_argument("a usage database needs at least one adapter and one user");
  TUsageDbCounts C;
  // Days takes precedence over Years, and a year counts as 365 days. With both at 0 no usage rows
  // are written.
  const int Days = S.Days > 0 ? S.Days : 365 * S.Years;
  const bool HasApps = S.Applications > 0;
  // The last adapter stands for the applications: of three, IDs 1 and 2 are network adapters and
  // ID 3 is APPLICATIONS.
  const int AppsAdapter = HasApps ? S.Adapters : 0;  // its ID; 0 for none
  // Capped at the size of the pool, so that no application comes up twice in one hour's run.
  const int PerHour = HasApps ? std::min(std::max(S.ApplicationsPerHour, 0), S.Applications) : 0;
  const TDateTime FirstDay = S.LastDay - (Days - 1);
  auto Blank = [&](int Index) { return S.BlankDescriptions && Index % 2 == 0; };

  InTransaction(Db, [&] {
    WithStatement(Db, "INSERT INTO ADAPTER (ID, NAME, KIND, DESC, ACTIVE) VALUES (?, ?, ?, ?, 1)", [&] {
      for (int A = 1; A <= S.Adapters; ++A) {
        const bool Apps = A == AppsAdapter;
        Db.BindInt(1, A);
        Db.BindText(2, Apps ? "APPLICATIONS" : QuotedName(S, "eth", A - 1));
        Db.BindInt(3, Apps ? 3 : 0);
        Db.BindText(4, Blank(A) ? "" : (Apps ? "Applications" : "Adapter " + std::to_string(A)));
        Db.ExecPrepared();
        C.BlankDescriptions += Blank(A);
        ++C.Adapters;
      }
    });
    WithStatement(Db, "INSERT INTO USER (ID, NAME) VALUES (?, ?)", [&] {
      for (int U = 1; U <= S.Users; ++U) {
        Db.BindInt(1, U);
        Db.BindText(2, QuotedName(S, "user", U));
        Db.ExecPrepared();
        ++C.Users;
      }
    });
    WithStatement(Db, "INSERT INTO PROCESS (ID, FILE_NAME, FILE_DESC, FILE_BASE) VALUES (?, ?, ?, ?)", [&] {
      for (int P = 1; P <= S.Applications; ++P) {
        const std::string Base = "app" + std::to_string(P);
        Db.BindInt(1, P);
        Db.BindText(2, "/usr/bin/" + Base);
        // With both options on, applications 1 and 5 get three spaces, 2 and 4 an empty text, and
        // 3 its normal description. Only the empty texts enter C.BlankDescriptions.
        Db.BindText(3, Blank(P) ? "" : S.SpaceDescriptions && P % 4 == 1 ? "   " : "Application " + std::to_string(P));
        Db.BindText(4, Base);
        Db.ExecPrepared();
        C.BlankDescriptions += Blank(P);
        ++C.Applications;
      }
    });
    WithStatement(Db, "INSERT INTO PEER (ID, NAME) VALUES (?, ?)", [&] {
      for (int P = 1; P <= S.Peers; ++P) {
        Db.BindInt(1, P);
        Db.BindText(2, "peer" + std::to_string(P));
        Db.ExecPrepared();
        ++C.Peers;
      }
    });

    // Rows in time order, as the program writes them; the ID of an hour's
    // row for adapter A and user U follows from its place.
    auto UsageId = [&](int Day, int Hour, int A, int U) {
      // IDs start at 1 and have no gaps, with the user changing fastest. With 2 adapters and 3
      // users, hour 0 of day 0 takes 1 to 6, and adapter 2, user 3 in hour 1 gets 1 + (1 * 2 + 1)
      // * 3 + 2 = 12. The loops below must keep this nesting for rows to go in by rising ID.
      return 1 + ((int64_t(Day) * 24 + Hour) * S.Adapters + (A - 1)) * S.Users + (U - 1);
    };
    WithStatement(Db,
                  "INSERT INTO USAGE (ID, ADAPTER_ID, USER_ID, DAY, HOUR, DATA_IN, DATA_OUT) VALUES (?, ?, ?, ?, ?, "
                  "?, ?)",
                  [&] {
                    for (int D = 0; D < Days; ++D) {
                      const std::string Day = FormatSQLDate(FirstDay + D);
                      for (int H = 0; H < 24; ++H)
                        for (int A = 1; A <= S.Adapters; ++A)
                          for (int U = 1; U <= S.Users; ++U) {
                            const int64_t Id = UsageId(D, H, A, U);
                            Db.BindInt64(1, Id);
                            Db.BindInt(2, A);
                            Db.BindInt(3, U);
                            Db.BindText(4, Day);
                            Db.BindInt(5, H);
                            if (Damaged(S, Id)) {
                              BindDamaged(Db, 6, 7, DamageKind(Id));
                              // A damaged row counts in UsageRows too, but its values stay out of
                              // the UsageIn and UsageOut sums.
                              ++C.DamagedUsageRows;
                            } else {
                              Db.BindInt64(6, static_cast<int64_t>(UsageIn(Id)));
                              Db.BindInt64(7, static_cast<int64_t>(UsageOut(Id)));
                              C.UsageIn += UsageIn(Id);
                              C.UsageOut += UsageOut(Id);
                            }
                            Db.ExecPrepared();
                            ++C.UsageRows;
                          }
                    }
                  });
    if (PerHour > 0)
      WithStatement(Db, "INSERT INTO PROCESS_USAGE (USAGE_ID, PROCESS_ID, DATA_IN, DATA_OUT) VALUES (?, ?, ?, ?)", [&] {
        for (int D = 0; D < Days; ++D)
          for (int H = 0; H < 24; ++H)
            for (int U = 1; U <= S.Users; ++U) {
              const int64_t Id = UsageId(D, H, AppsAdapter, U);
              // A run of neighbours in the pool from a scattered start:
              // distinct within the hour, every application in use.
              const int64_t First = Id * 2654435761 % S.Applications;
              // The run wraps at the end of the pool: with 10 applications, 4 per hour and ID 8,
              // First is 8 and the rows go to applications 9, 10, 1 and 2.
              for (int K = 0; K < PerHour; ++K) {
                Db.BindInt64(1, Id);
                Db.BindInt64(2, 1 + (First + K) % S.Applications);
                // All the application rows of a damaged hour are damaged, in the same kind as
                // their USAGE row, and stay out of the sums.
                if (Damaged(S, Id)) {
                  BindDamaged(Db, 3, 4, DamageKind(Id));
                } else {
                  // The first application gets half of the hour's figure, the next a third, and so
                  // on, rounded down: 7919 gives 3959, 2639, 1979. These shares need not add up to
                  // the hour's figure, so C sums them separately.
                  Db.BindInt64(3, static_cast<int64_t>(UsageIn(Id) / (K + 2)));
                  Db.BindInt64(4, static_cast<int64_t>(UsageOut(Id) / (K + 2)));
                  C.ProcessIn += UsageIn(Id) / (K + 2);
                  C.ProcessOut += UsageOut(Id) / (K + 2);
                }
                Db.ExecPrepared();
                ++C.ProcessUsageRows;
              }
            }
      });
    if (S.Peers > 0)
      WithStatement(Db, "INSERT INTO PEER_USAGE (PEER_ID, DAY, HOUR, DATA_IN, DATA_OUT) VALUES (?, ?, ?, ?, ?)", [&] {
        // Row runs over all peers and hours and drives the figures: row 9 gives 54063 % 50000 =
        // 4063 in and 27009 % 5000 = 2009 out. DamagedValues has no effect on this table.
        int64_t Row = 0;
        for (int D = 0; D < Days; ++D) {
          const std::string Day = FormatSQLDate(FirstDay + D);
          for (int H = 0; H < 24; ++H)
            for (int P = 1; P <= S.Peers; ++P) {
              ++Row;
              const uint64_t In = static_cast<uint64_t>(Row * 6007 % 50000), Out = static_cast<uint64_t>(Row * 3001 % 5000);
              Db.BindInt(1, P);
              Db.BindText(2, Day);
              Db.BindInt(3, H);
              Db.BindInt64(4, static_cast<int64_t>(In));
              Db.BindInt64(5, static_cast<int64_t>(Out));
              Db.ExecPrepared();
              C.PeerIn += In;
              C.PeerOut += Out;
              ++C.PeerUsageRows;
            }
        }
      });
  });
  if (S.Analyze) {
    TSQLiteDBEx::TGuard Guard(Db);
    Db.Exec("ANALYZE");
  }
  return C;
}

std::string CachedUsageDb(const std::string& Folder, const TUsageDbShape& S) {
  // A change of the builder's or the schema's version changes the file name, so a file of another
  // version is not taken for a current one.
  const std::string Version =
      "-b" + std::to_string(UsageDbBuilderVersion) + "-s" + std::to_string(TMeterixDB::SchemaVersion) + ".db3";
  // The name is the only key of the cache. A new field of the shape that changes the contents must
  // go in here, or a file built for another shape would be returned.
  std::string Name = "usage-" + (S.Days > 0 ? std::to_string(S.Days) + "d-" : std::to_string(S.Years) + "y-") + std::to_string(S.Adapters) + "a-" +
                     std::to_string(S.Users) + "u-" + std::to_string(S.Applications) + "p" +
                     std::to_string(S.ApplicationsPerHour) + "-" + std::to_string(S.Peers) + "n-" +
                     FormatSQLDate(S.LastDay) + (S.BlankDescriptions ? "-blank" : "") +
                     (S.SpaceDescriptions ? "-spaces" : "") + (S.QuotedNames ? "-quoted" : "") +
                     (S.DamagedValues ? "-damaged" : "") + (S.Analyze ? "-analyzed" : "") + Version;
  fs::create_directories(Folder);
  const fs::path File = fs::path(Folder) / Name;
  // Files an older (or newer) builder made are of no use any more.
  for (const auto& Entry : fs::directory_iterator(Folder)) {
    const std::string Other = Entry.path().filename().string();
    // Part files carry the version in their names as well, so one that another process is writing
    // with the same version survives this sweep.
    if (Other.rfind("usage-", 0) == 0 && Other.find(Version) == std::string::npos) fs::remove(Entry.path());
  }
  // The final name appears only through the rename below, so a build that broke off is not picked
  // up here.
  if (fs::is_regular_file(File)) return File.string();

  // The process ID keeps two processes that build the same shape at once from writing to one file.
  const fs::path Part = File.string() + ".part" + std::to_string(getpid());
  fs::remove(Part);
  // SQLite could roll a journal left under this name back into the new database.
  fs::remove(Part.string() + "-journal");
  {
    // The block destroys Db before the file is renamed.
    std::unique_ptr<TMeterixDB> Db = TMeterixDB::Open(Part.string());
    if (Db->IsFallback()) throw std::runtime_error("cannot make " + Part.string() + ": " + Db->FallbackReason());
    BuildUsageDb(*Db, S);
  }
  // Both names are in one folder, so the rename replaces File in one step, also when another
  // process has put its own build there first.
  fs::rename(Part, File);
  return File.string();
}

}  // namespace Meterix::Testing
