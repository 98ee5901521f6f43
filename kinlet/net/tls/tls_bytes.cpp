#include "kinlet/net/tls/tls_bytes.h"

#include <climits>
#include <cstring>

#include "kinlet/crypto/byte_routines.h"
#include "kinlet/crypto/secure_wipe.h"
#include "kinlet/net/tls/tls_error.h"

namespace Kinlet {

void WipeTlsBytes(TBytes& Bytes) { Crypto::SecureRelease(Bytes); }

bool SameTlsBytes(const TBytes& A, const TBytes& B) {
  if (A.size() != B.size()) return false;
  return Crypto::ConstantTimeDiff(A.data(), B.data(), A.size()) == 0;
}

TBytes CopyTlsBytes(const TBytes& Source) { return TBytes(Source.begin(), Source.end()); }

TBytes CopyTlsByteRange(const TBytes& Source, int32_t Offset, int32_t Count) {
  if (!TlsRangeInside(static_cast<int64_t>(Source.size()), Offset, Count))
    throw EKinletTlsError("TLS byte range is out of bounds", TlsAlert::InternalError);
  return TBytes(Source.begin() + Offset, Source.begin() + Offset + Count);
}

TBytes ConcatTlsBytes(const TBytes& A, const TBytes& B) {
  if (A.size() + B.size() > static_cast<size_t>(INT32_MAX))
    throw EKinletTlsError("TLS byte string size overflow", TlsAlert::InternalError);
  // One allocation of the final size: nothing is ever reallocated.
  TBytes Result(A.size() + B.size());
  if (!A.empty()) std::memcpy(Result.data(), A.data(), A.size());
  if (!B.empty()) std::memcpy(Result.data() + A.size(), B.data(), B.size());
  return Result;
}

TBytes StripTlsZeros(const TBytes& Bytes) {
  size_t First = 0;
  while (First < Bytes.size() && Bytes[First] == 0) ++First;
  return TBytes(Bytes.begin() + static_cast<std::ptrdiff_t>(First), Bytes.end());
}

bool IsLessTlsNumber(const TBytes& A, const TBytes& B) {
  const TBytes X = StripTlsZeros(A), Y = StripTlsZeros(B);
  if (X.size() != Y.size()) return X.size() < Y.size();
  for (size_t I = 0; I < X.size(); ++I)
    if (X[I] != Y[I]) return X[I] < Y[I];
  return false;
}

bool IsZeroTlsBytes(const TBytes& Bytes) {
  uint8_t Any = 0;
  for (uint8_t B : Bytes) Any |= B;
  return Any == 0;
}

void ReallocateTlsBuffer(TBytes& Buffer, size_t Used, size_t NewCapacity) {
  TBytes Fresh(NewCapacity);
  if (Used > 0) std::memcpy(Fresh.data(), Buffer.data(), Used);
  Crypto::SecureRelease(Buffer);
  Buffer.swap(Fresh);
}

}  // namespace Kinlet
