#include "services/file_image.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace Meterix {

bool TFileImage::Read(int Fd, std::string& Error) {
  struct stat St;
  if (fstat(Fd, &St) != 0) {
    Error = std::strerror(errno);
    return false;
  }
  const size_t Size = size_t(St.st_size);
  // Not zeroed first: every byte kept is written by the reads.
  std::unique_ptr<uint8_t[]> Data(new uint8_t[Size > 0 ? Size : 1]);
  size_t Got = 0;
  while (Got < Size) {
    const ssize_t N = pread(Fd, Data.get() + Got, Size - Got, off_t(Got));
    if (N < 0 && errno == EINTR) continue;
    if (N < 0) {
      Error = std::strerror(errno);
      return false;
    }
    if (N == 0) break;
    Got += size_t(N);
  }
  FData = std::move(Data);
  FSize = Got;
  return true;
}

}  // namespace Meterix
