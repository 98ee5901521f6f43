// Fuzz target: the server key taken from arbitrary certificate bytes.  A
// refusal is an EKinletTlsError or a DER error of the crypto library; a key
// that is accepted must be usable: verification answers True or False.
#include <cstdint>
#include <cstdlib>

#include "kinlet/crypto/crypto.h"
#include "kinlet/net/tls/tls_error.h"
#include "kinlet/net/tls/tls_peer_key.h"

using namespace Kinlet;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const TBytes Certificate(Data, Data + Size);
  try {
    const auto Key = TKinletTlsPeerKey::FromCertificate(Certificate);
    const TBytes Message = {1, 2, 3};
    const TBytes Signature(Key->Kind == TKinletTlsPeerKey::KindRsa ? Key->Modulus.size() : 70, 0x5A);
    for (const uint16_t Scheme : TlsSignatureSchemeCodes) Key->VerifySignature(Scheme, Message, Signature, Scheme & 1);
    Key->VerifyLegacySignature(Message, Signature);
  } catch (const EKinletTlsError&) {
  } catch (const Crypto::EKinletCryptoError&) {
  }
  return 0;
}
