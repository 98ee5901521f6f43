/*
 * Turns the bytes of a server stream into whole replies. Append adds what a read brought, then
 * TryTakeReply cuts lines from FStart on and hands them to AcceptLine, which gathers code and text
 * in FCode and FLines until a line ends the reply. A reply may be spread over several calls, so
 * that state survives a false return.
 */
#include "kinlet/net/smtp/smtp_reply.h"

#include <cstring>
#include <stdexcept>

#include "kinlet/net/socket/errors.h"

namespace Kinlet {

namespace {

// The code of a line: its first three characters when they are digits
// forming 100 to 599, else 0.
int32_t LineCode(const std::string& Line) {
  if (Line.size() < 3) return 0;
  int32_t Value = 0;
  for (int I = 0; I < 3; ++I) {
    if (Line[I] < '0' || Line[I] > '9') return 0;
    Value = Value * 10 + (Line[I] - '0');
  }
  return Value >= 100 && Value <= 599 ? Value : 0;
}

}  // namespace

std::string TKinletSmtpReply::Text() const {
  std::string Out;
  for (const std::string& Line : Lines) Out += Line + "\r\n";
  return Out;
}

void TKinletSmtpReplyParser::Append(const void* Data, size_t Count) {
  if (Count == 0) return;
  if (Data == nullptr) throw std::invalid_argument("SMTP input");
  if (Buffered() + Count > MaxBuffered) throw EKinletException("SMTP reply exceeds its size limit");
  // Taken lines are only skipped through FStart; dropping them here, once per append, keeps
  // consumed bytes from piling up.
  if (FStart > 0) {
    FBuffer.erase(0, FStart);
    FStart = 0;
  }
  FBuffer.append(static_cast<const char*>(Data), Count);
}

void TKinletSmtpReplyParser::Reset() {
  FBuffer.clear();
  FStart = 0;
  FCode = 0;
  FReplyBytes = 0;
  FLines.clear();
}

void TKinletSmtpReplyParser::AcceptLine(const std::string& Line, bool& Complete) {
  const int32_t Code = LineCode(Line);
  Complete = false;
  if (FCode == 0 || Code == FCode) {
    if (FCode == 0) {
      if (Code == 0) throw EKinletException("SMTP reply has an invalid code");
      if (Line.size() >= 4 && Line[3] != ' ' && Line[3] != '-')
        throw EKinletException("SMTP reply has an invalid separator");
      FCode = Code;
    }
    // A later line with the same code but a foreign separator is still the
    // reply's own line; only a space ends the reply.
    FLines.push_back(Line.size() > 4 ? Line.substr(4) : std::string());
    // Of "250-A", "250-B" and "250 C" only the third completes the reply, leaving the texts A, B
    // and C.
    Complete = Line.size() == 3 || Line[3] == ' ';
  } else {
    // A line without the reply's code is kept as text and cannot end the reply.
    size_t First = 0;
    while (First < Line.size() && (Line[First] == ' ' || Line[First] == '\t')) ++First;
    FLines.push_back(Line.substr(First));
  }
  if (FLines.size() > MaxLines) throw EKinletException("SMTP reply has too many lines");
}

bool TKinletSmtpReplyParser::TryTakeReply(std::unique_ptr<TKinletSmtpReply>& Reply) {
  for (;;) {
    const size_t Lf = FBuffer.find('\n', FStart);
    if (Lf == std::string::npos) {
      // Without an LF, 8192 bytes of text plus a CR may still be waiting, 8193 in all; the 8194th
      // byte proves the line too long.
      if (Buffered() >= MaxLine + 2) throw EKinletException("SMTP reply line is too long");
      return false;
    }
    size_t End = Lf;
    if (End > FStart && FBuffer[End - 1] == '\r') --End;
    if (End - FStart > MaxLine) throw EKinletException("SMTP reply line is too long");
    const std::string Line = FBuffer.substr(FStart, End - FStart);
    FReplyBytes += Lf + 1 - FStart;
    FStart = Lf + 1;
    if (FReplyBytes > MaxReplyBytes) throw EKinletException("SMTP reply exceeds its size limit");
    bool Complete = false;
    AcceptLine(Line, Complete);
    if (Complete) {
      Reply = std::make_unique<TKinletSmtpReply>();
      Reply->Code = FCode;
      Reply->Lines = std::move(FLines);
      FLines.clear();
      // FCode back at 0 makes the next line open a new reply.
      FCode = 0;
      FReplyBytes = 0;
      return true;
    }
  }
}

}  // namespace Kinlet
