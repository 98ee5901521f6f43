// An SNMP router's configuration: the target with its credentials and the
// description (ifDescr) of the interface whose traffic counts.
//
// The text: one compact JSON object, keys in a fixed order: "wanifname",
// "target", "version", then for version 3 "username", "authpriv",
// "authtype", "privtype".  The credentials ("community", "authpass",
// "privpass") are read from a text that holds them (an older version stored
// them there), but never written: the text is the adapter's name in the
// database every user shares, and they live in the user's own file
// (router_secrets.h).  A stored "Auto" algorithm loads as MD5 and DES: a
// device never runs with an algorithm it has not found.
#pragma once

#include <string>

#include "services/base_config.h"
#include "services/router_secrets.h"
#include "services/snmp_query.h"

namespace Meterix {

class TSNMPConfig : public TBaseConfig {
 public:
  TCommInfo CommInfo;
  // As text: a description that is not UTF-8 holds each byte as the code
  // point of its value (IfDescrText).
  std::string WanIfName;

  std::string ToJson() const override;
  void FromJson(const std::string& Text) override;
  // The last text loaded held a credential.
  bool HeldCredentials() const { return FHeldCredentials; }
  TRouterSecret Secret() const;
  void SetSecret(const TRouterSecret& Secret);

 private:
  bool FHeldCredentials = false;
};

}  // namespace Meterix
