#include "kinlet/net/smtp/smtp_error.h"

namespace Kinlet {

namespace {

std::string TrimRight(const std::string& Text) {
  size_t End = Text.size();
  while (End > 0 && static_cast<unsigned char>(Text[End - 1]) <= 32) --End;
  return Text.substr(0, End);
}

}  // namespace

EKinletSmtpError::EKinletSmtpError(int32_t AReplyCode, const std::string& Text)
    : EKinletException("SMTP " + std::to_string(AReplyCode) + ": " + TrimRight(Text), 0), ReplyCode(AReplyCode) {}

}  // namespace Kinlet
