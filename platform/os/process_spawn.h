// Starting helper programs (xdg-open, paplay, gsettings) with argument
// lists: posix_spawnp searches PATH, no shell ever parses a word, and the
// child gets /dev/null as input and default signal handling.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace Meterix::Platform {

// Starts Args[0] with Args and returns at once; false when it could not be
// started.  A detached thread waits for the child, so no zombie is left,
// and then calls OnExit (when given) with its exit code, or -1 when it did
// not exit normally.  OnExit runs on that thread.
bool SpawnDetached(const std::vector<std::string>& Args, std::function<void(int ExitCode)> OnExit = {});
// The same for the file Program, taken as it is (no PATH search); Args[0]
// is only the name the program sees for itself.
bool SpawnProgramDetached(const std::string& Program, const std::vector<std::string>& Args,
                          std::function<void(int ExitCode)> OnExit = {});

// Runs Args to completion and stores at most MaxOutput bytes of its
// standard output.  A child still running after TimeoutMs is killed.
// True only when the child exited with code 0 in time.
bool RunCaptured(const std::vector<std::string>& Args, std::string& Output, int TimeoutMs,
                 size_t MaxOutput = 4096);

}  // namespace Meterix::Platform
