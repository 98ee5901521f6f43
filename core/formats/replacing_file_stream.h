// A file written in full before it takes the place of the file of the same
// name.  The bytes go into a new file beside the target (same folder, so the
// final step is a rename within one file system); only Commit moves it over
// the target, after the data reached the disk.  Until then the old file
// stays as it was, whatever happens: a full disk, a failed write, an
// exception in the code that produces the bytes, or a crash.  A stream that
// is destroyed without a successful Commit removes its new file.
//
// The new file gets what the old one had: its permission bits and, where the
// process may set them, its owner and group.  A new name gets mode 0644
// before the umask, as TFileStream's Create does.  A target that is a
// symbolic link is resolved first, so the file the link points to is
// replaced and the link stays a link.
//
// A file whose mode is fixed (a private file, a desktop entry) is made with
// that mode from the start, so it is never wider even for a moment, and
// belongs to the user who writes it, whatever the old file had.  It replaces
// the name itself: a link found there is replaced, never written through,
// since a private file must not land wherever a planted link points.
//
// Errors raise EStreamError with the target's name and the system's reason,
// in the words TFileStream uses, since they reach the user in the error box;
// its OSError tells the system's error number.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "core/formats/stream.h"

namespace Meterix {

class TReplacingFileStream final : public TStream {
 public:
  // Creates the new file; raises when the folder does not take one or the
  // target is a folder.
  explicit TReplacingFileStream(const std::string& FileName);
  // The same for a file of exactly Mode (permission bits), see above.
  TReplacingFileStream(const std::string& FileName, mode_t Mode);
  ~TReplacingFileStream() override;
  TReplacingFileStream(const TReplacingFileStream&) = delete;
  TReplacingFileStream& operator=(const TReplacingFileStream&) = delete;

  size_t Read(void* Buffer, size_t Count) override;
  void Write(const void* Buffer, size_t Count) override;
  int64_t Position() const override;
  void SetPosition(int64_t Value) override;
  int64_t Size() const override;

  // Writes the data through to the disk and renames the new file over the
  // target.  On failure the new file is removed and the target is left as
  // it was.  A second call does nothing.
  void Commit();
  bool Committed() const { return FCommitted; }

  // The name given, the file that will be replaced (a link resolved unless
  // the mode is fixed) and
  // the new file's name while it exists.
  const std::string& FileName() const { return FFileName; }
  const std::string& TargetName() const { return FTargetName; }
  const std::string& TemporaryName() const { return FTemporaryName; }

 private:
  TReplacingFileStream(const std::string& FileName, const std::string& TargetName, std::optional<mode_t> Mode);
  [[noreturn]] void Fail(const char* What, int Error) const;
  void Discard() noexcept;

  std::string FFileName;
  std::string FTargetName;
  std::string FTemporaryName;
  int FHandle = -1;
  bool FCommitted = false;
};

}  // namespace Meterix
