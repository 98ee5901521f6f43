// Where the program keeps its database: the Linux stand-in for the
// all-users application-data folder.
//
// METERIX_DATA_DIR, when set, names the final folder outright (tests and
// portable installs point it anywhere).  Otherwise a folder prepared by an
// administrator under /var/lib is shared by every user; failing that each
// user keeps a private folder under the XDG data home.  Folders we create
// are mode 0700: the usage database is never world-readable.
#pragma once

#include <string>

namespace Meterix::Platform {

// The per-user data home: $XDG_DATA_HOME when it is an absolute path, else
// $HOME/.local/share (the password database's home when HOME is unset).
// Created with mode 0700 when missing; "" when there is no home at all.
std::string UserDataHome();

// The data folder of one product by the rule above.  SystemBase is the
// shared root ("/var/lib"); tests pass a folder of their own.  Empty
// Company or Product words are left out of the path.  The folder is
// created (0700, with missing parents) unless it is the shared one, which
// must already exist; creation failures are left for the caller's first
// file operation to report.
std::string ProductDataFolder(const std::string& Company, const std::string& Product,
                              const std::string& SystemBase = "/var/lib");

// Why a file of the data folder (the usage database, its journal, the lock
// file) must not be used, or "" when it may.  Others must not be able to
// swap or write what the program keeps: the folder must not be writable by
// other users; the file, when it exists, must be a regular file (never a
// link, which would make the program write wherever it points), writable
// by nobody but its owner and, in a group-writable shared folder, where
// group members' instances write the same files by design, its group.
// A missing file is fine: it is created by the caller, without following
// links.  The reason is English and names the file or folder.
std::string DataFileRefusal(const std::string& FileName);
// The same rules for a file the program writes elsewhere for the user (a
// report's target): a refused folder is told as FolderText, then the
// folder's path ("/r/a.csv: the report's folder" gives "/r/a.csv: the
// report's folder /r is writable by other users").
std::string TrustedFileRefusal(const std::string& FileName, const std::string& FolderText);

// Whether this user may not write Path, an existing file or folder, for
// its owner or mode (a file left by a run as root, a mode without w): what
// the user can mend, unlike a missing file or a full disk.  Owner (a name,
// or the number without one) and Mode ("0600") say what the user sees.
// False when Path may be written or cannot be looked at, and when owner and
// mode would let this user write it but the system refuses all the same
// (see MarkedUnchangeable).
bool WriteBlockedByOwnerOrMode(const std::string& Path, std::string& Owner, std::string& Mode);

// The file system's marks that keep every user, root included, from
// changing a file or folder whatever its owner and mode (chattr +i, +a).
enum class TUnchangeableMark { None, Immutable, AppendOnly };
TUnchangeableMark MarkedUnchangeable(const std::string& Path);

// Creates Path and its missing parents; every folder created gets mode
// 0700 exactly, whatever the umask.  True when Path is a folder afterwards.
bool CreatePrivateFolders(const std::string& Path);

}  // namespace Meterix::Platform
