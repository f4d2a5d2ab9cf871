#pragma once

// Backup and restore of the player's data: the game's identity file and the list of downloaded
// resources that are still installed. The account service holds it when the player is signed in
// and the service answers; otherwise a local file beside the program does.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "backend/account/account_client.hpp"
#include "backend/core/background_jobs.hpp"
#include "backend/core/json.hpp"
#include "backend/core/logging.hpp"
#include "backend/core/outcome.hpp"
#include "backend/game/game_location.hpp"
#include "backend/settings/config.hpp"

namespace hvk {

// Where the player's data stands: what a backup now would hold and where the last one went.
struct BackupStatus {
  bool logged_in = false;
  std::string mode;  // "cloud", "local" or "none"
  bool auto_enabled = true;
  std::optional<std::filesystem::path> preferences;  // the identity file, when found
  std::size_t backup_mods = 0;
  std::size_t installed_mods = 0;
  std::size_t installed_maps = 0;
  std::string last_backup_at;
};

class PlayerDataBackup {
 public:
  // What the backup needs to know of the rest of the program.
  struct Sources {
    // The game as the settings name it; its identity file is looked for in its data folders.
    GameLocationSource game;
    // The download history, oldest first.
    std::function<json()> load_history;
    // Number of installed names of "mod" or "map".
    std::function<std::size_t(std::string_view kind)> installed_count;
    std::filesystem::path home;
    std::filesystem::path data_dir;
  };

  PlayerDataBackup(Config& config, AccountClient& client, Sources sources);
  ~PlayerDataBackup();
  PlayerDataBackup(const PlayerDataBackup&) = delete;
  PlayerDataBackup& operator=(const PlayerDataBackup&) = delete;

  BackupStatus account_backup_status() const;
  // The service's answer when it took the backup (a document the page reads as it is), else the
  // local file's result. Either way `identity` tells what became of the identity: "backed_up"
  // from the identity file, "kept" when there was none here and the stored copy kept its own, or
  // "missing" when there is none anywhere. A local result after the service failed carries the
  // service's reason as `cloud_error`.
  json account_backup_now();
  // The restored data with what was written back, or why nothing could be restored. The local
  // file stands in when the service's copy holds nothing (`cloud_empty`) or the service could not
  // be used (`cloud_error`).
  Outcome<json> account_restore();

  // After each game: starts the backup on an "auto-backup" thread when enabled; never blocks.
  void auto_backup_after_game();
  // Waits for automatic backups that are still running.
  void wait_for_auto_backups();
  // Ends automatic backups for good: one waiting for the account service abandons its request
  // and writes nothing; one already writing the local file finishes first, so the file is whole
  // or untouched. None starts later. Destruction does the same.
  void stop_auto_backups();

  json backup_payload() const;
  std::filesystem::path local_backup_path() const {
    return sources_.data_dir / "local_backup.json";
  }
  json load_local_backup() const;
  // Replaces the local file; a payload without an identity keeps the one the file held. Returns
  // whether it did.
  bool save_local_backup(const json& payload);
  // The identity file found in the game's data folders, if any.
  std::optional<std::filesystem::path> find_preferences() const;
  std::filesystem::path restore_preferences_path() const;
  Outcome<json> apply_restore(const json& data, std::string_view mode);

 private:
  // The service's part of a backup.
  struct ServiceAnswer {
    Outcome<json> answer;
    // The payload had no identity and the service's copy had one, which was sent back with it.
    bool identity_kept = false;
  };
  // Sends the payload to the service. Without an identity the service's copy is read first, so
  // that its identity is sent back instead of being replaced by nothing.
  static ServiceAnswer send_to_service(const AccountClient& client, json payload,
                                       std::stop_token stop = {});
  // The rest of a backup once the service has answered (nothing when it was not asked): the
  // service's answer when it took the backup, else the local file's result.
  json finish_backup(const json& payload, std::optional<ServiceAnswer> sent);
  // One automatic backup; a stop abandons the service's request and writes nothing after it.
  void run_auto_backup(std::stop_token stop);

  Config& config_;
  AccountClient& client_;
  Sources sources_;
  Logger log_;
  mutable std::mutex local_file_mutex_;
  std::mutex identity_file_mutex_;
  // The automatic backups' threads; last, so that they end before anything they use goes.
  BackgroundJobs auto_backups_;
};

}  // namespace hvk
