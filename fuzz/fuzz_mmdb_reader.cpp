// Fuzz target: an IP database file opened, verified and looked up.
// Findings: a crash or sanitizer report, an exception other than the
// reader's own, or a lookup that fails on a file Verify passed.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "services/mmdb_reader.h"

using namespace Meterix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static const char* Addresses[] = {"1.2.3.4", "0.0.0.0", "255.255.255.255", "81.2.69.160",
                                    "::",      "2001:db8::1", "2002:102:304::", "ffff::1"};
  static constexpr std::string_view Path[] = {"country", "iso_code"};
  std::unique_ptr<TMMDBReader> Reader;
  try {
    Reader = std::make_unique<TMMDBReader>(std::span<const uint8_t>(Data, Size));
  } catch (const EMMDBError&) {
    return 0;
  }
  bool Verified = true;
  try {
    Reader->Verify();
  } catch (const EMMDBError&) {
    Verified = false;
  }
  for (const char* A : Addresses) {
    if (Reader->IpVersion() == 4 && std::string_view(A).find(':') != std::string_view::npos) continue;
    try {
      std::unique_ptr<TJsonNode> Value;
      std::string Code;
      Reader->Lookup(A, Value);
      Reader->LookupString(A, Path, Code);
    } catch (const EMMDBError&) {
      if (Verified) abort();
    }
  }
  return 0;
}
