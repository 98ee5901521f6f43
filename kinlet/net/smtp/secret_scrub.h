// Blanks secrets (a password, the answers that carried it) out of a text
// meant for people, such as a server's error reply that echoes them.
#pragma once

#include <string>
#include <vector>

namespace Kinlet {

// Every stretch of Text covered by occurrences of any of the secrets
// becomes one "***"; empty secrets are ignored.  The text is read once per
// secret and what is written in a secret's place is never searched again,
// so a secret made of asterisks cannot bring itself back.
std::string ScrubSecrets(const std::string& Text, const std::vector<std::string>& Secrets);

}  // namespace Kinlet
