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
// False for a malformed stored value.
bool VerifyPassword(const std::string& Password, const std::string& Stored);

}  // namespace Meterix
