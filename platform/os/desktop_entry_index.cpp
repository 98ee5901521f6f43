/*
 * Builds two hash maps that lead from an executable to the desktop entry describing it. The
 * constructor reads all entries: ReadFolder walks the folders, ReadEntry parses one file and
 * resolves its program word, and both maps hold positions in FEntries. Lookup then tries the
 * resolved path before the bare file name, and Find and GetFileDescription rest on it. The order
 * of folders matters, because a map keeps the first entry stored under a key.
 */
#include "platform/os/desktop_entry_index.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <memory>
#include <sstream>

namespace Meterix::Platform {

namespace {

// In bytes; a larger file is skipped whole, not read in part.
constexpr off_t MaxEntrySize = 256 * 1024;

// Gives "" when the path does not resolve, for instance because the file is missing; callers take
// that as "no such program".
std::string Canonical(const std::string& Path) {
  char Buffer[PATH_MAX];
  return ::realpath(Path.c_str(), Buffer) ? std::string(Buffer) : std::string();
}

// Unset and empty variables look the same to callers, so the defaults below replace both.
std::string Env(const char* Name) {
  const char* V = std::getenv(Name);
  return V ? V : "";
}

// Empty parts are dropped: "/a::/b" gives "/a" and "/b", so an empty PATH element does not stand
// for the current folder here.
std::vector<std::string> Split(const std::string& Text, char At) {
  std::vector<std::string> Out;
  std::string Part;
  std::istringstream In(Text);
  while (std::getline(In, Part, At))
    if (!Part.empty()) Out.push_back(Part);
  return Out;
}

// The program word of an Exec line: the first word, quotes removed (the
// desktop entry rules quote with double quotes and escape with a backslash
// inside them).
std::string ProgramWord(const std::string& Exec) {
  std::string Word;
  size_t I = 0;
  while (I < Exec.size() && (Exec[I] == ' ' || Exec[I] == '\t')) ++I;
  if (I < Exec.size() && Exec[I] == '"') {
    for (++I; I < Exec.size() && Exec[I] != '"'; ++I) {
      // The escaped character is taken literally, so \" inside the quotes adds a quote to the word
      // instead of ending it.
      if (Exec[I] == '\\' && I + 1 < Exec.size()) ++I;
      Word.push_back(Exec[I]);
    }
    return Word;
  }
  while (I < Exec.size() && Exec[I] != ' ' && Exec[I] != '\t') Word.push_back(Exec[I++]);
  return Word;
}

// The words of an Exec line that follow its program word.
std::string AfterProgramWord(const std::string& Exec) {
  size_t I = 0;
  while (I < Exec.size() && (Exec[I] == ' ' || Exec[I] == '\t')) ++I;
  if (I < Exec.size() && Exec[I] == '"') {
    for (++I; I < Exec.size() && Exec[I] != '"'; ++I)
      if (Exec[I] == '\\' && I + 1 < Exec.size()) ++I;
    ++I;
  } else {
    while (I < Exec.size() && Exec[I] != ' ' && Exec[I] != '\t') ++I;
  }
  return I < Exec.size() ? Exec.substr(I) : std::string();
}

std::string FileNameOf(const std::string& Path) {
  const size_t Slash = Path.rfind('/');
  return Slash == std::string::npos ? Path : Path.substr(Slash + 1);
}

// The program an Exec line starts.  "env NAME=value program ..." starts
// program, not env: entries that set a variable first would otherwise all
// describe env.
std::string ExecProgram(const std::string& Exec) {
  std::string Rest = Exec;
  std::string Word = ProgramWord(Rest);
  if (FileNameOf(Word) != "env") return Word;
  // For "env LANG=C tool %f" the first round skips LANG=C because of its "=", and the second
  // returns tool. Words starting with "-" are skipped too. After 64 words the line counts as
  // having no program.
  for (int Guard = 0; Guard < 64; ++Guard) {
    Rest = AfterProgramWord(Rest);
    Word = ProgramWord(Rest);
    if (Word.empty() || (Word.find('=') == std::string::npos && Word[0] != '-')) return Word;
  }
  return {};
}

// A program word as the desktop would start it: a path, or a name looked
// up on PATH.
std::string ResolveProgram(const std::string& Word) {
  if (Word.empty()) return {};
  // A word with a slash bypasses PATH, and is only resolved, not tested for execute permission.
  if (Word.find('/') != std::string::npos) return Canonical(Word);
  std::string Path = Env("PATH");
  if (Path.empty()) Path = "/usr/local/bin:/usr/bin:/bin";
  for (const auto& Folder : Split(Path, ':')) {
    const std::string Candidate = Folder + "/" + Word;
    if (::access(Candidate.c_str(), X_OK) == 0) return Canonical(Candidate);
  }
  return {};
}

}  // namespace

std::vector<std::string> TDesktopEntryIndex::DataFolders() {
  std::vector<std::string> Out;
  std::string Home = Env("XDG_DATA_HOME");
  if (Home.empty() && !Env("HOME").empty()) Home = Env("HOME") + "/.local/share";
  if (!Home.empty()) Out.push_back(Home);
  std::string Dirs = Env("XDG_DATA_DIRS");
  if (Dirs.empty()) Dirs = "/usr/local/share:/usr/share";
  for (const auto& D : Split(Dirs, ':')) Out.push_back(D);
  return Out;
}

std::vector<std::string> TDesktopEntryIndex::DefaultFolders() {
  std::vector<std::string> Out;
  for (const auto& D : DataFolders()) Out.push_back(D + "/applications");
  return Out;
}

TDesktopEntryIndex::TDesktopEntryIndex(const std::vector<std::string>& Folders) {
  // When defaults are used the vector is a temporary; the range-for keeps it alive for the whole
  // loop.
  for (const auto& F : Folders.empty() ? DefaultFolders() : Folders) ReadFolder(F, 0);
}

void TDesktopEntryIndex::ReadFolder(const std::string& Folder, int Depth) {
  DIR* D = ::opendir(Folder.c_str());
  if (!D) return;
  // Names are gathered first so that the folder is closed before the recursion opens others. They
  // stay in readdir's order, which is not sorted, so between two entries of one folder for the
  // same program that order decides.
  std::vector<std::string> Names;
  while (const dirent* E = ::readdir(D)) {
    const std::string Name = E->d_name;
    if (Name == "." || Name == "..") continue;
    Names.push_back(Name);
  }
  ::closedir(D);
  for (const auto& Name : Names) {
    const std::string Path = Folder + "/" + Name;
    struct stat St {};
    // stat follows links, so a linked entry or folder is read like a plain one, and a dangling
    // link is skipped.
    if (::stat(Path.c_str(), &St) != 0) continue;
    if (S_ISDIR(St.st_mode)) {
      // Vendor subfolders; a loop of links ends here.
      if (Depth < 3) ReadFolder(Path, Depth + 1);
    } else if (S_ISREG(St.st_mode) && St.st_size <= MaxEntrySize && Name.size() > 8 &&
               Name.compare(Name.size() - 8, 8, ".desktop") == 0) {
      ReadEntry(Path);
    }
  }
}

void TDesktopEntryIndex::ReadEntry(const std::string& File) {
  std::ifstream In(File);
  std::string Line, Group, Exec, TryExec;
  TDesktopEntry Entry;
  bool Hidden = false;
  while (std::getline(In, Line)) {
    if (!Line.empty() && Line.back() == '\r') Line.pop_back();
    if (Line.empty() || Line[0] == '#') continue;
    if (Line[0] == '[') {
      Group = Line;
      continue;
    }
    // Other groups, such as desktop actions, carry Name and Exec keys of their own, which would
    // otherwise overwrite the entry's.
    if (Group != "[Desktop Entry]") continue;
    const size_t Eq = Line.find('=');
    if (Eq == std::string::npos) continue;
    std::string Key = Line.substr(0, Eq), Value = Line.substr(Eq + 1);
    while (!Key.empty() && Key.back() == ' ') Key.pop_back();
    while (!Value.empty() && Value.front() == ' ') Value.erase(0, 1);
    // Keys must match exactly, so a translated "Name[de]" is ignored and the plain Name is kept.
    // If a key is repeated, its last value counts.
    if (Key == "Name") Entry.Name = Value;
    else if (Key == "Icon") Entry.Icon = Value;
    else if (Key == "Comment") Entry.Comment = Value;
    else if (Key == "Exec") Exec = Value;
    else if (Key == "TryExec") TryExec = Value;
    else if (Key == "Hidden") Hidden = Value == "true";
  }
  if (Hidden || Entry.Name.empty()) return;
  // TryExec is taken whole as the program, without the quote and env handling that Exec gets.
  const std::string Word = TryExec.empty() ? ExecProgram(Exec) : TryExec;
  if (Word.empty()) return;
  const std::string Program = ResolveProgram(Word);
  Entry.File = File;
  // Positions are stored rather than pointers, since FEntries may move its elements while it
  // grows.
  const size_t Index = FEntries.size();
  FEntries.push_back(std::move(Entry));
  if (!Program.empty()) {
    // emplace leaves an existing key alone, which is what makes the first entry win.
    FByPath.emplace(Program, Index);
    FByFileName.emplace(FileNameOf(Program), Index);
  }
  // The name as written is stored as well: if python3 resolves to /usr/bin/python3.11, both file
  // names lead here. For a program that did not resolve, this is the only key.
  FByFileName.emplace(FileNameOf(Word), Index);
}

const TDesktopEntry* TDesktopEntryIndex::Lookup(const std::string& Path) const {
  if (Path.empty()) return nullptr;
  const std::string Real = Canonical(Path);
  // A path that no longer resolves, such as a deleted executable's, is looked up as given.
  if (const auto It = FByPath.find(Real.empty() ? Path : Real); It != FByPath.end()) return &FEntries[It->second];
  // The name the process was started under first, then the name its links
  // lead to.
  for (const std::string* Candidate : {&Path, &Real}) {
    if (Candidate->empty()) continue;
    if (const auto It = FByFileName.find(FileNameOf(*Candidate)); It != FByFileName.end())
      return &FEntries[It->second];
  }
  return nullptr;
}

// Name is left unchanged when the answer is false.
bool TDesktopEntryIndex::Find(const std::string& Path, std::string& Name) const {
  const TDesktopEntry* Entry = Lookup(Path);
  if (!Entry) return false;
  Name = Entry->Name;
  return true;
}

const TDesktopEntryIndex& DesktopEntries() {
  static std::once_flag Once;
  static std::unique_ptr<TDesktopEntryIndex> Index;
  // Threads arriving during the first build wait for it; if it throws, the next caller tries
  // again.
  std::call_once(Once, [] { Index = std::make_unique<TDesktopEntryIndex>(); });
  return *Index;
}

bool GetFileDescription(const std::string& Path, std::string& Description) {
  return DesktopEntries().Find(Path, Description) && !Description.empty();
}

}  // namespace Meterix::Platform
