// The program's command line as a Linux user meets it: `--help` and
// `--version` answer and end the program, `-install` and `-uninstall` do
// their work and end it, and a word the program does not know is refused
// with the usage and exit code 2 instead of being ignored.  `-auto` and
// `-nowidget` are read later, where they take effect (FindCmdLineSwitch).
//
// Unknown words are refused before the toolkit is started, so that a wrong
// word is told the same way with a display or without one: the toolkit's
// documented options (`-platform`, `-display`, `-session` ... which a
// session manager passes when it restores the program) are set aside for
// that check.  Once the toolkit has taken its own options, what is left is
// checked again, so that the toolkit has the last word on what is its own.
#pragma once

#include <string>
#include <vector>

namespace Meterix {

// The usage text in the current language, ending in a line feed.
std::string UsageText();
// "Meterix <version>" with the copyright and licence lines.
std::string VersionBanner();

// Handles the words that end the program before any window: help,
// version, install and uninstall.  False when one was given: the program
// then prints Message (on standard output for exit code 0, else on
// standard error) and ends with ExitCode.
bool ProcessCommandLine(std::string& Message, int& ExitCode);

// The arguments (without the program name) less the toolkit's own options
// and their values.
std::vector<std::string> WithoutToolkitOptions(const std::vector<std::string>& Arguments);

// The arguments left once Qt took its own (without the program name):
// false, with the refusal and the usage in Message, when one of them is not
// a word of the program.
bool CheckArgumentsLeft(const std::vector<std::string>& Arguments, std::string& Message);

}  // namespace Meterix
