#pragma once

// Random secrets and their digests (libsodium). A sign-in token is 256 random bits; only its
// SHA-256 is ever stored, so a copy of the database signs nobody in.

#include <cstddef>
#include <string>
#include <string_view>

namespace hvk::service {

// `bytes` random bytes from the system's CSPRNG, as lower-case hex.
std::string random_hex(std::size_t bytes);

// A new sign-in token: 32 random bytes, as hex.
std::string new_token();

// SHA-256 of `data`, lower-case hex.
std::string sha256_hex(std::string_view data);

// Compares without leaking where two texts differ.
bool same_text(std::string_view a, std::string_view b);

}  // namespace hvk::service
