/*
 * Reads the shared key from its file, strips trailing line ends, then rejects one that is too
 * short.
 */
#include "services/peer_sync_key.h"

#include <stdexcept>

#include "core/settings/secret_file.h"
#include "services/peer_wire.h"

namespace Meterix {

std::string PeerSyncKeyFileName() { return UserConfigFolder() + "/peer-sync-key"; }

std::string CheckedPeerSyncKey(std::string Value) {
  while (!Value.empty() && (Value.back() == '\n' || Value.back() == '\r')) Value.pop_back();
  // A value of nothing but line ends also passes, as no key.
  if (Value.empty()) return Value;
  size_t Characters = 0;
  // UTF-8 continuation bytes (10xxxxxx) are skipped, so C3 A9 counts as one character.
  for (const char C : Value) Characters += (static_cast<unsigned char>(C) & 0xC0) != 0x80;
  if (Characters < PeerMinKeyLength)
    throw std::runtime_error("the peer sync key has fewer than " + std::to_string(PeerMinKeyLength) + " characters");
  return Value;
}

std::string ReadPeerSyncKey() { return CheckedPeerSyncKey(ReadSecretFile(PeerSyncKeyFileName())); }

}  // namespace Meterix
