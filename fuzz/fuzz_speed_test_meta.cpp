// Fuzz target: the speed-test service's meta answer.  Findings: a member
// longer than 255 bytes or not valid UTF-8, a lookup taken as found
// without both the client's address and the airport code, or a crash.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "services/speed_test_meta.h"

using namespace Meterix;

namespace {

bool ValidUtf8(const std::string& S) {
  for (size_t I = 0; I < S.size();) {
    const unsigned char C = static_cast<unsigned char>(S[I]);
    size_t Len = 1;
    uint32_t Code = C;
    if (C >= 0x80) {
      if ((C & 0xE0) == 0xC0) Len = 2, Code = C & 0x1F;
      else if ((C & 0xF0) == 0xE0) Len = 3, Code = C & 0x0F;
      else if ((C & 0xF8) == 0xF0) Len = 4, Code = C & 0x07;
      else return false;
      if (I + Len > S.size()) return false;
      for (size_t K = 1; K < Len; ++K) {
        const unsigned char D = static_cast<unsigned char>(S[I + K]);
        if ((D & 0xC0) != 0x80) return false;
        Code = Code << 6 | (D & 0x3F);
      }
      const uint32_t Least[] = {0, 0, 0x80, 0x800, 0x10000};
      if (Code < Least[Len] || Code > 0x10FFFF || (Code >= 0xD800 && Code <= 0xDFFF)) return false;
    }
    I += Len;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string Body(reinterpret_cast<const char*>(Data), Size);
  TSpeedTestInfo Info;
  const bool Located = ReadSpeedTestMeta(Body, Info);
  for (const std::string* M : {&Info.ClientIp, &Info.IspName, &Info.Iata, &Info.City, &Info.CountryCode})
    if (M->size() > 255 || !ValidUtf8(*M)) abort();
  if (Located != (!Info.ClientIp.empty() && !Info.Iata.empty())) abort();
  return 0;
}
