// Every key-derivation function of the TLS client: the TLS 1.3
// HKDF-Expand-Label, Derive-Secret and Finished value, the TLS 1.2 PRF
// (P_hash) and the TLS 1.0/1.1 PRF (P_MD5 XOR P_SHA-1), with the version
// switches the 1.0-1.2 handshake uses.  Hashes, HMAC and HKDF come from the
// crypto facade; this file fixes labels, argument checks and wiping.  All
// failures raise EKinletTlsError with alert 80.
#pragma once

#include <cstdint>
#include <string>

#include "kinlet/crypto/crypto.h"
#include "kinlet/net/tls/tls_bytes.h"
#include "kinlet/net/tls/tls_transcript.h"
#include "kinlet/net/tls/tls_version.h"

namespace Kinlet {

using Crypto::TKinletCryptoHashAlgorithm;

int32_t HashLength(TKinletCryptoHashAlgorithm HashAlg);
TBytes LabelBytes(const std::string& Text);
TBytes HkdfExpandLabel(TKinletCryptoHashAlgorithm HashAlg, const TBytes& Secret, const std::string& Label,
                       const TBytes& Context, int32_t Length);
TBytes DeriveSecret(TKinletCryptoHashAlgorithm HashAlg, const TBytes& Secret, const std::string& Label,
                    const TBytes& TranscriptHash);
TBytes ComputeFinished13(TKinletCryptoHashAlgorithm HashAlg, const TBytes& TrafficSecret,
                         const TBytes& TranscriptHash);
TBytes TlsPHash(TKinletCryptoHashAlgorithm HashAlg, const TBytes& Secret, const std::string& Label,
                const TBytes& Seed, int32_t Length);
TBytes Tls10Prf(const TBytes& Secret, const std::string& Label, const TBytes& Seed, int32_t Length);
TBytes LegacyPrf(TKinletTlsVersion Version, TKinletCryptoHashAlgorithm HashAlg, const TBytes& Secret,
                 const std::string& Label, const TBytes& Seed, int32_t Length);
TBytes LegacyTranscriptHash(TKinletTlsVersion Version, TKinletCryptoHashAlgorithm HashAlg,
                            const TKinletTlsTranscript& Transcript);

}  // namespace Kinlet
