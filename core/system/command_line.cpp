/*
 * Keeps one process-wide argument list, replaced whole and searched under the same mutex.
 */
#include "core/system/command_line.h"

#include <mutex>

namespace Meterix {

namespace {
std::mutex ArgsMutex;
std::vector<std::string> Args;  // guarded by ArgsMutex
}  // namespace

void SetCommandLine(int Argc, const char* const* Argv) {
  std::vector<std::string> A;
  for (int I = 1; I < Argc; ++I) A.emplace_back(Argv[I]);
  SetCommandLine(std::move(A));
}

void SetCommandLine(std::vector<std::string> Arguments) {
  std::lock_guard<std::mutex> Guard(ArgsMutex);
  Args = std::move(Arguments);
}

bool FindCmdLineSwitch(const std::string& Word) {
  std::lock_guard<std::mutex> Guard(ArgsMutex);
  // For Word "auto", "/auto" passes with size 5 and a match from index 1; the size test also keeps
  // an empty argument from reaching A[0].
  for (const auto& A : Args)
    if (A.size() == Word.size() + 1 && (A[0] == '-' || A[0] == '/') && A.compare(1, std::string::npos, Word) == 0)
      return true;
  return false;
}

}  // namespace Meterix
