// The start of the quota window's tests: the process-wide database in a
// private data folder, English texts in a US locale, the clock pinned to
// Monday 2024-03-04 12:00, and usage rows added with the sqlite3 shell.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/formats/date_time.h"
#include "core/settings/language.h"
#include "core/storage/meterix_db.h"
#include "platform/os/locale_info.h"
#include "tests/support/temp_data_folder.h"

namespace Meterix::Testing {

class QuotaTestFolder : public TempDataFolderTest {
 protected:
  void SetUp() override {
    Platform::SetUserLocaleName("en_US.UTF-8");
    Language().SetLanguage("English");
    SetClockForTests([] { return ComposeDateTime(EncodeDate(2024, 3, 4), EncodeTime(12, 0, 0)); });
    ASSERT_FALSE(Database().IsFallback());
  }
  void TearDown() override {
    FreeDatabase();
    SetClockForTests(nullptr);
    Platform::SetUserLocaleName("");
  }
  std::string Db() const { return DataFolder.File(TMeterixDB::FileBaseName); }
  // Bytes received at an hour of a day ("2024-03-04") on one adapter.
  void AddUsage(const std::string& Day, int Hour, uint64_t In) {
    Sqlite3(Db(),
            "INSERT OR IGNORE INTO ADAPTER (ID, NAME, KIND, DESC, ACTIVE) VALUES (1, 'eth0', 0, 'W', 1);"
            "INSERT OR IGNORE INTO USER (ID, NAME) VALUES (1, 'u');"
            "INSERT INTO USAGE (ADAPTER_ID, USER_ID, DAY, HOUR, DATA_IN, DATA_OUT) VALUES (1, 1, '" +
                Day + "', " + std::to_string(Hour) + ", " + std::to_string(In) + ", 0)");
  }
};

}  // namespace Meterix::Testing
