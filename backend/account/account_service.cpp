/*
 * Builds the account parts in the order the class declares them: the config, the client over it,
 * then the three parts that are handed that client.
 */
#include "backend/account/account_service.hpp"

#include <utility>

namespace hvk {

// `config` must not be null, as it is dereferenced while the members are built.
AccountService::AccountService(std::shared_ptr<Config> config, std::string fallback_url,
                               InstalledIndex& installed, ModPlatform::FilePicker pick_file,
                               PlayerDataBackup::Sources backup_sources)
    : config_(std::move(config)),
      client_(*config_, std::move(fallback_url)),
      accounts_(client_),
      platform_(client_, installed, std::move(pick_file)),
      backup_(*config_, client_, std::move(backup_sources)) {}

}  // namespace hvk
