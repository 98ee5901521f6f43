/*
 * Builds the exception for a refusal, keeping the reply code in ReplyCode and handing the base
 * class 0.
 */
#include "kinlet/net/smtp/smtp_error.h"

#include "kinlet/crypto/text_trim.h"

namespace Kinlet {

EKinletSmtpError::EKinletSmtpError(int32_t AReplyCode, const std::string& Text, TKinletSmtpStep AStep)
    : EKinletException("SMTP " + std::to_string(AReplyCode) + ": " + std::string(Crypto::TrimRightControlAndSpace(Text)), 0),
      ReplyCode(AReplyCode),
      Step(AStep) {}

}  // namespace Kinlet
