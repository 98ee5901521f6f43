// The decoder's private copy of its DER input: the bytes and a position.
//
// A document copies its input once, so the caller may free or reuse its
// own buffer at once, and every node locates its element by offset into
// this copy.  Certificates are not secret, but the library treats every
// buffer it held as possibly sensitive: the copy is wiped when it goes.
#pragma once

#include <cstdint>

#include "kinlet/crypto/crypto_types.h"

namespace Kinlet::Crypto {

class TKinletCryptoAsn1Stream {
 public:
  explicit TKinletCryptoAsn1Stream(TBytes Data) : FData(std::move(Data)) {}
  ~TKinletCryptoAsn1Stream();
  TKinletCryptoAsn1Stream(const TKinletCryptoAsn1Stream&) = delete;
  TKinletCryptoAsn1Stream& operator=(const TKinletCryptoAsn1Stream&) = delete;

  int64_t Size() const { return static_cast<int64_t>(FData.size()); }
  const uint8_t* Data() const { return FData.data(); }
  // Copies Count bytes from Position; a range outside the stream raises
  // seInvalidDataFormat.
  void Read(int64_t At, uint8_t* Buffer, int64_t Count) const;
  uint8_t ReadByte(int64_t At) const;

  int64_t Position = 0;

 private:
  TBytes FData;
};

}  // namespace Kinlet::Crypto
