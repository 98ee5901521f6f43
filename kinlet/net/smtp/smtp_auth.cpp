/*
 * Checks a requested SASL mechanism and computes the texts a client sends to log in, doing no I/O
 * itself. ChooseMechanism settles an explicit request, InitialResponse gives what rides on the
 * AUTH line, and ChallengeResponse answers the server's challenges. The functions share no state,
 * so the caller must keep the step count and pass the same credentials throughout. Base64 hides
 * nothing, so the responses are as secret as what they carry.
 */
#include "kinlet/net/smtp/smtp_auth.h"

#include "kinlet/crypto/crypto.h"
#include "kinlet/crypto/secure_wipe.h"
#include "kinlet/net/socket/base64.h"
#include "kinlet/net/socket/errors.h"
#include "kinlet/net/http/http_headers.h"
#include "kinlet/net/smtp/smtp_capabilities.h"
#include "kinlet/net/smtp/smtp_command.h"

namespace Kinlet {

namespace {

// The password is the HMAC key and the decoded challenge the message; the answer is Base64 of the
// user name, a space and the MAC in lower-case hex. Key is a copy made for the HMAC call and is
// wiped as soon as the MAC exists.
std::string CramResponse(Crypto::TKinletCryptoHashAlgorithm Kind, const std::string& Challenge,
                         const std::string& User, const std::string& Password) {
  const std::string Decoded = Base64DecodeChallenge(Challenge);
  Crypto::TBytes Key(Password.begin(), Password.end());
  Crypto::TBytes Mac = Crypto::HmacBytes(Kind, Key, Crypto::TBytes(Decoded.begin(), Decoded.end()));
  Crypto::SecureWipe(Key);
  const std::string Text = User + " " + HexLower(std::string(Mac.begin(), Mac.end()));
  return Base64Encode(Text);
}

}  // namespace

std::string MechanismName(TKinletSmtpAuthMechanism Mechanism) {
  switch (Mechanism) {
    case TKinletSmtpAuthMechanism::samXOAuth2: return "XOAUTH2";
    case TKinletSmtpAuthMechanism::samCramSha1: return "CRAM-SHA1";
    case TKinletSmtpAuthMechanism::samCramMd5: return "CRAM-MD5";
    case TKinletSmtpAuthMechanism::samLogin: return "LOGIN";
    case TKinletSmtpAuthMechanism::samPlain: return "PLAIN";
    default: return {};
  }
}

TKinletSmtpAuthMechanism ChooseMechanism(TKinletSmtpAuthMechanisms Allowed, TKinletSmtpAuthMechanism Requested,
                                         const TKinletSmtpCapabilities& Capabilities) {
  // samAuto and samNone have no name, so both end here; an automatic choice is up to the caller.
  if (MechanismName(Requested).empty()) return TKinletSmtpAuthMechanism::samNone;
  if ((Allowed & MechanismBit(Requested)) == 0 || !Capabilities.Advertises(Requested))
    return TKinletSmtpAuthMechanism::samNone;
  return Requested;
}

std::string InitialResponse(TKinletSmtpAuthMechanism Mechanism, const std::string& User,
                            const std::string& Password) {
  CheckNoLineBreak(User, "SMTP username");
  CheckNoLineBreak(Password, "SMTP password");
  switch (Mechanism) {
    // The NUL is built with a count because a "\0" literal would convert to an empty string. User
    // u and password p give the bytes 0, u, 0, p, encoded as AHUAcA==.
    case TKinletSmtpAuthMechanism::samPlain: return Base64Encode(std::string(1, '\0') + User + '\0' + Password);
    case TKinletSmtpAuthMechanism::samXOAuth2:
      // The literals stay split because in "\x01auth" the a would be read as one more hex digit.
      return Base64Encode("user=" + User + "\x01" + "auth=Bearer " + Password + "\x01\x01");
    case TKinletSmtpAuthMechanism::samLogin:
    case TKinletSmtpAuthMechanism::samCramMd5:
    case TKinletSmtpAuthMechanism::samCramSha1: return {};
    default: throw EKinletException("SMTP authentication mechanism is invalid");
  }
}

std::string ChallengeResponse(TKinletSmtpAuthMechanism Mechanism, int Step, const std::string& Challenge,
                              const std::string& User, const std::string& Password) {
  CheckNoLineBreak(User, "SMTP username");
  CheckNoLineBreak(Password, "SMTP password");
  switch (Mechanism) {
    case TKinletSmtpAuthMechanism::samPlain:
      if (Step != 0) throw EKinletException("SMTP AUTH sent too many challenges");
      return InitialResponse(Mechanism, User, Password);
    case TKinletSmtpAuthMechanism::samLogin:
      // Only the order counts, user name first; the text of the server's prompt is not read.
      if (Step == 0) return Base64Encode(User);
      if (Step == 1) return Base64Encode(Password);
      throw EKinletException("SMTP LOGIN sent too many challenges");
    case TKinletSmtpAuthMechanism::samCramMd5:
    case TKinletSmtpAuthMechanism::samCramSha1:
      if (Step != 0) throw EKinletException("SMTP CRAM sent too many challenges");
      return CramResponse(Mechanism == TKinletSmtpAuthMechanism::samCramMd5 ? Crypto::TKinletCryptoHashAlgorithm::haMD5
                                                                            : Crypto::TKinletCryptoHashAlgorithm::haSHA1,
                          Challenge, User, Password);
    case TKinletSmtpAuthMechanism::samXOAuth2:
      if (Step != 0) throw EKinletException("SMTP AUTH sent too many challenges");
      // A challenge after the token carries the server's error details; the empty answer lets it
      // go on to its final code.
      return {};
    default: throw EKinletException("SMTP authentication mechanism is invalid");
  }
}

std::string Base64DecodeChallenge(const std::string& Text) {
  const std::string_view T = TrimControlAndSpace(Text);
  std::string Out;
  if (T.empty()) return Out;
  if (T.size() % 4 != 0) throw EKinletException("invalid SMTP base64 challenge");
  Out.reserve(T.size() / 4 * 3);
  for (size_t G = 0; G < T.size(); G += 4) {
    const int A = Base64Sextet(T[G]), B = Base64Sextet(T[G + 1]);
    if (A < 0 || B < 0) throw EKinletException("invalid SMTP base64 challenge");
    const bool Pad3 = T[G + 2] == '=', Pad4 = T[G + 3] == '=';
    // Padding counts as zero bits: TQ== gives 19 and 16, so V >> 16 is 77, the letter M, and the
    // two other bytes are not written.
    const int C = Pad3 ? 0 : Base64Sextet(T[G + 2]), D = Pad4 ? 0 : Base64Sextet(T[G + 3]);
    if (C < 0 || D < 0) throw EKinletException("invalid SMTP base64 challenge");
    // Padding in the third place needs padding in the fourth, and it may stand only in the last
    // group.
    if (Pad3 && !Pad4) throw EKinletException("invalid SMTP base64 padding");
    if (Pad4 && G + 4 != T.size()) throw EKinletException("invalid SMTP base64 padding");
    const uint32_t V = uint32_t(A) << 18 | uint32_t(B) << 12 | uint32_t(C) << 6 | uint32_t(D);
    Out += char(V >> 16);
    if (!Pad3) Out += char((V >> 8) & 0xFF);
    if (!Pad4) Out += char(V & 0xFF);
  }
  return Out;
}

std::string HexLower(const std::string& Bytes) {
  static const char Digits[] = "0123456789abcdef";
  std::string Out;
  Out.reserve(Bytes.size() * 2);
  for (unsigned char B : Bytes) {
    Out += Digits[B >> 4];
    Out += Digits[B & 15];
  }
  return Out;
}

}  // namespace Kinlet
