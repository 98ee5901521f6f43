/*
 * Splits a mail server text at its first colon into host and port.
 */
#include "core/settings/email_settings.h"

#include <charconv>

namespace Meterix {

void TEmailSettings::SetServer(const std::string& Server) {
  const size_t Colon = Server.find(':');
  if (Colon == std::string::npos) {
    Host = Server;
    // Port keeps the value it had.
    return;
  }
  Host = Server.substr(0, Colon);
  const std::string Rest = Server.substr(Colon + 1);
  int32_t Value = 0;
  const auto [End, Ec] = std::from_chars(Rest.data(), Rest.data() + Rest.size(), Value);
  // The number must fill the whole rest: "host:25x" gives 0.
  Port = (Ec == std::errc() && End == Rest.data() + Rest.size()) ? Value : 0;
}

}  // namespace Meterix
