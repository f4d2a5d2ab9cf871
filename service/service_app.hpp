#pragma once

// The whole service without its transport: the chosen database, the mod file store and the
// account, mod and profile logic over them.

#include <atomic>
#include <memory>

#include "service/domain/accounts.hpp"
#include "service/domain/captcha.hpp"
#include "service/domain/mods.hpp"
#include "service/domain/profiles.hpp"
#include "service/domain/registration_gate.hpp"
#include "service/domain/sign_in_limiter.hpp"
#include "service/service_options.hpp"
#include "service/store/blob_store.hpp"
#include "service/store/sql_storage.hpp"

namespace hvk::service {

inline constexpr const char* SERVICE_NAME = "halvik-service";
inline constexpr const char* SERVICE_VERSION = "1.0.0";

class ServiceApp {
 public:
  explicit ServiceApp(const ServiceOptions& options, Clock clock = system_seconds);

  const ServiceOptions& options() const { return options_; }
  const char* database_kind() const;
  SqlStorage& storage() { return *storage_; }
  Accounts& accounts() { return accounts_; }
  Captchas& captchas() { return captchas_; }
  Mods& mods() { return mods_; }
  Profiles& profiles() { return profiles_; }

  // Drops expired sessions and challenges and events past every limit's window, at most once a
  // minute.
  void housekeeping();

 private:
  ServiceOptions options_;
  Clock clock_;
  std::shared_ptr<Database> db_;
  std::unique_ptr<SqlStorage> storage_;
  std::unique_ptr<BlobStore> files_;
  Captchas captchas_;
  SignInLimiter limiter_;
  RegistrationGate registration_;
  Accounts accounts_;
  Mods mods_;
  Profiles profiles_;
  std::atomic<std::int64_t> last_housekeeping_{0};
};

}  // namespace hvk::service
