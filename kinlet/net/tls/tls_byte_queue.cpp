#include "kinlet/net/tls/tls_byte_queue.h"

#include <climits>
#include <cstring>

#include "kinlet/crypto/secure_wipe.h"
#include "kinlet/net/tls/tls_error.h"

namespace Kinlet {

TKinletTlsByteQueue::~TKinletTlsByteQueue() { Clear(); }

void TKinletTlsByteQueue::EnsureSpace(int64_t N) {
  if (N < 0) throw EKinletTlsError("Negative TLS buffer growth", TlsAlert::InternalError);
  if (Count() + N > INT32_MAX) throw EKinletTlsError("TLS buffer size overflow", TlsAlert::InternalError);
  const int64_t Capacity = static_cast<int64_t>(FData.size());
  if (Capacity - FTail >= N) return;
  if (FHead > 0) {
    const int32_t Queued = Count();
    std::memmove(FData.data(), FData.data() + FHead, static_cast<size_t>(Queued));
    // The old tail copies behind the new end still hold queued bytes.
    Crypto::SecureWipe(FData.data() + Queued, static_cast<size_t>(FTail - Queued));
    FHead = 0;
    FTail = Queued;
    if (Capacity - FTail >= N) return;
  }
  const int64_t Needed = FTail + N;
  int64_t NewCapacity = Capacity < 256 ? 256 : Capacity;
  while (NewCapacity < Needed) {
    if (NewCapacity > 1073741823) {
      NewCapacity = Needed;
      break;
    }
    NewCapacity *= 2;
  }
  ReallocateTlsBuffer(FData, static_cast<size_t>(FTail), static_cast<size_t>(NewCapacity));
}

void TKinletTlsByteQueue::Append(const TBytes& Bytes, int32_t Offset, int32_t Count) {
  if (!TlsRangeInside(static_cast<int64_t>(Bytes.size()), Offset, Count))
    throw EKinletTlsError("TLS input range is out of bounds", TlsAlert::InternalError);
  if (Count == 0) return;
  EnsureSpace(Count);
  std::memcpy(FData.data() + FTail, Bytes.data() + Offset, static_cast<size_t>(Count));
  FTail += Count;
}

int32_t TKinletTlsByteQueue::Read(TBytes& Dest, int32_t Offset, int32_t Count) {
  if (!TlsRangeInside(static_cast<int64_t>(Dest.size()), Offset, Count))
    throw EKinletTlsError("TLS output range is out of bounds", TlsAlert::InternalError);
  const int32_t Taken = Count < this->Count() ? Count : this->Count();
  if (Taken > 0) std::memcpy(Dest.data() + Offset, FData.data() + FHead, static_cast<size_t>(Taken));
  Discard(Taken);
  return Taken;
}

TBytes TKinletTlsByteQueue::Peek(int32_t Offset, int32_t Count) const {
  if (Offset < 0 || Count < 0 || Offset > this->Count() || Count > this->Count() - Offset)
    throw EKinletTlsError("TLS buffer range is out of bounds", TlsAlert::InternalError);
  const auto Start = FData.begin() + FHead + Offset;
  return TBytes(Start, Start + Count);
}

uint8_t TKinletTlsByteQueue::PeekByte(int32_t Offset) const {
  if (Offset < 0 || Offset >= Count())
    throw EKinletTlsError("TLS buffer offset is out of bounds", TlsAlert::InternalError);
  return FData[static_cast<size_t>(FHead + Offset)];
}

void TKinletTlsByteQueue::Discard(int32_t N) {
  if (N < 0 || N > Count()) throw EKinletTlsError("TLS discard range is out of bounds", TlsAlert::InternalError);
  if (N == 0) return;
  Crypto::SecureWipe(FData.data() + FHead, static_cast<size_t>(N));
  FHead += N;
  if (FHead == FTail) FHead = FTail = 0;
}

void TKinletTlsByteQueue::Clear() {
  Crypto::SecureRelease(FData);
  FHead = FTail = 0;
}

}  // namespace Kinlet
