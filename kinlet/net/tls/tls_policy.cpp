/*
 * Turns settings and pin text into checked values, matches leaf certificates against the pins and
 * publishes one process-wide policy. Install swaps the shared pointer and Current loads it, so a
 * caller keeps the snapshot it loaded even after a later Install.
 */
#include "kinlet/net/tls/tls_policy.h"

#include <atomic>

#include "kinlet/crypto/crypto.h"

namespace Kinlet {

namespace {

// Reach the pointer only through std::atomic_load and std::atomic_store; a plain read would race
// with Install.
std::shared_ptr<const TKinletTlsPolicy>& Slot() {
  static std::shared_ptr<const TKinletTlsPolicy> Policy = std::make_shared<const TKinletTlsPolicy>();
  return Policy;
}

int HexValue(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

}  // namespace

bool TKinletTlsPolicy::ParsePin(const std::string& Hex, TBytes& Pin) {
  if (Hex.size() != 64) return false;
  TBytes Result(32);
  for (size_t I = 0; I < 32; ++I) {
    // For "3F", High is 3 and Low is 15, giving 63.
    const int High = HexValue(Hex[2 * I]), Low = HexValue(Hex[2 * I + 1]);
    if (High < 0 || Low < 0) return false;
    Result[I] = static_cast<uint8_t>(High * 16 + Low);
  }
  // Written only after every digit has passed, so a failed parse leaves Pin unchanged.
  Pin = Result;
  return true;
}

bool TKinletTlsPolicy::IsPinned(const TBytes& LeafDer) const {
  if (PinnedLeaves.empty()) return false;
  const TBytes Digest = Crypto::HashBytes(Crypto::TKinletCryptoHashAlgorithm::haSHA256, LeafDer);
  for (const TBytes& Pin : PinnedLeaves)
    if (SameTlsBytes(Pin, Digest)) return true;
  return false;
}

TKinletTlsVersion TKinletTlsPolicy::MinVersionFromSetting(int32_t Value) {
  switch (Value) {
    case 10: return TKinletTlsVersion::tvTls10;
    case 11: return TKinletTlsVersion::tvTls11;
    case 13: return TKinletTlsVersion::tvTls13;
    default: return TKinletTlsVersion::tvTls12;
  }
}

std::shared_ptr<const TKinletTlsPolicy> TKinletTlsPolicy::Current() { return std::atomic_load(&Slot()); }

void TKinletTlsPolicy::Install(std::shared_ptr<const TKinletTlsPolicy> Policy) {
  // Null restores the defaults, so readers never get a null policy.
  if (!Policy) Policy = std::make_shared<const TKinletTlsPolicy>();
  std::atomic_store(&Slot(), std::move(Policy));
}

}  // namespace Kinlet
