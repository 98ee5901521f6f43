#include "kinlet/net/smtp/smtp_error.h"

#include "kinlet/crypto/text_trim.h"

namespace Kinlet {

EKinletSmtpError::EKinletSmtpError(int32_t AReplyCode, const std::string& Text)
    : EKinletException("SMTP " + std::to_string(AReplyCode) + ": " + std::string(Crypto::TrimRightControlAndSpace(Text)), 0), ReplyCode(AReplyCode) {}

}  // namespace Kinlet
