/*
 * Reads bytes by absolute offset with a range check before each access, and neither uses nor moves
 * Position.
 */
#include "kinlet/crypto/asn1_stream.h"

#include <cstring>

#include "kinlet/crypto/crypto_error.h"
#include "kinlet/crypto/secure_wipe.h"

namespace Kinlet::Crypto {

TKinletCryptoAsn1Stream::~TKinletCryptoAsn1Stream() { SecureWipe(FData); }

void TKinletCryptoAsn1Stream::Read(int64_t At, uint8_t* Buffer, int64_t Count) const {
  // Comparing Count with Size() - At, once At is known to be in range, avoids the overflow that At
  // + Count could bring.
  if (At < 0 || Count < 0 || At > Size() || Size() - At < Count)
    throw EKinletCryptoError::CreateCode(TKinletCryptoErrorCode::seInvalidDataFormat);
  if (Count > 0) std::memcpy(Buffer, FData.data() + At, static_cast<size_t>(Count));
}

uint8_t TKinletCryptoAsn1Stream::ReadByte(int64_t At) const {
  if (At < 0 || At >= Size()) throw EKinletCryptoError::CreateCode(TKinletCryptoErrorCode::seInvalidDataFormat);
  return FData[static_cast<size_t>(At)];
}

}  // namespace Kinlet::Crypto
