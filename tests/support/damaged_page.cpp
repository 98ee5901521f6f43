/*
 * Fills a database's USAGE table with predictable rows, records them, then overwrites one leaf
 * page with garbage directly in the file. The rows and the page statistics are read through SQLite
 * first, because they must describe the undamaged table. The result lets a test compare what
 * survives with what was there.
 */
#include "tests/support/damaged_page.h"

#include <fcntl.h>
#include <unistd.h>

#include <random>
#include <vector>
#include <sstream>
#include <stdexcept>

#include "tests/support/temp_data_folder.h"

namespace Meterix::Testing {

std::set<std::string> UsageRows(const std::string& File) {
  std::istringstream Lines(
      Sqlite3(File, "SELECT ID, ADAPTER_ID, USER_ID, DAY, HOUR, DATA_IN, DATA_OUT FROM USAGE ORDER BY ID"));
  std::set<std::string> Rows;
  for (std::string Line; std::getline(Lines, Line);) Rows.insert(Line);
  return Rows;
}

TDamagedPage DamageOneUsagePage(const std::string& File, int Rows) {
  Sqlite3(File, "INSERT OR IGNORE INTO ADAPTER (NAME, KIND, DESC, ACTIVE) VALUES ('old0', 0, 'old0', 0); "
                "INSERT OR IGNORE INTO USER (NAME) VALUES ('old'); "
                "WITH RECURSIVE N(I) AS (SELECT 0 UNION ALL SELECT I + 1 FROM N WHERE I < " +
                    std::to_string(Rows - 1) +
                    ") INSERT INTO USAGE (ADAPTER_ID, USER_ID, DAY, HOUR, DATA_IN, DATA_OUT) SELECT "
                    "(SELECT ID FROM ADAPTER WHERE NAME = 'old0'), (SELECT ID FROM USER WHERE NAME = 'old'), "
                    "date('2020-01-01', '+' || (I / 24) || ' day'), I % 24, 1000 + I, 10 + I FROM N;");
  TDamagedPage D;
  D.Rows = UsageRows(File);
  D.RowsBefore = static_cast<int64_t>(D.Rows.size());
  std::istringstream Pages(Sqlite3(File, "SELECT pageno, ncell FROM dbstat WHERE name = 'USAGE' AND pagetype = "
                                         "'leaf' ORDER BY pageno"));
  std::vector<std::pair<int64_t, int64_t>> Leaves;
  for (std::string Line; std::getline(Pages, Line);) {
    const size_t Bar = Line.find('|');
    Leaves.emplace_back(std::stoll(Line.substr(0, Bar)), std::stoll(Line.substr(Bar + 1)));
  }
  // With three leaves or more, the one at index size / 2 has a neighbour on both sides in
  // page-number order: of 5 leaves, index 2 is taken.
  if (Leaves.size() < 3) throw std::runtime_error("too few USAGE pages to damage one in the middle");
  D.Page = Leaves[Leaves.size() / 2].first;
  D.RowsLost = Leaves[Leaves.size() / 2].second;
  const int64_t PageSize = std::stoll(Sqlite3(File, "PRAGMA page_size"));
  // The fixed seed gives the same garbage on every run for a given page size.
  std::mt19937 Random(20260314);
  std::string Garbage(static_cast<size_t>(PageSize), '\0');
  for (char& C : Garbage) C = static_cast<char>(Random());
  const int Fd = open(File.c_str(), O_WRONLY | O_CLOEXEC);
  // Pages count from 1, so page 3 of 4096 bytes starts at offset 8192. A short write counts as a
  // failure too.
  if (Fd < 0 || pwrite(Fd, Garbage.data(), Garbage.size(), (D.Page - 1) * PageSize) != PageSize) {
    if (Fd >= 0) close(Fd);
    throw std::runtime_error("cannot damage " + File);
  }
  close(Fd);
  D.Bytes = ReadFile(File);
  return D;
}

}  // namespace Meterix::Testing
