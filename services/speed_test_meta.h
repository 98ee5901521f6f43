// The speed-test service's meta answer: where the service placed this
// client (its address, provider, the data centre's airport code, city and
// country).  Outside text, so its own file, free of the rest of the test
// (the fuzz target links only this and the JSON reader).
#pragma once

#include <string>

namespace Meterix {

struct TSpeedTestInfo {
  std::string Iata;
  std::string City;
  std::string CountryCode;
  std::string ClientIp;
  std::string IspName;
  std::string ErrorText;
  // City when known, else the airport code.
  std::string Location() const { return City.empty() ? Iata : City; }
};

// Reads the answer's members into Info (every text member cut by
// CutMetaText; a member that is missing or not a string stays empty).
// True when it names both the client's address and the airport code.
bool ReadSpeedTestMeta(const std::string& Body, TSpeedTestInfo& Info);

// A text of valid UTF-8 (as the JSON reader's strings are: an answer with
// invalid UTF-8 or a lone surrogate is not read at all) cut to at most 255
// bytes, ending on a whole character.
std::string CutMetaText(const std::string& Text);

}  // namespace Meterix
