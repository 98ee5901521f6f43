// Byte streams the writers and readers of documents work on.  Callers own
// the stream and hand it to a writer, so a report can go to a file, to memory
// (for the clipboard or an e-mail attachment) or anywhere else through one
// small interface.  Failures of the underlying file raise EStreamError.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace Meterix {

class EStreamError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  // OSError is the system's error number behind the failure, for callers
  // that report it in their own kind of error.
  EStreamError(const std::string& Text, int OSError) : std::runtime_error(Text), FOSError(OSError) {}
  // 0 when the failure was not the system's.
  int OSError() const { return FOSError; }

 private:
  int FOSError = 0;
};

class TStream {
 public:
  virtual ~TStream() = default;
  // Reads up to Count bytes from the position; returns how many were read
  // (0 at the end).
  virtual size_t Read(void* Buffer, size_t Count) = 0;
  // Writes all Count bytes at the position or raises EStreamError.
  virtual void Write(const void* Buffer, size_t Count) = 0;
  virtual int64_t Position() const = 0;
  virtual void SetPosition(int64_t Value) = 0;
  virtual int64_t Size() const = 0;
};

// The bytes live in a string the caller can take out.
class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::string Bytes) : FData(std::move(Bytes)) {}

  size_t Read(void* Buffer, size_t Count) override;
  void Write(const void* Buffer, size_t Count) override;
  int64_t Position() const override { return static_cast<int64_t>(FPosition); }
  void SetPosition(int64_t Value) override;
  int64_t Size() const override { return static_cast<int64_t>(FData.size()); }

  const std::string& Data() const { return FData; }

 private:
  std::string FData;
  size_t FPosition = 0;
};

// An open file.  Create makes a new file (mode 0644 before the umask) or
// empties an existing one; OpenRead and OpenReadWrite require it to exist.
// Symbolic links are followed, as for any file the user picked.
class TFileStream : public TStream {
 public:
  enum class TMode { Create, OpenRead, OpenReadWrite };
  TFileStream(const std::string& FileName, TMode Mode);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  size_t Read(void* Buffer, size_t Count) override;
  void Write(const void* Buffer, size_t Count) override;
  int64_t Position() const override;
  void SetPosition(int64_t Value) override;
  int64_t Size() const override;

  const std::string& FileName() const { return FFileName; }

 private:
  [[noreturn]] void Fail(const char* What) const;
  std::string FFileName;
  int FHandle = -1;
};

}  // namespace Meterix
