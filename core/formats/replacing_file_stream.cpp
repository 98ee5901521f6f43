// The new file's name is the target's, hidden and with a random suffix, made
// with O_EXCL so that it never opens a file someone else made (or a link
// someone planted) under that name.
#include "core/formats/replacing_file_stream.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "core/formats/shown_text.h"

namespace Meterix {

namespace {

// Names longer than this are shortened in the new file's name, which must
// stay within the file system's 255 bytes with the dot and the suffix.
constexpr size_t LongestNamePart = 200;

std::string RandomSuffix() {
  static const char Letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char Bytes[8];
  size_t Got = 0;
  while (Got < sizeof Bytes) {
    const ssize_t N = getrandom(Bytes + Got, sizeof Bytes - Got, 0);
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) break;
    Got += static_cast<size_t>(N);
  }
  // Without randomness the name still differs per try: O_EXCL decides.
  static unsigned Counter = 0;
  if (Got < sizeof Bytes)
    for (size_t I = Got; I < sizeof Bytes; ++I) Bytes[I] = static_cast<unsigned char>(getpid() + Counter++ + I);
  std::string S;
  for (unsigned char B : Bytes) S += Letters[B % (sizeof Letters - 1)];
  return S;
}

// The file a link points to, or the name itself for anything else (also a
// link that points nowhere: it is replaced by the new file).
std::string ResolveTarget(const std::string& FileName) {
  struct stat Link;
  if (lstat(FileName.c_str(), &Link) != 0 || !S_ISLNK(Link.st_mode)) return FileName;
  char* Real = realpath(FileName.c_str(), nullptr);
  if (!Real) return FileName;
  std::string Result = Real;
  free(Real);
  return Result;
}

void KeepGroup(int Handle, gid_t Group) {
  if (fchown(Handle, static_cast<uid_t>(-1), Group) != 0) {
    // Not a member of that group: the file keeps the user's own.
  }
}

}  // namespace

TReplacingFileStream::TReplacingFileStream(const std::string& FileName)
    : TReplacingFileStream(FileName, ResolveTarget(FileName), std::nullopt) {}

TReplacingFileStream::TReplacingFileStream(const std::string& FileName, mode_t Mode)
    : TReplacingFileStream(FileName, FileName, Mode & 07777) {}

TReplacingFileStream::TReplacingFileStream(const std::string& FileName, const std::string& TargetName,
                                           std::optional<mode_t> Mode)
    : FFileName(FileName), FTargetName(TargetName) {
  // A fixed mode replaces the name itself: what a link there points to is
  // none of its business.
  struct stat Old;
  const bool Exists = (Mode ? lstat(FTargetName.c_str(), &Old) : stat(FTargetName.c_str(), &Old)) == 0;
  if (Exists && S_ISDIR(Old.st_mode)) Fail("Cannot create file", EISDIR);

  const size_t Slash = FTargetName.find_last_of('/');
  const std::string Folder = Slash == std::string::npos ? std::string() : FTargetName.substr(0, Slash + 1);
  const std::string Name = Slash == std::string::npos ? FTargetName : FTargetName.substr(Slash + 1);
  for (int Try = 0; Try < 100 && FHandle < 0; ++Try) {
    FTemporaryName = Folder + "." + Name.substr(0, LongestNamePart) + "." + RandomSuffix();
    do {
      FHandle = open(FTemporaryName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, Mode ? *Mode : 0644);
    } while (FHandle < 0 && errno == EINTR);
    if (FHandle < 0 && errno != EEXIST) break;
  }
  if (FHandle < 0) {
    const int Error = errno;
    FTemporaryName.clear();
    Fail("Cannot create file", Error);
  }
  if (Mode) {
    // The umask can only have narrowed it; this sets exactly what was
    // asked, never more.
    if (fchmod(FHandle, *Mode) != 0) {
      const int Error = errno;
      Discard();
      Fail("Cannot create file", Error);
    }
  } else if (Exists && S_ISREG(Old.st_mode)) {
    // Owner first: changing it may clear set-id bits the mode then restores.
    // Only root may give a file away; anyone else keeps the file as their
    // own, with the old group where they belong to it.
    if (fchown(FHandle, Old.st_uid, Old.st_gid) != 0) KeepGroup(FHandle, Old.st_gid);
    if (fchmod(FHandle, Old.st_mode & 07777) != 0) {
      const int Error = errno;
      Discard();
      Fail("Cannot create file", Error);
    }
  }
}

