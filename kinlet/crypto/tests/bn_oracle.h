// OpenSSL's BN as the reference for the public-key tests: conversions from
// and to unsigned big-endian bytes, and the vector files' hash names.
#pragma once

#include <openssl/bn.h>
#include <openssl/err.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "kinlet/crypto/crypto_types.h"
#include "kinlet/crypto/hash_algorithm_kind.h"

namespace Kinlet::Crypto::Testing {

struct TBnFree {
  // Clears the digits before freeing, as the numbers may hold private key values.
  void operator()(BIGNUM* P) const { BN_clear_free(P); }
};
using TBn = std::unique_ptr<BIGNUM, TBnFree>;
struct TBnCtxFree {
  void operator()(BN_CTX* P) const { BN_CTX_free(P); }
};
using TBnCtx = std::unique_ptr<BN_CTX, TBnCtxFree>;

// The caller owns the result. Leading zero bytes do not change the value, and empty input gives
// zero.
inline TBn BnFromBytes(const TBytes& Bytes) {
  return TBn(BN_bin2bn(Bytes.data(), static_cast<int>(Bytes.size()), nullptr));
}

// Right-aligned in Length bytes.
inline TBytes BnToBytes(const BIGNUM* X, size_t Length) {
  // BN drops leading zeros, so they are put back here: 0x0102 in four bytes is 00 00 01 02. A
  // number longer than Length makes BN_bn2binpad return -1, which becomes an exception instead of
  // a cut-off value.
  TBytes Out(Length);
  if (BN_bn2binpad(X, Out.data(), static_cast<int>(Length)) != static_cast<int>(Length))
    throw std::runtime_error("value does not fit");
  return Out;
}

// Base^Exponent mod Modulus in length(Modulus) bytes, by BN_mod_exp.
inline TBytes BnModExp(const TBytes& Base, const TBytes& Exponent, const TBytes& Modulus) {
  // Scratch space that BN_mod_exp needs; it is freed on the throwing path too.
  TBnCtx Ctx(BN_CTX_new());
  const TBn B = BnFromBytes(Base), E = BnFromBytes(Exponent), M = BnFromBytes(Modulus);
  TBn R(BN_new());
  if (BN_mod_exp(R.get(), B.get(), E.get(), M.get(), Ctx.get()) != 1) throw std::runtime_error("BN_mod_exp failed");
  // The result is smaller than the modulus, so it fits in this length.
  return BnToBytes(R.get(), Modulus.size());
}

// Names must match exactly, case included. An unknown one throws, so a vector is not run with the
// wrong hash.
inline TKinletCryptoHashAlgorithm HashFromName(const std::string& Name) {
  if (Name == "SHA1" || Name == "SHA-1") return TKinletCryptoHashAlgorithm::haSHA1;
  if (Name == "SHA224") return TKinletCryptoHashAlgorithm::haSHA224;
  if (Name == "SHA256") return TKinletCryptoHashAlgorithm::haSHA256;
  if (Name == "SHA384") return TKinletCryptoHashAlgorithm::haSHA384;
  if (Name == "SHA512") return TKinletCryptoHashAlgorithm::haSHA512;
  if (Name == "MD5") return TKinletCryptoHashAlgorithm::haMD5;
  throw std::runtime_error("unknown hash name " + Name);
}

}  // namespace Kinlet::Crypto::Testing
