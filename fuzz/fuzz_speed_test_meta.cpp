// Fuzz target: the speed-test service's meta answer.  Findings: a member
// longer than 255 bytes or not valid UTF-8, a lookup taken as found
// without both the client's address and the airport code, or a crash.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/formats/json_xml_common.h"
#include "services/speed_test_meta.h"

using namespace Meterix;

namespace {

bool ValidUtf8(const std::string& S) { return ValidUtf8Prefix(S) == S.size(); }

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
