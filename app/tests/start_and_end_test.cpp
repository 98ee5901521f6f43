// The program's start and end as the real binary runs them, watched from a
// debugger: the allocator's bounds are set first, before any thread; the
// windows' openers are registered before the main form is
// made, the services start once it exists, and at the end they stop before
// the main form, the monitor and the database go.  The debugger ends the
// program with SIGTERM as soon as the services have started.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "core/storage/meterix_db.h"
#include "tests/support/temp_data_folder.h"

namespace Meterix {
namespace {

class StartAndEnd : public Testing::TempDataFolderTest {};

// A breakpoint that prints its step and goes on (or ends the program).
// A temporary one that sends SIGTERM from where it stopped: a lasting one
// there would stop again where the signal returns.
std::string Step(const std::string& Function, const std::string& Name, bool EndsProgram = false) {
  return std::string(EndsProgram ? "tbreak " : "break ") + Function + "\ncommands\nsilent\nprintf \"STEP " + Name +
         "\\n\"\n" + (EndsProgram ? "signal SIGTERM" : "continue") + "\nend\n";
}

TEST_F(StartAndEnd, WindowsRegisterBeforeTheMainFormAndServicesLeaveBeforeTheDatabase) {
  if (::access("/usr/bin/gdb", X_OK) != 0) GTEST_SKIP() << "gdb is not installed (scripts/install-deps brings it)";
  const std::string Commands = DataFolder.File("steps.gdb");
  // The program's threads need no debugger's view (and gdb's thread library
  // hook trips over the sanitizer's start-up).
  Testing::WriteFile(Commands, "set pagination off\nset confirm off\nset breakpoint pending on\n"
                               "set libthread-db-search-path /nonexistent\n"
                               "handle SIGTERM nostop noprint pass\nhandle SIGPIPE nostop noprint pass\n" +
                                   Step("Meterix::Platform::KeepFreedHeapForReuse", "HeapBounds") +
                                   Step("Meterix::RegisterWindows", "RegisterWindows") +
                                   Step("Meterix::TfmMainView::TfmMainView", "MainFormMade") +
                                   Step("Meterix::StartServices", "StartServices", true) +
                                   Step("Meterix::StopServices", "StopServices") +
                                   Step("Meterix::TfmMainView::~TfmMainView", "MainFormFreed") +
                                   Step("Meterix::FreeDatabase", "FreeDatabase") + "run\n");
  setenv("XDG_CONFIG_HOME", DataFolder.File("config").c_str(), 1);
  // The adapter is known already: no first-run welcome waits for an answer.
  { auto Db = TMeterixDB::Open(DataFolder.File("Meterix.db3")); }
  Testing::Sqlite3(DataFolder.File("Meterix.db3"),
                   "INSERT INTO ADAPTER (NAME, KIND, DESC, ACTIVE) VALUES ('mtx0', 0, 'mtx0', 1);");
  // The leak check cannot run under a debugger.
  const char* Asan = getenv("ASAN_OPTIONS");
  const std::string OldAsan = Asan ? Asan : "";
  setenv("ASAN_OPTIONS", (OldAsan + (OldAsan.empty() ? "" : ":") + "detect_leaks=0").c_str(), 1);
  std::string Output;
  const int Rc = Testing::RunProgram({"/usr/bin/timeout", "240", "/usr/bin/gdb", "-batch", "-nx", "-x", Commands,
                                      "--args", METERIX_PROGRAM},
                                     &Output);
  setenv("ASAN_OPTIONS", OldAsan.c_str(), 1);
  unsetenv("XDG_CONFIG_HOME");
  // 124: the debugger was timed out, as when the services never start.
  ASSERT_EQ(Rc, 0) << Output;

  // A constructor or destructor may stop at two of its symbols in a row.
  std::vector<std::string> Steps;
  std::istringstream Lines(Output);
  for (std::string Line; std::getline(Lines, Line);)
    if (Line.rfind("STEP ", 0) == 0 && (Steps.empty() || Steps.back() != Line.substr(5))) Steps.push_back(Line.substr(5));
  EXPECT_EQ(Steps, (std::vector<std::string>{"HeapBounds", "RegisterWindows", "MainFormMade", "StartServices", "StopServices",
                                             "MainFormFreed", "FreeDatabase"}))
      << Output;
  EXPECT_NE(Output.find("exited normally"), std::string::npos) << "SIGTERM ends the program cleanly\n" << Output;
}

}  // namespace
}  // namespace Meterix
