// Fuzz target: record protection under fixed keys in all five formats
// (TLS 1.3 AEAD, TLS 1.2 AES-GCM, TLS 1.2 ChaCha20-Poly1305, CBC with HMAC
// in the TLS 1.0 and the TLS 1.2 form).  The first byte picks the format
// and what to do: open the rest as a received record (any outcome but an
// EKinletTlsError is a fault), or seal the rest and open it again, which
// must give back the same type and bytes.
#include <cstdint>
#include <algorithm>
#include <cstdlib>

#include "kinlet/net/tls/tls_error.h"
#include "kinlet/net/tls/tls_record_protection.h"

using namespace Kinlet;

namespace {

struct TFormat {
  uint16_t Suite;
  TKinletTlsVersion Version;
};

const TFormat Formats[] = {{0x1301, TKinletTlsVersion::tvTls13}, {0xC02F, TKinletTlsVersion::tvTls12},
                           {0xCCA8, TKinletTlsVersion::tvTls12}, {0x000A, TKinletTlsVersion::tvTls10},
                           {0xC028, TKinletTlsVersion::tvTls12}};

std::unique_ptr<TKinletTlsRecordProtection> Make(const TFormat& F) {
  TKinletTlsCipherSuiteInfo Info;
  LookupCipherSuite(F.Suite, F.Version, Info);
  return std::make_unique<TKinletTlsRecordProtection>(F.Version, Info, TBytes(static_cast<size_t>(Info.KeyLength), 0x11),
                                                      TBytes(static_cast<size_t>(Info.FixedIvLength), 0x22),
                                                      TBytes(static_cast<size_t>(Info.MacLength), 0x33));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 4) return 0;
  const TFormat& Format = Formats[Data[0] % 5];
  const bool RoundTrip = (Data[0] & 0x80) != 0;
  auto Reader = Make(Format);
  uint8_t Type = 0;
  TBytes Plain;
  if (RoundTrip) {
    const uint8_t ContentType = static_cast<uint8_t>(21 + Data[1] % 3);
    const TBytes Content(Data + 2, Data + std::min<size_t>(Size, 2 + 16384));
    auto Writer = Make(Format);
    const TBytes Record = Writer->Protect(ContentType, Content);
    Reader->Unprotect(Record[0], static_cast<uint16_t>((Record[1] << 8) | Record[2]),
                      TBytes(Record.begin() + 5, Record.end()), Type, Plain);
    if (Type != ContentType || Plain != Content) std::abort();
    return 0;
  }
  try {
    Reader->Unprotect(Data[1], static_cast<uint16_t>((Data[2] << 8) | Data[3]), TBytes(Data + 4, Data + Size), Type, Plain);
  } catch (const EKinletTlsError&) {
    if (!Plain.empty()) std::abort();
  }
  return 0;
}
