/*
 * Maps an open file read-only and unmaps it on destruction.
 */
#include "services/mapped_file.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace Meterix {

TMappedFile::~TMappedFile() {
  if (FData) munmap(FData, FSize);
}

bool TMappedFile::Map(int Fd, std::string& Error) {
  struct stat St;
  if (fstat(Fd, &St) != 0) {
    Error = std::strerror(errno);
    return false;
  }
  // mmap refuses a length of 0, so an empty file returns early; FData stays null and the
  // destructor has nothing to unmap.
  if (St.st_size == 0) return true;
  void* Data = mmap(nullptr, size_t(St.st_size), PROT_READ, MAP_PRIVATE, Fd, 0);
  if (Data == MAP_FAILED) {
    Error = std::strerror(errno);
    return false;
  }
  FData = Data;
  FSize = size_t(St.st_size);
  return true;
}

}  // namespace Meterix
