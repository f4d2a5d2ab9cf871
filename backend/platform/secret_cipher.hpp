#pragma once

// Protection of secrets at rest: only the same user on the same machine can turn a protected value
// back into plain text.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace hvk::platform {

class SecretCipher {
 public:
  // Every protected value starts with this, so a plain value in the file is told apart.
  static constexpr std::string_view PREFIX = "hvk-protected:";

  virtual ~SecretCipher() = default;

  // The protected text form of `plain`; throws std::runtime_error when protection is impossible.
  virtual std::string protect(std::string_view plain) const = 0;

  // The plain text of a protected value; nothing when it cannot be recovered.
  virtual std::optional<std::string> unprotect(std::string_view stored) const = 0;

  static bool is_protected(std::string_view stored) { return stored.starts_with(PREFIX); }
};

#ifndef _WIN32
// AES-256-GCM under a random per-user key kept in `key_file` (created with mode 0600).
std::unique_ptr<SecretCipher> make_key_file_cipher(std::filesystem::path key_file);
#endif

// The platform's own: the key file under the user's data folder on POSIX, DPAPI on Windows.
std::unique_ptr<SecretCipher> make_user_cipher(const std::filesystem::path& home);

}  // namespace hvk::platform
