#include "backend/bridge/bridge.hpp"

#include <utility>

#include "backend/bridge/download_relay.hpp"
#include "backend/bridge/operations.hpp"
#include "backend/bridge/window_file_picker.hpp"
#include "backend/catalog/catalog_service.hpp"
#include "backend/catalog/installed_index.hpp"
#include "backend/core/logger_names.hpp"
#include "backend/core/text.hpp"
#include "backend/download/download_manager.hpp"
#include "backend/download/game_install.hpp"
#include "backend/download/resource_downloads.hpp"
#include "backend/download/resource_history.hpp"
#include "backend/game/game_location.hpp"
#include "backend/settings/game_settings.hpp"
#include "backend/settings/page_settings.hpp"
#include "backend/tunnel/frp_manager.hpp"
#include "backend/tunnel/tunnel_control.hpp"

namespace hvk {

Bridge::Bridge(std::shared_ptr<Config> config, BridgeOptions options)
    : config_(std::move(config)),
      options_(std::move(options)),
      window_(options_.open_with_default_app),
      log_(get_logger(logger_names::BRIDGE)),
      frp_manager_(options_.frp_manager ? options_.frp_manager
                                        : std::make_shared<FrpManager>(options_.paths)) {
  api_ = std::make_unique<RtsboxAPI>(options_.rtsbox_url);
  tunnel_ = std::make_unique<TunnelControl>(*config_, *frp_manager_);
  resource_history_ =
      std::make_unique<ResourceHistory>(options_.paths.data_dir() / "resource_history.json");
  // Every area finds the game where the settings put it at the moment it asks.
  const GameLocationSource game_location = [this] { return game_->location(); };
  installed_index_ = std::make_unique<InstalledIndex>(game_location);
  download_relay_ = std::make_unique<DownloadRelay>(*this);
  downloader_ = std::make_unique<DownloadManager>(
      [relay = download_relay_.get()](const std::string& id, std::int64_t done,
                                      std::int64_t total) {
        relay->dispatch_progress(id, done, total);
      },
      [relay = download_relay_.get()](const StatusReport& report) {
        relay->dispatch_status(report);
      },
      options_.download_timings);
  resource_downloads_ = std::make_unique<ResourceDownloads>(
      *downloader_, *resource_history_, *installed_index_, *config_, game_location);
  game_ = std::make_unique<GameSession>(
      *config_,
      GameSession::Setup{.home = paths().home,
                         .binaries_dir = paths().app_dir / "binaries",
                         .process_table = options_.process_table,
                         .monitor_environment = options_.monitor_environment,
                         .on_alert = [this](const Alert& alert) { on_diagnose_alert(alert); },
                         .after_game = [this] { auto_backup_after_game(); },
                         .open_folder = options_.open_with_default_app});
  game_install_ = std::make_unique<GameInstall>(*downloader_, *config_, game_location);
  account_ = std::make_unique<AccountService>(
      config_, options_.account_fallback_url, *installed_index_,
      window_file_picker([this] { return window(); }),
      PlayerDataBackup::Sources{
          game_location, [this] { return resource_history_->load(); },
          [this](std::string_view kind) { return installed_index_->names(kind)->size(); },
          paths().home, paths().data_dir()});
  saves_ = std::make_unique<SavesService>(game_location, paths().home, paths().app_dir,
                                          options_.open_with_default_app);
  catalog_ =
      std::make_unique<CatalogService>(*api_, *installed_index_, game_location, paths().home);
  register_operations();
}

Bridge::~Bridge() {
  stop_background_work();
}

void Bridge::stop_background_work() {
  // Each step waits for its area's threads, so that nothing runs once the members start to go.
  // 1. The game monitor: its alerts reach the page through this bridge and its after-game hook
  //    starts backups, so it ends before them.
  game_->close();
  // 2. Backups after a game: they read the game's folders, the history and the installed index.
  account_->stop_auto_backups();
  // 3. Downloads: they report to the page through the relay; files stay for resuming.
  downloader_->shutdown();
  // 4. The tunnel client's output reader: it touches only its own buffer. The client runs on.
  frp_manager_->stop_reading();
}

void Bridge::register_operations() {
  register_core_operations(*this, operations_);
  register_account_operations(operations_, *account_);
  register_tunnel_operations(operations_, *tunnel_);
  register_game_operations(operations_, *game_, [this] { return window(); });
  register_download_operations(operations_, *game_install_, *downloader_, *config_);
  register_diagnose_operations(operations_, *game_);
  register_saves_operations(operations_, *saves_);
  register_catalog_operations(operations_, *catalog_, *resource_downloads_);
  register_mod_platform_operations(operations_, account_->mod_platform(), *resource_downloads_);
  register_window_operations(operations_, window_);
  register_first_run_operations(operations_, *config_);
  register_appearance_operations(operations_, *config_, options_.paths, window_);
}

json Bridge::get_config() const {
  return config_->all();
}

json Bridge::get_app_info() const {
  return json{{"version", APP_VERSION}, {"build_date", APP_BUILD_DATE}};
}

void Bridge::update_config(const json& updates) {
  if (!updates.is_object()) return;
  apply_page_settings(*config_, updates);
  if (GameSettings::names_game_place(updates)) rebuild_game_collaborators();
}

void Bridge::rebuild_game_collaborators() {
  game_->follow_settings();
  installed_index_->invalidate("mod");
  installed_index_->invalidate("map");
}

void Bridge::on_diagnose_alert(const Alert& alert) {
  // The page's alert has no time: it shows the moment the event arrives.
  send_event(EVT_DIAGNOSE_ALERT, json{{"kind", alert.kind},
                                      {"title", alert.title},
                                      {"message", alert.message},
                                      {"detail", alert.detail ? json(*alert.detail) : json()}});
}

void Bridge::auto_backup_after_game() {
  account_->backup().auto_backup_after_game();
}

std::string Bridge::event_line(std::string_view name, const json& payload) {
  return "window.dispatchEvent(new CustomEvent('" + std::string(name) +
         "', {detail:" + safe_js_payload(payload) + "}));";
}

void Bridge::send_event(std::string_view name, const json& payload) const noexcept {
  try {
    if (!window()) return;
    run_script(event_line(name, payload));
  } catch (...) {
    // An event that cannot be sent is lost without a trace.
  }
}

void Bridge::run_script(const std::string& line) const noexcept {
  window_.run_script(line);
}

}  // namespace hvk
