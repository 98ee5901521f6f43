// Helpers of the crypto tests: the published vector files, hexadecimal
// text, the processor's own flags as the kernel reports them, and the
// OpenSSL digest for each of our algorithms (the reference oracle).
#pragma once

#include <openssl/evp.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "kinlet/crypto/crypto_types.h"
#include "kinlet/crypto/hash_algorithm_kind.h"

namespace Kinlet::Crypto::Testing {

// One entry of a vector file: the "Key = Value" lines from one occurrence
// of its first key to the next.
struct TVectorRecord {
  std::map<std::string, std::string> Fields;
  std::string Section;                        // the last "[NAME]" header before it
  std::map<std::string, std::string> Params;  // the "[Name = value]" headers in force
  bool Flag(const std::string& Word) const { return Fields.count(Word) != 0; }  // a bare line such as FAIL
  int Line = 0;

  bool Has(const std::string& Key) const { return Fields.count(Key) != 0; }
  const std::string& Get(const std::string& Key) const;
  TBytes Hex(const std::string& Key) const;  // hexadecimal, or a quoted literal text
};

std::string VectorPath(const std::string& RelativePath);
std::vector<TVectorRecord> ReadVectorFile(const std::string& RelativePath);

TBytes FromHex(const std::string& Text);
std::string ToHex(const TBytes& Bytes);
TBytes Bytes(const std::string& Text);

// "none" or "detected", as the test was registered.
std::string FeatureSettingUnderTest();
bool PortableRun();
// True when /proc/cpuinfo lists every flag.
bool HostHasCpuFlags(const std::vector<std::string>& Flags);

const EVP_MD* OpenSslDigest(TKinletCryptoHashAlgorithm Kind);
TBytes OpenSslHash(TKinletCryptoHashAlgorithm Kind, const TBytes& Data);
TBytes OpenSslHmac(TKinletCryptoHashAlgorithm Kind, const TBytes& Key, const TBytes& Data);

TBytes RandomTestBytes(std::mt19937& Rng, size_t Count);

inline constexpr TKinletCryptoHashAlgorithm AllHashKinds[] = {
    TKinletCryptoHashAlgorithm::haMD5,    TKinletCryptoHashAlgorithm::haSHA1,
    TKinletCryptoHashAlgorithm::haSHA224, TKinletCryptoHashAlgorithm::haSHA256,
    TKinletCryptoHashAlgorithm::haSHA384, TKinletCryptoHashAlgorithm::haSHA512};
const char* HashKindName(TKinletCryptoHashAlgorithm Kind);

}  // namespace Kinlet::Crypto::Testing
