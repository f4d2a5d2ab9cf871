#include "backend/account/account_service.hpp"

#include <utility>

namespace hvk {

AccountService::AccountService(std::shared_ptr<Config> config, std::string fallback_url,
                               InstalledIndex& installed, ModPlatform::FilePicker pick_file,
                               PlayerDataBackup::Sources backup_sources)
    : config_(std::move(config)),
      client_(std::make_shared<AccountClient>(*config_, std::move(fallback_url))),
      accounts_(*client_),
      platform_(*client_, installed, std::move(pick_file)),
      backup_(*config_, *client_, std::move(backup_sources)) {}

void AccountService::release_auto_backups() {
  backup_.release_auto_backups(
      std::make_shared<std::pair<std::shared_ptr<Config>, std::shared_ptr<AccountClient>>>(
          config_, client_));
}

}  // namespace hvk
