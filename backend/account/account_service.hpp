#pragma once

// The account area as the rest of the program sees it: sign-in and profile, the service's own
// mod catalog and the player-data backup, all over one client of the account service.

#include <memory>
#include <string>

#include "backend/account/account_client.hpp"
#include "backend/account/account_operations.hpp"
#include "backend/account/mod_platform.hpp"
#include "backend/account/player_data_backup.hpp"
#include "backend/catalog/installed_index.hpp"
#include "backend/settings/config.hpp"

namespace hvk {

class AccountService {
 public:
  AccountService(std::shared_ptr<Config> config, std::string fallback_url,
                 InstalledIndex& installed, ModPlatform::FilePicker pick_file,
                 PlayerDataBackup::Sources backup_sources);
  ~AccountService() { stop_auto_backups(); }
  AccountService(const AccountService&) = delete;
  AccountService& operator=(const AccountService&) = delete;

  AccountOperations& accounts() { return accounts_; }
  ModPlatform& mod_platform() { return platform_; }
  PlayerDataBackup& backup() { return backup_; }

  // Backups after a game are background work that ends with the program: one still waiting for
  // the account service abandons its request and writes nothing. Called before anything the
  // backup's sources read goes.
  void stop_auto_backups() { backup_.stop_auto_backups(); }

 private:
  std::shared_ptr<Config> config_;
  AccountClient client_;
  AccountOperations accounts_;
  ModPlatform platform_;
  PlayerDataBackup backup_;
};

}  // namespace hvk
