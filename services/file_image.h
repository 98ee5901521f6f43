// A file's bytes read whole into memory of the process's own: how the IP
// database is held.  A mapping of the file would share its pages, and anyone
// who may write the data folder could then cut the file short under an open
// reader, which faults (SIGBUS) on the next touch of a page that left the
// file.  What was read stays whatever happens to the file afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace Meterix {

class TFileImage {
 public:
  TFileImage() = default;
  ~TFileImage();
  TFileImage(const TFileImage&) = delete;
  TFileImage& operator=(const TFileImage&) = delete;

  // Reads the whole of the open file Fd (which may be closed afterwards);
  // false with Error set when it cannot.  A file cut short while it is
  // being read gives the bytes that were there.
  bool Read(int Fd, std::string& Error);
  std::span<const uint8_t> Bytes() const { return {static_cast<const uint8_t*>(FData), FSize}; }

 private:
  void* FData = nullptr;
  size_t FSize = 0;
  size_t FMapped = 0;
};

}  // namespace Meterix
