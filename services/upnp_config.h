// A UPnP gateway's configuration: the unique device name (UDN) of the device
// that carries the WAN common-interface service, that device's friendly
// name, by which a gateway that comes back under a new UDN is found again,
// and the address the adapter reads it at, which decides between two
// devices that claim one UDN.
//
// The text: one compact JSON object, "udn", "name", then "host" when it is
// known (a configuration made before the address was kept has none until
// the device binds it).  A text that is not a JSON object leaves the
// configuration as it was; a missing or non-string key reads as empty
// text.
#pragma once

#include <string>

#include "services/base_config.h"

namespace Meterix {

class TUPnPConfig : public TBaseConfig {
 public:
  std::string UDN;
  std::string Name;
  std::string Host;

  std::string ToJson() const override;
  void FromJson(const std::string& Text) override;
};

}  // namespace Meterix
