// The shared key of peer sync: kept beside the mail password in the user's
// configuration folder (peer-sync-key, readable by its owner only), never
// in the database all users share.  Without the file, sync speaks the bare
// form.
#pragma once

#include <string>

namespace Meterix {

std::string PeerSyncKeyFileName();
// The key as written, without the line end an editor or echo leaves; empty
// when there is no file.  Raises std::runtime_error when the file cannot be
// used (readable by others, a link, unreadable) or the key is shorter than
// PeerMinKeyLength characters: a weak key must not pass for a set one.
std::string ReadPeerSyncKey();
// The same checks on a value already read.
std::string CheckedPeerSyncKey(std::string Value);

}  // namespace Meterix
