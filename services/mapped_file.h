// A file's bytes mapped read-only for as long as the object lives: how the
// IP database is read in place.  A file replaced by rename leaves the old
// mapping intact.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace Meterix {

class TMappedFile {
 public:
  TMappedFile() = default;
  ~TMappedFile();
  TMappedFile(const TMappedFile&) = delete;
  TMappedFile& operator=(const TMappedFile&) = delete;

  // Maps the whole of the open file Fd (which may be closed afterwards);
  // false with Error set when it cannot.  An empty file maps to no bytes.
  bool Map(int Fd, std::string& Error);
  std::span<const uint8_t> Bytes() const { return {static_cast<const uint8_t*>(FData), FSize}; }

 private:
  void* FData = nullptr;
  size_t FSize = 0;
};

}  // namespace Meterix
