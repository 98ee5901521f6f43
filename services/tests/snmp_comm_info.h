// The query settings the tests' snmpd answers (tests/support/snmp_agent.h):
// a community of SNMPv1/v2c, or one of its SNMPv3 authPriv users, all of
// which share the authentication passphrase.
#pragma once

#include <cstdint>

#include "services/snmp_query.h"

namespace Meterix::Testing {

inline TCommInfo CommunityOf(int32_t Version, const char* Community) {
  TCommInfo I;
  I.Target = "127.0.0.1";
  I.Version = Version;
  I.Community = Community;
  return I;
}

inline TCommInfo AuthPrivUser(const char* User, uint8_t AuthType, uint8_t PrivType,
                              const char* PrivPass = "privpass123") {
  TCommInfo I;
  I.Target = "127.0.0.1";
  I.Version = 3;
  I.UserName = User;
  I.AuthPass = "authpass123";
  I.PrivPass = PrivPass;
  I.AuthPriv = 2;
  I.AuthType = AuthType;
  I.PrivType = PrivType;
  return I;
}

}  // namespace Meterix::Testing
