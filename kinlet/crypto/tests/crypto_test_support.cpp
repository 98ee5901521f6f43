#include "kinlet/crypto/tests/crypto_test_support.h"

#include <gtest/gtest.h>
#include <openssl/hmac.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

namespace Kinlet::Crypto::Testing {

namespace {

std::string Trim(const std::string& S) {
  const auto b = S.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  const auto e = S.find_last_not_of(" \t\r\n");
  return S.substr(b, e - b + 1);
}

}  // namespace

const std::string& TVectorRecord::Get(const std::string& Key) const {
  auto it = Fields.find(Key);
  if (it == Fields.end()) throw std::runtime_error("vector record at line " + std::to_string(Line) + " has no " + Key);
  return it->second;
}

TBytes TVectorRecord::Hex(const std::string& Key) const {
  const std::string& v = Get(Key);
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') return TBytes(v.begin() + 1, v.end() - 1);
  return FromHex(v);
}

std::string VectorPath(const std::string& RelativePath) {
  return std::string(KINLET_CRYPTO_VECTORS_DIR) + "/" + RelativePath;
}

std::vector<TVectorRecord> ReadVectorFile(const std::string& RelativePath) {
  std::ifstream in(VectorPath(RelativePath));
  if (!in) throw std::runtime_error("cannot open vector file " + VectorPath(RelativePath));
  std::vector<TVectorRecord> records;
  TVectorRecord current;
  std::string section;
  std::map<std::string, std::string> params;
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    line = Trim(line);
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      const std::string inner = line.substr(1, line.find(']') - 1);
      const auto eq = inner.find('=');
      if (eq == std::string::npos)
        section = inner;
      else
        params[Trim(inner.substr(0, eq))] = Trim(inner.substr(eq + 1));
      continue;
    }
    const auto eq = line.find('=');
    const std::string key = Trim(eq == std::string::npos ? line : line.substr(0, eq));
    const std::string value = eq == std::string::npos ? "" : Trim(line.substr(eq + 1));
    if (current.Fields.count(key) != 0) {
      records.push_back(current);
      current = TVectorRecord();
    }
    if (current.Fields.empty()) {
      current.Section = section;
      current.Params = params;
      current.Line = lineNo;
    }
    current.Fields[key] = value;
  }
  if (!current.Fields.empty()) records.push_back(current);
  return records;
}

TBytes FromHex(const std::string& Text) {
  if (Text.size() % 2 != 0) throw std::runtime_error("odd hexadecimal text: " + Text);
  TBytes out(Text.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(std::stoul(Text.substr(2 * i, 2), nullptr, 16));
  return out;
}

std::string ToHex(const TBytes& Bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string s;
  for (uint8_t b : Bytes) {
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

TBytes Bytes(const std::string& Text) { return TBytes(Text.begin(), Text.end()); }

std::string FeatureSettingUnderTest() {
  const char* v = std::getenv("KINLET_CRYPTO_FEATURES");
  return v != nullptr ? v : "detected";
}

bool PortableRun() { return FeatureSettingUnderTest() == "none"; }

bool HostHasCpuFlags(const std::vector<std::string>& Flags) {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("flags", 0) != 0) continue;
    std::istringstream words(line.substr(line.find(':') + 1));
    std::set<std::string> present;
    for (std::string w; words >> w;) present.insert(w);
    for (const auto& f : Flags)
      if (present.count(f) == 0) return false;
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
  TBytes out(EVP_MAX_MD_SIZE);
  unsigned int len = 0;
  if (EVP_Digest(Data.data(), Data.size(), out.data(), &len, OpenSslDigest(Kind), nullptr) != 1)
    throw std::runtime_error("EVP_Digest failed");
  out.resize(len);
  return out;
}

TBytes OpenSslHmac(TKinletCryptoHashAlgorithm Kind, const TBytes& Key, const TBytes& Data) {
  TBytes out(EVP_MAX_MD_SIZE);
  unsigned int len = 0;
  static const uint8_t empty = 0;
  if (HMAC(OpenSslDigest(Kind), Key.empty() ? &empty : Key.data(), static_cast<int>(Key.size()),
           Data.empty() ? &empty : Data.data(), Data.size(), out.data(), &len) == nullptr)
    throw std::runtime_error("HMAC failed");
  out.resize(len);
  return out;
}

TBytes RandomTestBytes(std::mt19937& Rng, size_t Count) {
  TBytes out(Count);
  for (auto& b : out) b = static_cast<uint8_t>(Rng());
  return out;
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
