// A fresh, private folder for one test, pointed to by METERIX_DATA_DIR so that
// everything the program stores lands in it.  The folder and whatever the
// test left in it are removed, and the variable restored, at destruction.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace Meterix::Testing {

class TTempDataFolder {
 public:
  TTempDataFolder();
  ~TTempDataFolder();
  TTempDataFolder(const TTempDataFolder&) = delete;
  TTempDataFolder& operator=(const TTempDataFolder&) = delete;

  const std::string& Path() const { return FPath; }
  std::string File(const std::string& Name) const { return FPath + "/" + Name; }

 private:
  std::string FPath;
  std::optional<std::string> FOldValue;
};

// Writes bytes to a file, replacing it; fails the test on error.
void WriteFile(const std::string& Path, const std::string& Bytes);
std::string ReadFile(const std::string& Path);
bool FileExists(const std::string& Path);

// Runs a program with an argument list (no shell) and returns its exit code;
// its standard output is stored in *Output when given.
int RunProgram(const std::vector<std::string>& Args, std::string* Output = nullptr,
               const std::string& Input = {});

// Runs SQL on a database file with the sqlite3 shell (an outside reader, so
// tests check what is really on disk) and returns what it printed; fails
// the test when the shell does.
std::string Sqlite3(const std::string& File, const std::string& SQL);

class TempDataFolderTest : public ::testing::Test {
 protected:
  TTempDataFolder DataFolder;
};

}  // namespace Meterix::Testing
