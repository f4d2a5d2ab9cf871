#pragma once

// Password hashes: Argon2id with libsodium's interactive limits, in its self-describing text
// form (salt and parameters included), so stronger limits later still verify old hashes.

#include <string>

namespace hvk::service {

std::string hash_password(const std::string& password);
bool verify_password(const std::string& hash, const std::string& password);

// A hash of a password nobody has: checked against when a name is unknown, so a sign-in takes
// as long for an unknown name as for a wrong password.
const std::string& decoy_hash();

}  // namespace hvk::service
