#pragma once

// The one object the page talks to: it owns the long-lived collaborators, the operation table
// the page calls, and the only channel of page events.

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "backend/account/account_service.hpp"
#include "backend/bridge/operation_table.hpp"
#include "backend/bridge/page_window.hpp"
#include "backend/bridge/window_control.hpp"
#include "backend/catalog/rtsbox_api.hpp"
#include "backend/core/json.hpp"
#include "backend/core/logging.hpp"
#include "backend/core/page_events.hpp"
#include "backend/diagnose/game_monitor.hpp"
#include "backend/download/download_timings.hpp"
#include "backend/game/game_launcher.hpp"
#include "backend/game/game_processes.hpp"
#include "backend/platform/shell.hpp"
#include "backend/saves/saves_service.hpp"
#include "backend/session/game_session.hpp"
#include "backend/settings/app_paths.hpp"
#include "backend/settings/config.hpp"

namespace hvk {

class CatalogService;
class FrpManager;
class TunnelControl;

// Remote endpoints and other outside places, injectable so tests run against local servers.
struct BridgeOptions {
  AppPaths paths;
  // Where the account service is looked for when no address is stored.
  std::string account_fallback_url = std::string(ACCOUNT_FALLBACK_URL);
  // The resource site's search endpoint.
  std::string rtsbox_url = std::string(API_URL);
  // The tunnel client manager; null for one of the bridge's own over `paths`.
  std::shared_ptr<FrpManager> frp_manager = nullptr;
  // Download time-outs and waits.
  DownloadTimings download_timings{};
  // The system's process table, where the game's processes are looked for.
  ProcessTableSource process_table = platform::query_processes;
  // The game monitor's clock and probes; the real ones (on `process_table`) when absent.
  std::optional<MonitorEnvironment> monitor_environment = std::nullopt;
  // Hands a folder or address to the desktop's default application.
  std::function<void(const std::string&)> open_with_default_app = platform::open_with_default_app;
};

class DownloadManager;
class DownloadRelay;
class GameInstall;
class InstalledIndex;
class ResourceDownloads;
class ResourceHistory;

class Bridge {
 public:
  Bridge(std::shared_ptr<Config> config, BridgeOptions options);
  ~Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // The page's script API.
  const OperationTable& operations() const { return operations_; }
  json call(const std::string& name, const json& args) const {
    return operations_.call(name, args);
  }

  Config& config() const { return *config_; }
  const AppPaths& paths() const { return options_.paths; }
  const BridgeOptions& options() const { return options_; }

  // The window, once the entry point hands it over; null before.
  void attach_window(std::shared_ptr<PageWindow> window) { window_.attach(std::move(window)); }
  std::shared_ptr<PageWindow> window() const { return window_.window(); }
  // Follows the window's maximized and restored events, pushing each state to the page. Called
  // once the window exists.
  void bind_window_events() { window_.bind_events(); }
  // The window's maximized state as its last event told it.
  bool window_maximized() const { return window_.maximized(); }
  // Whether the page closed the window: the player chose to exit.
  bool window_closed_by_page() const { return window_.closed_by_page(); }

  // Downloads: the manager, the relay of its reports, the history of mods and maps, and the
  // installed index that finished downloads drop.
  DownloadManager& downloader() const { return *downloader_; }
  DownloadRelay& download_relay() const { return *download_relay_; }
  ResourceHistory& resource_history() const { return *resource_history_; }
  InstalledIndex& installed_index() const { return *installed_index_; }
  ResourceDownloads& resource_downloads() const { return *resource_downloads_; }
  // The game: its launcher and monitor, state, folders and diagnosis.
  GameSession& game() const { return *game_; }

  // Page operations of the bridge itself.
  json get_config() const;
  json get_app_info() const;
  void update_config(const json& updates);

  // Sends a page event: one line of script dispatching a CustomEvent with `payload` as detail.
  // Without a window nothing is sent; failures never reach the caller.
  void send_event(std::string_view name, const json& payload) const noexcept;
  // Runs a line of script in the page under the same rules.
  void run_script(const std::string& line) const noexcept;

  // The JSON text of an event payload: ", " and ": " separators, non-ASCII as is.
  static std::string safe_js_payload(const json& data) { return dump_line(data); }
  static std::string event_line(std::string_view name, const json& payload);
  // The window's max state event has its own form: blanks, and a bare boolean instead of JSON text.
  static std::string maximize_state_line(bool maximized) {
    return WindowControl::maximize_state_line(maximized);
  }

 private:
  void register_operations();
  // Stops every area's background work, in one order, and waits for it.
  void stop_background_work();
  // Called by update_config when a game path setting arrives.
  void rebuild_game_collaborators();
  // The monitor's alert relay and after-game hook.
  void on_diagnose_alert(const Alert& alert);
  void auto_backup_after_game();

  std::shared_ptr<Config> config_;
  BridgeOptions options_;
  WindowControl window_;
  std::unique_ptr<AccountService> account_;
  std::unique_ptr<RtsboxAPI> api_;
  std::unique_ptr<SavesService> saves_;
  std::unique_ptr<CatalogService> catalog_;
  OperationTable operations_;
  Logger log_;
  std::shared_ptr<FrpManager> frp_manager_;
  std::unique_ptr<TunnelControl> tunnel_;
  std::unique_ptr<ResourceHistory> resource_history_;
  std::unique_ptr<InstalledIndex> installed_index_;
  std::unique_ptr<DownloadRelay> download_relay_;
  std::unique_ptr<DownloadManager> downloader_;
  std::unique_ptr<ResourceDownloads> resource_downloads_;
  std::unique_ptr<GameSession> game_;
  std::unique_ptr<GameInstall> game_install_;
};

}  // namespace hvk
