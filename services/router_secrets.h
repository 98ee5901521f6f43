// The SNMP routers' credentials (community, authentication and privacy
// passphrases), kept per user in $XDG_CONFIG_HOME/Larkfield/Meterix/
// router-secrets: a JSON object from the adapter's name without them (its
// configuration text) to an object of the three.  They do not belong in
// the database every user of the machine shares, nor in its backups and
// exports.  The file is private (0600); one that others can read is
// neither used nor overwritten (the reading raises).
#pragma once

#include <string>

namespace Meterix {

struct TRouterSecret {
  std::string Community, AuthPass, PrivPass;
  bool Empty() const { return Community.empty() && AuthPass.empty() && PrivPass.empty(); }
};

std::string RouterSecretsFile();

// False when nothing is stored for Key.  Raises std::runtime_error when
// the file is there but cannot be used (not private, not readable, not a
// JSON object), and when there is no configuration folder.
bool GetRouterSecret(const std::string& Key, TRouterSecret& Secret);
// Raises as Get does, and when the file cannot be written.
void PutRouterSecret(const std::string& Key, const TRouterSecret& Secret);
void RemoveRouterSecret(const std::string& Key);

}  // namespace Meterix
