#include "services/file_image.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace Meterix {

namespace {

constexpr size_t HugePage = size_t(2) << 20;

}  // namespace

TFileImage::~TFileImage() {
  if (FData) munmap(FData, FMapped);
}

bool TFileImage::Read(int Fd, std::string& Error) {
  struct stat St;
  if (fstat(Fd, &St) != 0) {
    Error = std::strerror(errno);
    return false;
  }
  const size_t Size = size_t(St.st_size);
  if (Size == 0) return true;
  // Memory of its own, in huge pages where the system has them: first
  // touches of tens of megabytes in small pages cost more than the read
  // itself, and lookups walk the whole of it.
  const size_t Length = (Size + HugePage - 1) / HugePage * HugePage;
  void* Data = mmap(nullptr, Length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (Data == MAP_FAILED) {
    Error = std::strerror(errno);
    return false;
  }
  madvise(Data, Length, MADV_HUGEPAGE);  // a hint; without it small pages do
  size_t Got = 0;
  while (Got < Size) {
    const ssize_t N = pread(Fd, static_cast<uint8_t*>(Data) + Got, Size - Got, off_t(Got));
    if (N < 0 && errno == EINTR) continue;
    if (N < 0) {
      Error = std::strerror(errno);
      munmap(Data, Length);
      return false;
    }
    if (N == 0) break;
    Got += size_t(N);
  }
  mprotect(Data, Length, PROT_READ);
  FData = Data;
  FSize = Got;
  FMapped = Length;
  return true;
}

}  // namespace Meterix
