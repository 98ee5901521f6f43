// Object identifiers as the library passes them: dotted decimal text, one
// leading dot tolerated.  The BER form is made and read only here, with the
// limits that keep an agent's answer from growing without bound (128 arcs,
// 32-bit arcs, at most 5 octets per subidentifier, no redundant leading
// group).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "kinlet/net/snmp/snmp_types.h"

namespace Kinlet {

bool OidToBer(const std::string& Text, TSnmpBytes& Content);
bool BerToOid(const uint8_t* Content, size_t Count, std::string& Text);
// What BerToOid accepts, checked without making the text.  Valid content is
// the one encoding of its arcs, so two valid OIDs are equal exactly when
// their octets are.
bool BerOidValid(const uint8_t* Content, size_t Count);
// -1, 0 or 1, arc by arc as numbers; a proper prefix is smaller.
int OidCompare(const std::string& A, const std::string& B);
// Every arc of Root equals the corresponding arc of Oid (equal OIDs count).
bool OidIsPrefix(const std::string& Root, const std::string& Oid);
// True when Oid lies strictly below Root; Tail is the rest of Oid's text.
bool OidTail(const std::string& Root, const std::string& Oid, std::string& Tail);

}  // namespace Kinlet
