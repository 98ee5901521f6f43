// Stored form of the application password: a salted PBKDF2-HMAC-SHA256 value
// written as "pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>".  The clear
// password is never stored; checking compares in constant time.
#pragma once

#include <string>

namespace Meterix {

constexpr unsigned PasswordIterations = 200000;

std::string HashPassword(const std::string& Password, unsigned Iterations = PasswordIterations);
// True when Stored is a hash made by HashPassword.
bool IsPasswordHash(const std::string& Stored);
// Whether a stored text that is no hash can be a password as an older
// version kept it: what a person typed into a one-line password field,
// stored as given.  That is valid UTF-8 of at most 256 characters without
// control characters, not beginning like one of our hashes.  Anything else
// is a damaged hash, and hashing it again would lock the real password out.
bool IsPlausibleClearPassword(const std::string& Stored);
// False for a malformed stored value.
bool VerifyPassword(const std::string& Password, const std::string& Stored);

}  // namespace Meterix
