// Fuzz target: the certificate verifier and the PEM reader of the trust
// store, on a fixed store and a fixed clock.
//
// The first byte chooses:
//   bit 0 clear  the rest is PEM text for ReadPemCertificates.  What it
//                reads must read back the same from a PEM text written
//                from it;
//   bit 0 set    the rest is a chain the server sent, leaf first, each
//                certificate a 16-bit length and its bytes.  Bits 1-2 pick
//                the server name, bit 3 pins the chain's leaf, bit 4 asks
//                for keyEncipherment instead of digitalSignature.
// The store is one file written at start-up holding the fuzz server's
// self-signed certificate (and the system store is not read), so a run
// depends on its input alone.  A refusal must carry a text and an alert.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "fuzz_tls_server_identity.h"
#include "kinlet/crypto/crypto.h"
#include "kinlet/net/base64.h"
#include "kinlet/net/kinlet_tls_certificate_verifier.h"
#include "kinlet/net/kinlet_tls_policy.h"
#include "kinlet/net/kinlet_tls_trust_store.h"

using namespace Kinlet;

namespace {

std::string PemOf(const std::vector<TBytes>& Certificates) {
  std::string Text;
  for (const TBytes& Der : Certificates) {
    const std::string Body = Base64Encode(Der.data(), Der.size());
    Text += "-----BEGIN CERTIFICATE-----\n";
    for (size_t At = 0; At < Body.size(); At += 64) Text += Body.substr(At, 64) + "\n";
    Text += "-----END CERTIFICATE-----\n";
  }
  return Text;
}

// The fixed store: a file of our own, written once.
const std::string& StorePath() {
  static const std::string Path = [] {
    char Name[] = "/tmp/fuzz-tls-store-XXXXXX";
    const int Fd = mkstemp(Name);
    if (Fd < 0) std::abort();
    const TBytes Der(std::begin(FuzzTlsServerIdentity::CertificateDer), std::end(FuzzTlsServerIdentity::CertificateDer));
    const std::string Text = PemOf({Der});
    if (write(Fd, Text.data(), Text.size()) != static_cast<ssize_t>(Text.size())) std::abort();
    close(Fd);
    static std::string Kept = Name;
    std::atexit([] { unlink(Kept.c_str()); });
    return Kept;
  }();
  return Path;
}

int64_t FixedClock() { return 1893456000; }  // 2030-01-01 00:00:00 UTC

void Pem(const uint8_t* Data, size_t Size) {
  std::vector<TBytes> Certificates;
  std::string Error;
  if (!ReadPemCertificates(std::string(reinterpret_cast<const char*>(Data), Size), Certificates, Error)) {
    if (Error.empty()) std::abort();
    return;
  }
  std::vector<TBytes> Again;
  if (!ReadPemCertificates(PemOf(Certificates), Again, Error) || Again != Certificates) std::abort();
}

void Chain(uint8_t Choice, const uint8_t* Data, size_t Size) {
  static const char* const Names[] = {"fuzz.example", "localhost", "127.0.0.1", "::1"};
  std::vector<TBytes> Certificates;
  size_t At = 0;
  while (At + 2 <= Size && Certificates.size() < 16) {
    size_t Length = static_cast<size_t>(Data[At]) << 8 | Data[At + 1];
    At += 2;
    if (Length > Size - At) Length = Size - At;
    Certificates.emplace_back(Data + At, Data + At + Length);
    At += Length;
  }
  auto Policy = std::make_shared<TKinletTlsPolicy>();
  Policy->StorePath = StorePath();
  if ((Choice & 8) != 0 && !Certificates.empty())
    Policy->PinnedLeaves.push_back(Crypto::HashBytes(Crypto::TKinletCryptoHashAlgorithm::haSHA256, Certificates[0]));
  const TKinletTlsCertificateVerifier Verifier(Policy, Names[(Choice >> 1) & 3], &FixedClock);
  std::string Text;
  uint8_t Alert = 0;
  const TKinletTlsLeafKeyUsage Usage = (Choice & 16) != 0 ? TKinletTlsLeafKeyUsage::luKeyEncipherment
                                                          : TKinletTlsLeafKeyUsage::luDigitalSignature;
  if (!Verifier.Check(Certificates, Text, Alert, Usage) && (Text.empty() || Alert == 0)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 1) return 0;
  if ((Data[0] & 1) == 0)
    Pem(Data + 1, Size - 1);
  else
    Chain(Data[0], Data + 1, Size - 1);
  return 0;
}
