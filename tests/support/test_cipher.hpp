#pragma once

#include <filesystem>
#include <memory>

#include "backend/platform/secret_cipher.hpp"

namespace hvk::test {

// A secret cipher that leaves the user's real key alone: on POSIX its key file is `key_file`,
// inside the test's folder; on Windows it is DPAPI, whose key lives with the user's profile
// (under Wine, a throw-away prefix) and which writes no file.
inline std::unique_ptr<platform::SecretCipher> test_cipher(const std::filesystem::path& key_file) {
#ifdef _WIN32
  return platform::make_user_cipher(key_file.parent_path());
#else
  return platform::make_key_file_cipher(key_file);
#endif
}

}  // namespace hvk::test
