// The crypto library's exceptions.  Each carries a numbered code so that a
// caller can tell the kinds apart without parsing texts; the authentication
// error is its own class because a forged record must be told apart from
// every other failure.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>

namespace Kinlet::Crypto {

enum class TKinletCryptoErrorCode : uint8_t {
  seInternalError = 0,
  seInvalidInputArgs = 1,
  seNegativeUnderflow = 2,
  sePositiveOverflow = 3,
  seValueHasNoInverse = 4,
  seInvalidIntegerRadix = 5,
  seNegativeExponent = 6,
  seWnafFailure = 7,
  sePointAtInfinity = 8,
  seEcNotInitialized = 9,
  seInvalidEcPointFormat = 10,
  seInvalidEllipticCurveParameters = 11,
  seUnsupportedPreHashType = 12,
  seInvalidDataFormat = 13,
  seCannotConvert = 14,
  seChoiceElementNotDefined = 15,
  seDataTypeAlreadySet = 16,
  seElementNotFound = 17,
};

// The fixed text of a code; an out-of-range value gets the internal error's.
const char* KinletCryptoErrorText(TKinletCryptoErrorCode Code);

// Replaces each "%s" or "%d" of Fmt, in order, by the next argument; "%%" is
// a percent sign.  Missing arguments leave the placeholder as it stands.
std::string FormatCryptoMessage(const std::string& Fmt, std::initializer_list<std::string> Args);

class EKinletCryptoError : public std::runtime_error {
 public:
  explicit EKinletCryptoError(const std::string& Msg,
                              TKinletCryptoErrorCode Code = TKinletCryptoErrorCode::seInternalError)
      : std::runtime_error(Msg), ErrorCode(Code) {}

  static EKinletCryptoError Create(const std::string& Msg) { return EKinletCryptoError(Msg); }
  static EKinletCryptoError CreateCode(TKinletCryptoErrorCode Code) {
    return EKinletCryptoError(KinletCryptoErrorText(Code), Code);
  }
  static EKinletCryptoError CreateFmt(const std::string& Fmt, std::initializer_list<std::string> Args,
                                      TKinletCryptoErrorCode Code = TKinletCryptoErrorCode::seInternalError) {
    return EKinletCryptoError(FormatCryptoMessage(Fmt, Args), Code);
  }

  TKinletCryptoErrorCode ErrorCode;
};

class EKinletCryptoAuthenticationError : public EKinletCryptoError {
 public:
  using EKinletCryptoError::EKinletCryptoError;

  static EKinletCryptoAuthenticationError Create(const std::string& Msg) {
    return EKinletCryptoAuthenticationError(Msg);
  }
  static EKinletCryptoAuthenticationError CreateCode(TKinletCryptoErrorCode Code) {
    return EKinletCryptoAuthenticationError(KinletCryptoErrorText(Code), Code);
  }
  static EKinletCryptoAuthenticationError CreateFmt(
      const std::string& Fmt, std::initializer_list<std::string> Args,
      TKinletCryptoErrorCode Code = TKinletCryptoErrorCode::seInternalError) {
    return EKinletCryptoAuthenticationError(FormatCryptoMessage(Fmt, Args), Code);
  }
};

}  // namespace Kinlet::Crypto
