// Trust for the test PKI: its root as the extra CA file, or the pin of a
// leaf made by OpenSSL (the reference) from the PEM file, the SHA-256 of
// the certificate's DER.  Tests trust a server by the test root or by its
// pin, never by a switch that turns checking off.
#pragma once

#include <openssl/pem.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "kinlet/net/tls/tls_policy.h"
#include "tests/support/tls_test_server.h"

namespace Meterix::Testing {

// The DER of the first certificate in a PEM file; empty when unreadable.
inline std::vector<uint8_t> PemCertificateDer(const std::string& Path) {
  FILE* File = std::fopen(Path.c_str(), "r");
  if (!File) return {};
  X509* Certificate = PEM_read_X509(File, nullptr, nullptr, nullptr);
  std::fclose(File);
  if (!Certificate) return {};
  unsigned char* Der = nullptr;
  const int Length = i2d_X509(Certificate, &Der);
  std::vector<uint8_t> Result;
  if (Length > 0) Result.assign(Der, Der + Length);
  OPENSSL_free(Der);
  X509_free(Certificate);
  return Result;
}

inline std::vector<uint8_t> LeafPin(const std::string& Leaf) {
  const std::vector<uint8_t> Der = PemCertificateDer(TestPkiFile(Leaf + ".pem"));
  std::vector<uint8_t> Digest(SHA256_DIGEST_LENGTH);
  SHA256(Der.data(), Der.size(), Digest.data());
  return Der.empty() ? std::vector<uint8_t>() : Digest;
}

// How a user trusts a private authority: its root in the extra CA file.
inline std::shared_ptr<const Kinlet::TKinletTlsPolicy> TestRootPolicy() {
  auto Policy = std::make_shared<Kinlet::TKinletTlsPolicy>();
  Policy->ExtraCaFile = TestPkiFile("root.pem");
  return Policy;
}

inline std::shared_ptr<const Kinlet::TKinletTlsPolicy> PinnedPolicy(const std::string& Leaf) {
  auto Policy = std::make_shared<Kinlet::TKinletTlsPolicy>();
  Policy->PinnedLeaves.push_back(LeafPin(Leaf));
  return Policy;
}

}  // namespace Meterix::Testing
