// SMTP replies and the incremental parser that assembles them from reads of
// any size.  The server is outside input, so every dimension is bounded:
// the buffered bytes, one line, one reply and its line count.  After an
// error the parser is spent; the client drops the connection with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Kinlet {

class TKinletSmtpReply {
 public:
  int32_t Code = 0;
  // Each line's text without code and separator.
  std::vector<std::string> Lines;
  // The lines, each followed by CR LF.
  std::string Text() const;
};

class TKinletSmtpReplyParser {
 public:
  static constexpr size_t MaxBuffered = 73728;
  static constexpr size_t MaxLine = 8192;
  static constexpr size_t MaxReplyBytes = 65536;
  static constexpr size_t MaxLines = 256;

  // A null Data with a non-zero Count is refused with std::invalid_argument.
  void Append(const void* Data, size_t Count);
  // False while the buffer holds no complete reply.  Bytes after the reply
  // stay buffered.
  bool TryTakeReply(std::unique_ptr<TKinletSmtpReply>& Reply);
  void Reset();
  // Bytes received and not yet part of a taken reply.
  size_t Buffered() const { return FBuffer.size() - FStart; }

 private:
  void AcceptLine(const std::string& Line, bool& Complete);

  std::string FBuffer;
  size_t FStart = 0;
  int32_t FCode = 0;
  size_t FReplyBytes = 0;
  std::vector<std::string> FLines;
};

}  // namespace Kinlet
