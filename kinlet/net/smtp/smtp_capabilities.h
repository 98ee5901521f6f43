// What a server said it can do in its EHLO reply: one entry per line after
// the greeting line, compared by keyword without regard to case.  AUTH is
// read in both the standard form ("AUTH PLAIN LOGIN") and the old one
// ("AUTH=PLAIN LOGIN") that some servers still send.
#pragma once

#include <string>
#include <vector>

#include "kinlet/net/smtp/smtp_auth.h"
#include "kinlet/net/smtp/smtp_reply.h"

namespace Kinlet {

class TKinletSmtpCapabilities {
 public:
  void Load(const TKinletSmtpReply& Reply);
  void Clear() { FLines.clear(); }
  bool Has(const std::string& Keyword) const;
  bool Advertises(TKinletSmtpAuthMechanism Mechanism) const;
  const std::vector<std::string>& Lines() const { return FLines; }

 private:
  std::vector<std::string> FLines;
};

}  // namespace Kinlet
