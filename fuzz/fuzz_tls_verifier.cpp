// Fuzz target: the certificate check and the PEM reader of the trust store,
// against a fixed store (the corpus's test root, written once to a file)
// and a fixed clock.  The first byte picks the form of the rest: PEM text,
// whose certificates then go to the check as a chain, or a chain of DER
// certificates each behind a two-byte length, as a server sends them.  Any
// outcome is fine but a crash, a sanitizer report or an exception escaping
// the check: it must answer every input with true or a refusal.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "kinlet/net/socket/base64.h"
#include "kinlet/net/tls/tls_certificate_verifier.h"
#include "kinlet/net/tls/tls_trust_store.h"

using namespace Kinlet;

namespace {

std::shared_ptr<const TKinletTlsPolicy> FixedPolicy;

std::string PemOf(const std::string& Der) {
  const std::string Base64 = Base64Encode(Der);
  std::string Pem = "-----BEGIN CERTIFICATE-----\n";
  for (size_t At = 0; At < Base64.size(); At += 64) Pem += Base64.substr(At, 64) + "\n";
  return Pem + "-----END CERTIFICATE-----\n";
}

const char* const ServerNames[] = {"localhost", "127.0.0.1", "::1", "www.a.test", "010.0.0.1", "a.com"};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::ifstream In(FUZZ_TRUST_ROOT, std::ios::binary);
  const std::string Der((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  if (Der.empty()) std::abort();
  char Path[] = "/tmp/fuzz_tls_verifier_store.XXXXXX";
  const int Descriptor = mkstemp(Path);
  if (Descriptor < 0) std::abort();
  const std::string Pem = PemOf(Der);
  if (write(Descriptor, Pem.data(), Pem.size()) != static_cast<ssize_t>(Pem.size())) std::abort();
  close(Descriptor);
  auto Policy = std::make_shared<TKinletTlsPolicy>();
  Policy->StorePath = Path;
  FixedPolicy = Policy;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 2) return 0;
  const uint8_t Mode = Data[0];
  const std::string ServerName = ServerNames[Data[1] % (sizeof ServerNames / sizeof ServerNames[0])];
  std::vector<TBytes> Chain;
  if ((Mode & 1) == 0) {
    std::string Error;
    ReadPemCertificates(std::string(Data + 2, Data + Size), Chain, Error);
  } else {
    for (size_t At = 2; At + 2 <= Size && Chain.size() < 12;) {
      const size_t Length = (static_cast<size_t>(Data[At]) << 8) | Data[At + 1];
      At += 2;
      if (Length > Size - At) break;
      Chain.emplace_back(Data + At, Data + At + Length);
      At += Length;
    }
  }
  // 2030-01-01, inside the corpus PKI's validity.
  const TKinletTlsCertificateVerifier Verifier(FixedPolicy, ServerName, [] { return int64_t{1893456000}; });
  std::string Text;
  uint8_t Alert = 0;
  const bool Accepted = Verifier.Check(Chain, Text, Alert,
                                       (Mode & 2) ? TKinletTlsLeafKeyUsage::luKeyEncipherment
                                                  : TKinletTlsLeafKeyUsage::luDigitalSignature);
  // A refusal always says why and names an alert.
  if (!Accepted && (Text.empty() || Alert == 0)) std::abort();
  return 0;
}
