// The SASL side of SMTP AUTH, without I/O: the mechanisms' names, which
// ones a client may pick, and the Base64 responses each one sends.  The
// challenge decoder is stricter than a general Base64 reader on purpose:
// a challenge is outside input that CRAM feeds into an HMAC, and a server
// that sends something malformed has to be told so, not guessed at.
#pragma once

#include <cstdint>
#include <string>

namespace Kinlet {

enum class TKinletSmtpAuthMechanism : uint8_t {
  samAuto = 0,
  samNone = 1,
  samXOAuth2 = 2,
  samCramSha1 = 3,
  samCramMd5 = 4,
  samLogin = 5,
  samPlain = 6,
};

// A set of mechanisms: bit N stands for the mechanism of value N.
using TKinletSmtpAuthMechanisms = uint8_t;

constexpr TKinletSmtpAuthMechanisms MechanismBit(TKinletSmtpAuthMechanism M) {
  return TKinletSmtpAuthMechanisms(1u << uint8_t(M));
}
constexpr TKinletSmtpAuthMechanisms AllSmtpAuthMechanisms =
    MechanismBit(TKinletSmtpAuthMechanism::samXOAuth2) | MechanismBit(TKinletSmtpAuthMechanism::samCramSha1) |
    MechanismBit(TKinletSmtpAuthMechanism::samCramMd5) | MechanismBit(TKinletSmtpAuthMechanism::samLogin) |
    MechanismBit(TKinletSmtpAuthMechanism::samPlain);

// "XOAUTH2", "CRAM-SHA1", "CRAM-MD5", "LOGIN", "PLAIN"; empty for the others.
std::string MechanismName(TKinletSmtpAuthMechanism Mechanism);

class TKinletSmtpCapabilities;

// An explicit mechanism when it is allowed and advertised, else samNone.
TKinletSmtpAuthMechanism ChooseMechanism(TKinletSmtpAuthMechanisms Allowed, TKinletSmtpAuthMechanism Requested,
                                         const TKinletSmtpCapabilities& Capabilities);

// The Base64 text for the AUTH line, empty when the mechanism sends none.
std::string InitialResponse(TKinletSmtpAuthMechanism Mechanism, const std::string& User,
                            const std::string& Password);
// The Base64 answer to the Step-th challenge (from 0).
std::string ChallengeResponse(TKinletSmtpAuthMechanism Mechanism, int Step, const std::string& Challenge,
                              const std::string& User, const std::string& Password);

// Trimmed; empty gives no bytes.  Raises "invalid SMTP base64 challenge" or
// "invalid SMTP base64 padding".
std::string Base64DecodeChallenge(const std::string& Text);
std::string HexLower(const std::string& Bytes);

}  // namespace Kinlet
