// Helpers of the ASN.1 tests: a compact text form of a schema tree, the
// error code a call raises, DER from OpenSSL's generator, and the
// certificates of PEM files.  Programs run through the shared test
// support's RunProgram.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kinlet/crypto/asn1_lexem_info.h"
#include "kinlet/crypto/crypto_error.h"
#include "kinlet/crypto/crypto_types.h"

namespace Kinlet::Crypto::Testing {

// One line per node, children indented by two blanks:
//   <class> <TYPE> <tag> [flags] ["name"] [= fixed oid] [<simple choice types>]
std::string DumpTree(const TKinletCryptoLexemInfo& Node);
// The same on one line, children in braces: for short tables.
std::string DumpInline(const TKinletCryptoLexemInfo& Node);

// "ok", "code <n>: <message>" for EKinletCryptoError, "convert: <message>"
// for EConvertError, or "other: <message>".
std::string Outcome(const std::function<void()>& Call);
std::optional<TKinletCryptoErrorCode> ErrorCodeOf(const std::function<void()>& Call);

// DER of every CERTIFICATE block of a PEM text.
std::vector<TBytes> PemCertificates(const std::string& Text);
TBytes ReadFileBytes(const std::string& Path);

// DER built by `openssl asn1parse -genconf` from a configuration text.
TBytes GenConfDer(const std::string& Config);

}  // namespace Kinlet::Crypto::Testing
