#include "tests/support/temp_data_folder.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace Meterix::Testing {

TTempDataFolder::TTempDataFolder() {
  const char* Tmp = getenv("TMPDIR");
  std::string Pattern = std::string(Tmp && *Tmp ? Tmp : "/tmp") + "/meterix-test-XXXXXX";
  std::vector<char> Buf(Pattern.begin(), Pattern.end());
  Buf.push_back('\0');
  if (!mkdtemp(Buf.data())) throw std::runtime_error("mkdtemp failed: " + std::string(strerror(errno)));
  FPath = Buf.data();
  if (const char* Old = getenv("METERIX_DATA_DIR")) FOldValue = Old;
  setenv("METERIX_DATA_DIR", FPath.c_str(), 1);
}

TTempDataFolder::~TTempDataFolder() {
  std::error_code Ec;
  // Tests may leave read-only folders behind; make them removable first.
  // Only real folders: chmod follows a link, and tests plant links to
  // /dev/null, which a 0700 would make unusable for every other user.
  for (auto It = std::filesystem::recursive_directory_iterator(FPath, Ec);
       !Ec && It != std::filesystem::recursive_directory_iterator(); It.increment(Ec)) {
    struct stat St;
    if (lstat(It->path().c_str(), &St) == 0 && S_ISDIR(St.st_mode)) chmod(It->path().c_str(), 0700);
  }
  std::filesystem::remove_all(FPath, Ec);
  if (FOldValue) setenv("METERIX_DATA_DIR", FOldValue->c_str(), 1);
  else unsetenv("METERIX_DATA_DIR");
}

void WriteFile(const std::string& Path, const std::string& Bytes) {
  std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
  Out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
  ASSERT_TRUE(Out.good()) << "cannot write " << Path;
}

std::string ReadFile(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  std::ostringstream S;
  S << In.rdbuf();
  return S.str();
}

bool FileExists(const std::string& Path) {
  struct stat St;
  return lstat(Path.c_str(), &St) == 0;
}

int RunProgram(const std::vector<std::string>& Args, std::string* Output, const std::string& Input) {
  int OutPipe[2], InPipe[2];
  if (pipe2(OutPipe, O_CLOEXEC) != 0 || pipe2(InPipe, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  posix_spawn_file_actions_adddup2(&Actions, OutPipe[1], 1);
  posix_spawn_file_actions_adddup2(&Actions, InPipe[0], 0);
  std::vector<char*> Argv;
  for (const auto& A : Args) Argv.push_back(const_cast<char*>(A.c_str()));
  Argv.push_back(nullptr);
  pid_t Pid;
  int Rc = posix_spawnp(&Pid, Argv[0], &Actions, nullptr, Argv.data(), environ);
  posix_spawn_file_actions_destroy(&Actions);
  close(OutPipe[1]);
  close(InPipe[0]);
  if (Rc != 0) {
    close(OutPipe[0]);
    close(InPipe[1]);
    return -1;
  }
  // Inputs of tests are small: write all, then read all.
  size_t Off = 0;
  while (Off < Input.size()) {
    ssize_t N = write(InPipe[1], Input.data() + Off, Input.size() - Off);
    if (N <= 0) break;
    Off += static_cast<size_t>(N);
  }
  close(InPipe[1]);
  std::string Out;
  char Buf[4096];
  for (;;) {
    ssize_t N = read(OutPipe[0], Buf, sizeof Buf);
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) break;
    Out.append(Buf, static_cast<size_t>(N));
  }
  close(OutPipe[0]);
  int Status = 0;
  while (waitpid(Pid, &Status, 0) < 0 && errno == EINTR) {
  }
  if (Output) *Output = Out;
  return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
}

std::string Sqlite3(const std::string& File, const std::string& SQL) {
  std::string Out;
  // The file may be one a running program writes at any moment (an instance
  // taking over books its predecessor's readings at once): wait for its
  // lock as the program itself does, instead of failing at the first try.
  EXPECT_EQ(RunProgram({"sqlite3", "-cmd", ".timeout 10000", File, SQL}, &Out), 0) << SQL;
  return Out;
}

}  // namespace Meterix::Testing
