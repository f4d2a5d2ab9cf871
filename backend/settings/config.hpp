#pragma once

// The settings store: one JSON object in memory, filled from the defaults and config.json,
// saved back through a temporary file. Safe to use from several threads.

#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>

#include "backend/core/json.hpp"
#include "backend/core/logging.hpp"
#include "backend/platform/secret_cipher.hpp"

namespace hvk {

inline constexpr std::string_view APP_VERSION = "2.3.1";
inline constexpr std::string_view APP_BUILD_DATE = "2026-08-05";
extern const std::string_view STEAM_PURCHASE_URL;

// The defaults, members in file order, for a user whose home folder is `home`.
json default_config(const std::filesystem::path& home);

// Item access on a key the store does not hold.
class ConfigKeyError : public std::out_of_range {
 public:
  explicit ConfigKeyError(std::string_view key);
};

class Config {
 public:
  using Hold = std::unique_lock<std::recursive_mutex>;

  // Starts from the defaults for `home` and loads `path`. Secrets are kept protected at rest by
  // `cipher`.
  Config(std::filesystem::path path, std::shared_ptr<const platform::SecretCipher> cipher,
         const std::filesystem::path& home);

  Config(const Config&) = delete;
  Config& operator=(const Config&) = delete;

  void load();
  // Writes everything in memory; failures are logged, never thrown.
  void save();

  // An independent copy of the value under the top-level key; `fallback` when it is absent.
  json get(std::string_view key, json fallback = nullptr) const;
  void set(std::string_view key, json value);
  void update(const json& pairs);
  json all() const;
  // The value under `key`; throws ConfigKeyError when absent.
  json at(std::string_view key) const;
  bool contains(std::string_view key) const;

  // Holds the store's re-entrant lock for a read-change-put-back spanning several calls.
  [[nodiscard]] Hold hold() const { return Hold(mutex_); }

  const std::filesystem::path& path() const { return path_; }
  const json& defaults() const { return defaults_; }

 private:
  bool migrate_legacy_urls();
  void reveal_secrets();
  json with_protected_secrets() const;

  std::filesystem::path path_;
  std::shared_ptr<const platform::SecretCipher> cipher_;
  const json defaults_;
  mutable std::recursive_mutex mutex_;
  json data_;
  Logger log_;
};

}  // namespace hvk
