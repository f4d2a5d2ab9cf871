/*
 * Writes bytes as hex or Base64 text, reads Base64 back, and outside Windows gets MD5 digests and
 * random bytes from OpenSSL. Encoder and decoder share one digit string: the decoder's reverse
 * table is computed from it at compile time, so the two cannot drift apart. md5_hex passes its raw
 * digest through hex_encode. Nothing is kept between calls, so they may come in any order.
 */
#include "backend/core/digest.hpp"

#include <array>
#include <stdexcept>

#ifndef _WIN32
#include <openssl/evp.h>
#include <openssl/rand.h>
#endif

namespace hvk {

namespace {

constexpr char BASE64_DIGITS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Each byte's value as a Base64 digit, or -1.
constexpr std::array<int, 256> base64_values() {
  std::array<int, 256> values{};
  // Whatever is not set below stays -1, "=", blanks and line breaks included, so base64_decode
  // refuses them as digits.
  values.fill(-1);
  for (int i = 0; i < 64; ++i)
    values[static_cast<unsigned char>(BASE64_DIGITS[i])] = i;
  return values;
}
constexpr std::array<int, 256> BASE64_VALUES = base64_values();

}  // namespace

std::string hex_encode(std::string_view data) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string out;
  out.reserve(data.size() * 2);
  // The unsigned type matters: a negative char would shift to a negative index.
  for (const unsigned char c : data) {
    out += DIGITS[c >> 4];
    out += DIGITS[c & 0x0F];
  }
  return out;
}

std::string base64_encode(std::string_view data) {
  std::string out;
  out.reserve(4 * ((data.size() + 2) / 3));
  std::size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    // The casts stop bytes from 0x80 up from spreading sign bits over the group. "Man" makes
    // 0x4D616E, cut into 19, 22, 5 and 46: "TWFu".
    const unsigned group = static_cast<unsigned char>(data[i]) << 16 |
                           static_cast<unsigned char>(data[i + 1]) << 8 |
                           static_cast<unsigned char>(data[i + 2]);
    out += BASE64_DIGITS[group >> 18];
    out += BASE64_DIGITS[(group >> 12) & 0x3F];
    out += BASE64_DIGITS[(group >> 6) & 0x3F];
    out += BASE64_DIGITS[group & 0x3F];
  }
  const std::size_t left = data.size() - i;
  if (left > 0) {
    // One or two bytes are left, with zero bits filling the rest: "M" gives "TQ==", "Ma" gives
    // "TWE=".
    unsigned group = static_cast<unsigned char>(data[i]) << 16;
    if (left == 2) group |= static_cast<unsigned char>(data[i + 1]) << 8;
    out += BASE64_DIGITS[group >> 18];
    out += BASE64_DIGITS[(group >> 12) & 0x3F];
    out += left == 2 ? BASE64_DIGITS[(group >> 6) & 0x3F] : '=';
    out += '=';
  }
  return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  if (!text.empty() && text.back() == '=') ++padding;
  // The two places are counted separately: "TQ=A" counts 1, which allows "=" only in the last
  // place, so the one before it fails the table lookup.
  if (text.size() > 1 && text[text.size() - 2] == '=') ++padding;
  std::string out;
  out.reserve(3 * (text.size() / 4));
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    unsigned group = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const char c = text[i + k];
      // Padding only closes the last group.
      if (c == '=' && last && k >= 4 - padding) {
        group <<= 6;
        continue;
      }
      const int value = BASE64_VALUES[static_cast<unsigned char>(c)];
      if (value < 0) return std::nullopt;
      group = group << 6 | static_cast<unsigned>(value);
    }
    out += static_cast<char>(group >> 16);
    out += static_cast<char>((group >> 8) & 0xFF);
    out += static_cast<char>(group & 0xFF);
  }
  // Padding was decoded as zero bits, so its bytes are cut off here: "TQ==" yields three bytes and
  // keeps one, "M".
  out.resize(out.size() - padding);
  return out;
}

#ifndef _WIN32
// Windows: the platform layer's own, through BCrypt.
std::string md5_hex(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), digest, &length, EVP_md5(), nullptr) != 1)
    throw std::runtime_error("MD5 failed");
  return hex_encode(std::string_view(reinterpret_cast<const char*>(digest), length));
}

std::string random_bytes(std::size_t count) {
  std::string out(count, '\0');
  // Any result but 1 throws, so the zero-filled string is never handed out as random.
  if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(count)) != 1)
    throw std::runtime_error("random source unavailable");
  return out;
}
#endif

}  // namespace hvk
