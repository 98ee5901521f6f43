// What the desktop calls a program: the XDG desktop entry whose TryExec
// (or else the program word of Exec) leads to its executable, with the
// entry's Name, Icon and Comment.  This is how a program is described and
// pictured to the user in place of the version resources and icons other
// systems keep inside executables.
//
// The index is read once, from $XDG_DATA_HOME/applications and each
// $XDG_DATA_DIRS/applications in that order (the first entry for an
// executable wins, as the first folder wins for a desktop file id), and
// kept.  Entries are outside files: each is read only up to a size limit,
// lines are taken as they are, and Hidden entries count as absent.
// Executables are compared after links are resolved, so an entry naming
// /usr/bin/python3 describes /usr/bin/python3.11.
//
// When no entry leads to the executable itself, its file name is matched
// against the file names of the entries' programs.  Launchers are often
// scripts or links on PATH that start a binary elsewhere under the same
// name (/usr/bin/tool starting /usr/lib/tool/tool), or the entry names a
// program that is not on our PATH; the running process then still finds
// its entry.
//
// Immutable once built, so any thread may read it.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

namespace Meterix::Platform {

struct TDesktopEntry {
  std::string Name;
  // A theme icon name or an absolute file path, as the entry gives it.
  std::string Icon;
  std::string Comment;
  // The .desktop file it was read from.
  std::string File;
};

class TDesktopEntryIndex {
 public:
  // Reads the folders now.  Empty: the XDG folders of this environment.
  explicit TDesktopEntryIndex(const std::vector<std::string>& Folders = {});
  // The entry for the executable at Path (its own, else one of the same
  // file name); null when none.
  const TDesktopEntry* Lookup(const std::string& Path) const;
  // The entry's Name for the executable at Path; false when none.
  bool Find(const std::string& Path, std::string& Name) const;
  size_t Size() const { return FEntries.size(); }

  // The XDG applications folders, most important first.
  static std::vector<std::string> DefaultFolders();
  // The XDG data folders themselves ($XDG_DATA_HOME, then $XDG_DATA_DIRS),
  // most important first: where applications/, icons/ and pixmaps/ live.
  static std::vector<std::string> DataFolders();

 private:
  void ReadFolder(const std::string& Folder, int Depth);
  void ReadEntry(const std::string& File);
  std::vector<TDesktopEntry> FEntries;
  std::unordered_map<std::string, size_t> FByPath;      // canonical executable -> entry
  std::unordered_map<std::string, size_t> FByFileName;  // program's file name -> entry
};

// The program's one index of this environment's folders, read on first use.
const TDesktopEntryIndex& DesktopEntries();

// The description of an executable from the program's one index; false
// when no desktop entry names it.
bool GetFileDescription(const std::string& Path, std::string& Description);

}  // namespace Meterix::Platform
