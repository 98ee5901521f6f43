/*
 * Supplies the crypto tests with parsed vector files, reference results from OpenSSL, random data
 * and facts about the host and the setting under test. ReadVectorFile splits a file into records
 * of plain text fields, and Get and Hex look them up and decode them when a test asks. A missing
 * file or field and a failed OpenSSL call throw, so a test cannot go on without its reference
 * data. PortableRun and HostHasCpuFlags let a test decide whether to expect an accelerated
 * routine, expect the portable code or skip.
 */
#include "kinlet/crypto/tests/crypto_test_support.h"

#include <gtest/gtest.h>
#include <openssl/hmac.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

#include "kinlet/crypto/text_trim.h"

namespace Kinlet::Crypto::Testing {

const std::string& TVectorRecord::Get(const std::string& Key) const {
  auto It = Fields.find(Key);
  // Line is where the record's first field stands in the file, which makes the faulty record easy
  // to find.
  if (It == Fields.end()) throw std::runtime_error("vector record at line " + std::to_string(Line) + " has no " + Key);
  return It->second;
}

TBytes TVectorRecord::Hex(const std::string& Key) const {
  const std::string& V = Get(Key);
  // A quoted value stands for its characters: "abc" with its quotes gives the three bytes 61 62
  // 63. The size check keeps a lone quote from counting as both ends.
  if (V.size() >= 2 && V.front() == '"' && V.back() == '"') return TBytes(V.begin() + 1, V.end() - 1);
  return FromHex(V);
}

std::string VectorPath(const std::string& RelativePath) {
  return std::string(KINLET_CRYPTO_VECTORS_DIR) + "/" + RelativePath;
}

std::vector<TVectorRecord> ReadVectorFile(const std::string& RelativePath) {
  std::ifstream In(VectorPath(RelativePath));
  if (!In) throw std::runtime_error("cannot open vector file " + VectorPath(RelativePath));
  std::vector<TVectorRecord> Records;
  TVectorRecord Current;
  std::string Section;
  std::map<std::string, std::string> Params;
  std::string Line;
  int LineNo = 0;
  while (std::getline(In, Line)) {
    ++LineNo;
    Line = std::string(TrimControlAndSpace(Line));
    if (Line.empty() || Line[0] == '#') continue;
    if (Line[0] == '[') {
      // A header with an equals sign sets a parameter, so [L = 20] stores "20" under "L"; one
      // without it names the section. Parameters stay in force until overwritten, even across a
      // new section.
      const std::string Inner = Line.substr(1, Line.find(']') - 1);
      const auto Eq = Inner.find('=');
      if (Eq == std::string::npos)
        Section = Inner;
      else
        Params[std::string(TrimControlAndSpace(std::string_view(Inner).substr(0, Eq)))] =
            TrimControlAndSpace(std::string_view(Inner).substr(Eq + 1));
      continue;
    }
    const auto Eq = Line.find('=');
    const std::string Key(TrimControlAndSpace(std::string_view(Line).substr(0, Eq)));
    // A line without an equals sign becomes a key with an empty value.
    const std::string Value = Eq == std::string::npos ? "" : std::string(TrimControlAndSpace(std::string_view(Line).substr(Eq + 1)));
    // A repeated key, not a blank line, starts the next record. With Key, Msg, Key the third line
    // opens a second record.
    if (Current.Fields.count(Key) != 0) {
      Records.push_back(Current);
      Current = TVectorRecord();
    }
    // Section and parameters are taken at the first field, so a header that follows a record's
    // fields does not alter that record.
    if (Current.Fields.empty()) {
      Current.Section = Section;
      Current.Params = Params;
      Current.Line = LineNo;
    }
    Current.Fields[Key] = Value;
  }
  // No repeated key follows the last record, so it is added here.
  if (!Current.Fields.empty()) Records.push_back(Current);
  return Records;
}

TBytes FromHex(const std::string& Text) {
  if (Text.size() % 2 != 0) throw std::runtime_error("odd hexadecimal text: " + Text);
  TBytes Out(Text.size() / 2);
  for (size_t I = 0; I < Out.size(); ++I) Out[I] = static_cast<uint8_t>(std::stoul(Text.substr(2 * I, 2), nullptr, 16));
  return Out;
}

std::string ToHex(const TBytes& Bytes) {
  static constexpr char Digits[] = "0123456789abcdef";
  std::string S;
  for (uint8_t B : Bytes) {
    S += Digits[B >> 4];
    S += Digits[B & 15];
  }
  return S;
}

TBytes Bytes(const std::string& Text) { return TBytes(Text.begin(), Text.end()); }

std::string FeatureSettingUnderTest() {
  const char* V = std::getenv("KINLET_CRYPTO_FEATURES");
  return V != nullptr ? V : "detected";
}

bool PortableRun() { return FeatureSettingUnderTest() == "none"; }

bool HostHasCpuFlags(const std::vector<std::string>& Flags) {
  std::ifstream In("/proc/cpuinfo");
  std::string Line;
  while (std::getline(In, Line)) {
    // Only the first line starting with "flags" is read, so the first processor listed speaks for
    // all. Whole words are compared, so "aes" is not found in "vaes". Without such a line the
    // answer is false.
    if (Line.rfind("flags", 0) != 0) continue;
    std::istringstream Words(Line.substr(Line.find(':') + 1));
    std::set<std::string> Present;
    for (std::string W; Words >> W;) Present.insert(W);
    for (const auto& F : Flags)
      if (Present.count(F) == 0) return false;
    return true;
  }
  return false;
}

const EVP_MD* OpenSslDigest(TKinletCryptoHashAlgorithm Kind) {
  switch (Kind) {
    case TKinletCryptoHashAlgorithm::haMD5: return EVP_md5();
    case TKinletCryptoHashAlgorithm::haSHA1: return EVP_sha1();
    case TKinletCryptoHashAlgorithm::haSHA224: return EVP_sha224();
    case TKinletCryptoHashAlgorithm::haSHA256: return EVP_sha256();
    case TKinletCryptoHashAlgorithm::haSHA384: return EVP_sha384();
    case TKinletCryptoHashAlgorithm::haSHA512: return EVP_sha512();
  }
  return nullptr;
}

TBytes OpenSslHash(TKinletCryptoHashAlgorithm Kind, const TBytes& Data) {
  TBytes Out(EVP_MAX_MD_SIZE);
  unsigned int Len = 0;
  if (EVP_Digest(Data.data(), Data.size(), Out.data(), &Len, OpenSslDigest(Kind), nullptr) != 1)
    throw std::runtime_error("EVP_Digest failed");
  Out.resize(Len);
  return Out;
}

TBytes OpenSslHmac(TKinletCryptoHashAlgorithm Kind, const TBytes& Key, const TBytes& Data) {
  TBytes Out(EVP_MAX_MD_SIZE);
  unsigned int Len = 0;
  // OpenSSL takes a null key as a request to reuse an earlier one, and an empty vector may return
  // null from data(). A valid address with length 0 avoids that.
  static const uint8_t Empty = 0;
  if (HMAC(OpenSslDigest(Kind), Key.empty() ? &Empty : Key.data(), static_cast<int>(Key.size()),
           Data.empty() ? &Empty : Data.data(), Data.size(), Out.data(), &Len) == nullptr)
    throw std::runtime_error("HMAC failed");
  Out.resize(Len);
  return Out;
}

TBytes RandomTestBytes(std::mt19937& Rng, size_t Count) {
  TBytes Out(Count);
  // Each byte uses up one draw, so changing the count or order of calls changes all data drawn
  // later from the same generator.
  for (auto& B : Out) B = static_cast<uint8_t>(Rng());
  return Out;
}

const char* HashKindName(TKinletCryptoHashAlgorithm Kind) {
  switch (Kind) {
    case TKinletCryptoHashAlgorithm::haMD5: return "MD5";
    case TKinletCryptoHashAlgorithm::haSHA1: return "SHA1";
    case TKinletCryptoHashAlgorithm::haSHA224: return "SHA224";
    case TKinletCryptoHashAlgorithm::haSHA256: return "SHA256";
    case TKinletCryptoHashAlgorithm::haSHA384: return "SHA384";
    case TKinletCryptoHashAlgorithm::haSHA512: return "SHA512";
  }
  return "?";
}

}  // namespace Kinlet::Crypto::Testing
