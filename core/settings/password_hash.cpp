/*
 * Turns a password into a text that carries everything needed to check it later, and checks a
 * typed password against such a text. HashPassword writes the form and Parse is its one reader,
 * used by both IsPasswordHash and VerifyPassword, so a change to the form must be made on both
 * sides. IsPlausibleClearPassword judges the texts that are not in this form.
 */
#include "core/settings/password_hash.h"

#include <charconv>
#include <vector>

#include "core/formats/json_xml_common.h"
#include "kinlet/crypto/crypto_hashing.h"
#include "kinlet/crypto/hex_text.h"
#include "kinlet/crypto/pbkdf2.h"
#include "kinlet/crypto/secure_wipe.h"
#include "platform/os/locale_info.h"

namespace Meterix {

namespace {

constexpr const char* Prefix = "pbkdf2-sha256$";
constexpr int SaltLength = 16;
// In bytes, so 64 hex digits. Parse refuses any other length, so a change here invalidates the
// hashes already stored.
constexpr int HashLength = 32;
// A stored value names its own cost; refuse absurd ones so a tampered row
// cannot make every check take minutes.
constexpr unsigned MaxIterations = 10000000;

using Kinlet::Crypto::TBytes;

TBytes ToBytes(const std::string& Text) { return TBytes(Text.begin(), Text.end()); }

std::string Hex(const TBytes& Bytes) {
  static const char Digits[] = "0123456789abcdef";
  std::string S;
  for (uint8_t B : Bytes) {
    S += Digits[B >> 4];
    S += Digits[B & 15];
  }
  return S;
}

struct TParsed {
  unsigned Iterations = 0;
  TBytes Salt, Hash;
};

// Out may be partly filled when this returns false; use it only after true.
bool Parse(const std::string& Stored, TParsed& Out) {
  if (Stored.rfind(Prefix, 0) != 0) return false;
  const std::string Rest = Stored.substr(std::char_traits<char>::length(Prefix));
  const size_t A = Rest.find('$');
  // A missing first "$" carries over into B, so the one test below catches either missing.
  const size_t B = A == std::string::npos ? A : Rest.find('$', A + 1);
  if (B == std::string::npos) return false;
  const std::string Iter = Rest.substr(0, A);
  const auto [End, Ec] = std::from_chars(Iter.data(), Iter.data() + Iter.size(), Out.Iterations);
  // from_chars takes no sign or blank and reports overflow; the End test refuses trailing
  // characters such as "200000x".
  if (Ec != std::errc() || End != Iter.data() + Iter.size() || Out.Iterations < 1 || Out.Iterations > MaxIterations)
    return false;
  try {
    Out.Salt = Kinlet::Crypto::HexToBytes(Rest.substr(A + 1, B - A - 1));
    Out.Hash = Kinlet::Crypto::HexToBytes(Rest.substr(B + 1));
  } catch (const std::exception&) {
    return false;
  }
  return !Out.Salt.empty() && Out.Hash.size() == HashLength;
}

}  // namespace

// The salt is new on each call, so hashing one password twice gives different texts; compare
// through VerifyPassword. Iterations must be 1 to MaxIterations, or Parse will refuse the result.
std::string HashPassword(const std::string& Password, unsigned Iterations) {
  TBytes Clear = ToBytes(Password);
  Kinlet::Crypto::TWipeGuard WipeClear(Clear);
  const TBytes Salt = Kinlet::Crypto::RandomBytes(SaltLength);
  const TBytes Hash = Kinlet::Crypto::Pbkdf2HmacSha256(Clear, Salt, Iterations, HashLength);
  return std::string(Prefix) + std::to_string(Iterations) + "$" + Hex(Salt) + "$" +
         Hex(Hash);
}

bool IsPasswordHash(const std::string& Stored) {
  TParsed P;
  return Parse(Stored, P);
}

bool IsPlausibleClearPassword(const std::string& Stored) {
  if (Stored.empty() || Stored.rfind(Prefix, 0) == 0) return false;
  if (ValidUtf8Prefix(Stored) != Stored.size()) return false;
  const std::u32string Chars = Platform::DecodeUtf8Lenient(Stored);
  // Counts characters, not bytes: 256 characters of three bytes each still pass.
  if (Chars.size() > 256) return false;
  for (char32_t C : Chars)
    if (C < 0x20 || C == 0x7F || (C >= 0x80 && C < 0xA0)) return false;
  return true;
}

// The salt and cost come from the stored text, so older hashes keep working when
// PasswordIterations changes.
bool VerifyPassword(const std::string& Password, const std::string& Stored) {
  TParsed P;
  if (!Parse(Stored, P)) return false;
  TBytes Clear = ToBytes(Password);
  Kinlet::Crypto::TWipeGuard WipeClear(Clear);
  const TBytes Hash = Kinlet::Crypto::Pbkdf2HmacSha256(Clear, P.Salt, P.Iterations, HashLength);
  return Kinlet::Crypto::ConstantTimeEquals(Hash, P.Hash);
}

}  // namespace Meterix