TReplacingFileStream::~TReplacingFileStream() {
  if (!FCommitted) Discard();
}

void TReplacingFileStream::Discard() noexcept {
  if (FHandle >= 0) {
    close(FHandle);
    FHandle = -1;
  }
  if (!FTemporaryName.empty()) {
    unlink(FTemporaryName.c_str());
    FTemporaryName.clear();
  }
}

void TReplacingFileStream::Fail(const char* What, int Error) const {
  throw EStreamError(TranslatedText(What) + " \"" + FFileName + "\". " + strerror(Error), Error);
}

size_t TReplacingFileStream::Read(void* Buffer, size_t Count) {
  if (FHandle < 0) Fail("Cannot read from file", EBADF);
  for (;;) {
    const ssize_t N = read(FHandle, Buffer, Count);
    if (N >= 0) return static_cast<size_t>(N);
    if (errno != EINTR) Fail("Cannot read from file", errno);
  }
}

void TReplacingFileStream::Write(const void* Buffer, size_t Count) {
  if (FHandle < 0) Fail("Cannot write to file", EBADF);
  const char* P = static_cast<const char*>(Buffer);
  while (Count > 0) {
    const ssize_t N = write(FHandle, P, Count);
    if (N < 0) {
      if (errno == EINTR) continue;
      Fail("Cannot write to file", errno);
    }
    P += N;
    Count -= static_cast<size_t>(N);
  }
}

int64_t TReplacingFileStream::Position() const {
  const off_t P = FHandle < 0 ? -1 : lseek(FHandle, 0, SEEK_CUR);
  if (P < 0) Fail("Cannot read the position in file", FHandle < 0 ? EBADF : errno);
  return P;
}

void TReplacingFileStream::SetPosition(int64_t Value) {
  if (FHandle < 0 || lseek(FHandle, static_cast<off_t>(Value), SEEK_SET) < 0)
    Fail("Cannot seek in file", FHandle < 0 ? EBADF : errno);
}

int64_t TReplacingFileStream::Size() const {
  struct stat St;
  if (FHandle < 0 || fstat(FHandle, &St) != 0) Fail("Cannot read the size of file", FHandle < 0 ? EBADF : errno);
  return St.st_size;
}

void TReplacingFileStream::Commit() {
  if (FCommitted) return;
  if (FHandle < 0) Fail("Cannot write to file", EBADF);
  // The data must be on the disk before the name points to it, or a crash
  // right after the rename could leave an empty file where the old one was.
  if (fsync(FHandle) != 0) {
    const int Error = errno;
    Discard();
    Fail("Cannot write to file", Error);
  }
  const int Handle = FHandle;
  FHandle = -1;
  // A delayed write error of a network file system shows at close.
  if (close(Handle) != 0) {
    const int Error = errno;
    Discard();
    Fail("Cannot write to file", Error);
  }
  if (rename(FTemporaryName.c_str(), FTargetName.c_str()) != 0) {
    const int Error = errno;
    Discard();
    Fail("Cannot write to file", Error);
  }
  FTemporaryName.clear();
  FCommitted = true;
  // The rename itself reaches the disk with the folder; failing that only
  // weakens what a crash in the next seconds would keep.
  const size_t Slash = FTargetName.find_last_of('/');
  const std::string Folder = Slash == std::string::npos ? "." : Slash == 0 ? "/" : FTargetName.substr(0, Slash);
  const int Dir = open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (Dir >= 0) {
    fsync(Dir);
    close(Dir);
  }
}

}  // namespace Meterix
