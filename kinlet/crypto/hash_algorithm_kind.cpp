/*
 * Maps an enum value to a static class record, and creates an engine through that record's Create
 * pointer.
 */
#include "kinlet/crypto/hash_algorithm_kind.h"

#include "kinlet/crypto/crypto_error.h"
#include "kinlet/crypto/md_hash.h"
#include "kinlet/crypto/sha512_hash.h"

namespace Kinlet::Crypto {

THashAlgorithmClass HashAlgorithmClass(TKinletCryptoHashAlgorithm Kind) {
  switch (Kind) {
    case TKinletCryptoHashAlgorithm::haMD5: return &THash_MD5::Class;
    case TKinletCryptoHashAlgorithm::haSHA1: return &THash_SHA1::Class;
    case TKinletCryptoHashAlgorithm::haSHA224: return &THash_SHA2_224::Class;
    case TKinletCryptoHashAlgorithm::haSHA256: return &THash_SHA2_256::Class;
    case TKinletCryptoHashAlgorithm::haSHA384: return &THash_SHA2_384::Class;
    case TKinletCryptoHashAlgorithm::haSHA512: return &THash_SHA2_512::Class;
  }
  // Reached only by a value cast from outside the enum. Throwing here means callers never receive
  // a null class, so CreateHashAlgorithm can dereference the result unchecked.
  throw EKinletCryptoError::Create("Unsupported hash algorithm");
}

std::unique_ptr<THashAlgorithm> CreateHashAlgorithm(TKinletCryptoHashAlgorithm Kind) {
  return HashAlgorithmClass(Kind)->Create();
}

}  // namespace Kinlet::Crypto
