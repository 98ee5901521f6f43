// Memory and file streams.  File errors carry the file name and the system's
// reason, since they reach the user in the error box.
#include "core/formats/stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/formats/shown_text.h"

namespace Meterix {

size_t TMemoryStream::Read(void* Buffer, size_t Count) {
  // Returns 0 at the end, and also keeps the subtraction below from going under zero.
  if (FPosition >= FData.size()) return 0;
  const size_t N = std::min(Count, FData.size() - FPosition);
  memcpy(Buffer, FData.data() + FPosition, N);
  FPosition += N;
  return N;
}

void TMemoryStream::Write(const void* Buffer, size_t Count) {
  if (Count == 0) return;
  // At the end the bytes are appended; elsewhere they overwrite, growing the data only as needed.
  // With 10 bytes, position 8 and Count 5, the data grows to 13 and bytes 8 to 12 are written.
  if (FPosition == FData.size()) {
    FData.append(static_cast<const char*>(Buffer), Count);
  } else {
    if (FPosition + Count > FData.size()) FData.resize(FPosition + Count);
    memcpy(FData.data() + FPosition, Buffer, Count);
  }
  FPosition += Count;
}

void TMemoryStream::SetPosition(int64_t Value) {
  if (Value < 0) throw EStreamError("Stream position is negative");
  // Moving past the end leaves a gap of zero bytes once something is written.
  if (static_cast<uint64_t>(Value) > FData.size()) FData.resize(static_cast<size_t>(Value));
  FPosition = static_cast<size_t>(Value);
}

TFileStream::TFileStream(const std::string& FileName, TMode Mode) : FFileName(FileName) {
  // O_CLOEXEC keeps the handle from passing to programs this process executes.
  int Flags = O_CLOEXEC;
  switch (Mode) {
    case TMode::Create: Flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    case TMode::OpenRead: Flags |= O_RDONLY; break;
    case TMode::OpenReadWrite: Flags |= O_RDWR; break;
  }
  do {
    // The mode counts only when O_CREAT makes a new file, and the umask narrows it. An open
    // interrupted by a signal is repeated.
    FHandle = open(FileName.c_str(), Flags, 0644);
  } while (FHandle < 0 && errno == EINTR);
  if (FHandle < 0) Fail(Mode == TMode::Create ? "Cannot create file" : "Cannot open file");
}

TFileStream::~TFileStream() {
  if (FHandle >= 0) close(FHandle);
}

void TFileStream::Fail(const char* What) const {
  throw EStreamError(TranslatedText(What) + " \"" + FFileName + "\". " + strerror(errno));
}

// May return fewer bytes than asked for; 0 means the end of the file when Count is not 0.
size_t TFileStream::Read(void* Buffer, size_t Count) {
  for (;;) {
    const ssize_t N = read(FHandle, Buffer, Count);
    if (N >= 0) return static_cast<size_t>(N);
    if (errno != EINTR) Fail("Cannot read from file");
  }
}

void TFileStream::Write(const void* Buffer, size_t Count) {
  const char* P = static_cast<const char*>(Buffer);
  // The system may take only part of the data: if 60 of 100 bytes are accepted, the next round
  // writes the remaining 40. An interrupted call is repeated from the same place.
  while (Count > 0) {
    const ssize_t N = write(FHandle, P, Count);
    if (N < 0) {
      if (errno == EINTR) continue;
      Fail("Cannot write to file");
    }
    P += N;
    Count -= static_cast<size_t>(N);
  }
}

int64_t TFileStream::Position() const {
  // A seek by 0 from the current place reports the offset without moving it.
  const off_t P = lseek(FHandle, 0, SEEK_CUR);
  if (P < 0) Fail("Cannot read the position in file");
  return P;
}

void TFileStream::SetPosition(int64_t Value) {
  // Unlike TMemoryStream, moving past the end does not change the size until something is written
  // there.
  if (lseek(FHandle, static_cast<off_t>(Value), SEEK_SET) < 0) Fail("Cannot seek in file");
}

int64_t TFileStream::Size() const {
  struct stat St;
  // Asks the open handle, so the position stays untouched.
  if (fstat(FHandle, &St) != 0) Fail("Cannot read the size of file");
  return St.st_size;
}

}  // namespace Meterix
