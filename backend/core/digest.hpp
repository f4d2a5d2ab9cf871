#pragma once

// Hashes, encodings and randomness. MD5 and random bytes come from OpenSSL, on Windows from the
// system (BCrypt, in the platform layer); the encodings are our own.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace hvk {

std::string md5_hex(std::string_view data);

std::string base64_encode(std::string_view data);

// Nothing when the text is not valid Base64.
std::optional<std::string> base64_decode(std::string_view text);

// Bytes from the operating system's CSPRNG; throws when it cannot deliver.
std::string random_bytes(std::size_t count);

std::string hex_encode(std::string_view data);

}  // namespace hvk
