// Paths that come from the usage database are not trusted to be safe: the
// database may be shared by a group of users, so any of them can name a
// program for this user's alert to start, a sound file for it to play, or
// a traffic log for it to write.  Before such a path is used it must pass
// one of the rules here; a refusal carries an English reason, naming the
// offending file or folder, for the user to be told once.
//
// A program or sound file is used only when nobody but its user or root
// could have put it there or changed it: the file is a regular file, it and
// every folder above it belong to the effective user or to root, and
// neither the file nor its own folder is writable by group or others.
// Folders further up may be writable by others only when sticky (as /tmp
// is), since then nobody else may rename or remove what lies in them.
// Links are resolved first and the rule applies to the file they lead to;
// the caller then uses that resolved path, so a link changed after the
// check changes nothing.
//
// The traffic log is used only when it does not exist yet or is the
// effective user's own regular file; a link is refused, never followed.
#pragma once

#include <string>

namespace Meterix::Platform {

struct TTrustedPath {
  bool Trusted = false;
  std::string Path;    // the file to use: links resolved (program, sound); as given (log)
  std::string Reason;  // why not, when not trusted
};

// A file to read or play, by its path (a relative one counts from the
// current folder).
TTrustedPath TrustedFile(const std::string& FileName);

// A program to start: a name without "/" is first looked up on PATH the way
// the system would start it (the first executable file found), then the
// file found must pass as TrustedFile.
TTrustedPath TrustedProgram(const std::string& NameOrPath);

// The traffic log by its path, as it stands now.
TTrustedPath TrustedLogFile(const std::string& FileName);

// Opens the traffic log for appending under the same rule, with no window
// between the check and the use: the last component is never followed
// (O_NOFOLLOW), a missing file is created with mode 0600, and the file
// actually opened is what gets checked.  Returns the descriptor
// (close-on-exec), or -1 with Reason set.
int OpenTrustedLogFile(const std::string& FileName, std::string& Reason);

// Whether the system can hold an absolute path at all: the whole path
// within PATH_MAX, and each name within what the file system of its
// nearest existing folder allows (NAME_MAX, 255 bytes on most).  A path
// that fails can be typed and stored but never written, so a form says so
// when it is entered rather than when it is first used.
bool PathFitsFileSystem(const std::string& Path);

}  // namespace Meterix::Platform
