// Fuzz target: the strict Base64 decoder for SASL challenges, and the CRAM
// answer built on it.  Findings: an error other than the decoder's two
// texts, an output length that does not follow from the input, a decoded
// value that does not survive encoding and decoding again, or a CRAM
// answer that is not "user hex" in Base64.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kinlet/net/socket/base64.h"
#include "kinlet/net/socket/errors.h"
#include "kinlet/net/http/http_headers.h"
#include "kinlet/net/smtp/smtp_auth.h"

using namespace Kinlet;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string Text(reinterpret_cast<const char*>(Data), Size);
  std::string Decoded;
  try {
    Decoded = Base64DecodeChallenge(Text);
  } catch (const EKinletException& E) {
    const std::string Error = E.what();
    if (Error != "invalid SMTP base64 challenge" && Error != "invalid SMTP base64 padding") std::abort();
    return 0;
  }
  const std::string_view Trimmed = TrimControlAndSpace(Text);
  size_t Padding = 0;
  if (!Trimmed.empty() && Trimmed.back() == '=') ++Padding;
  if (Trimmed.size() > 1 && Trimmed[Trimmed.size() - 2] == '=') ++Padding;
  if (Decoded.size() != Trimmed.size() / 4 * 3 - Padding) std::abort();
  if (Base64DecodeChallenge(Base64Encode(Decoded)) != Decoded) std::abort();
  const std::string Answer = ChallengeResponse(TKinletSmtpAuthMechanism::samCramMd5, 0, Text, "user", "key");
  std::string Plain;
  if (!Base64Decode(Answer, Plain) || Plain.size() != 5 + 32 || Plain.compare(0, 5, "user ") != 0) std::abort();
  for (size_t I = 5; I < Plain.size(); ++I)
    if (!((Plain[I] >= '0' && Plain[I] <= '9') || (Plain[I] >= 'a' && Plain[I] <= 'f'))) std::abort();
  return 0;
}
