// A private temporary folder for a benchmark's files, removed at exit.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

namespace Meterix::Bench {

struct TBenchFolder {
  // Name tells the benchmark's folders apart in the temporary folder.
  explicit TBenchFolder(const std::string& Name)
      : Path(std::filesystem::temp_directory_path() / (Name + "-" + std::to_string(getpid()))) {
    std::filesystem::create_directories(Path);
  }
  ~TBenchFolder() { std::filesystem::remove_all(Path); }
  TBenchFolder(const TBenchFolder&) = delete;
  TBenchFolder& operator=(const TBenchFolder&) = delete;
  std::string Path;
};

}  // namespace Meterix::Bench
