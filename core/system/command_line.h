// The program's command line, kept once at start-up so that any module can
// ask for a switch.  A switch counts only when an argument is exactly "-" or
// "/" followed by the word, letter case significant.
#pragma once

#include <string>
#include <vector>

namespace Meterix {

void SetCommandLine(int Argc, const char* const* Argv);
void SetCommandLine(std::vector<std::string> Arguments);  // without the program name
bool FindCmdLineSwitch(const std::string& Word);

}  // namespace Meterix
