#pragma once

// The one object the page talks to: it owns the long-lived collaborators, the operation table
// the page calls, and the only channel of page events.

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "backend/bridge/operation_table.hpp"
#include "backend/bridge/page_window.hpp"
#include "backend/core/app_paths.hpp"
#include "backend/core/config.hpp"
#include "backend/core/json.hpp"
#include "backend/core/logging.hpp"
#include "backend/download/download_timings.hpp"

namespace hvk {

class FrpManager;

inline constexpr std::string_view EVT_PROGRESS = "rw:download:progress";
inline constexpr std::string_view EVT_STATUS = "rw:download:status";
inline constexpr std::string_view EVT_TOAST = "rw:toast";
inline constexpr std::string_view EVT_DIAGNOSE_ALERT = "rw:diagnose:alert";

// Remote endpoints and other outside places, injectable so tests run against local servers.
struct BridgeOptions {
  AppPaths paths;
  // The tunnel client manager; null for the process's shared one over `paths`.
  std::shared_ptr<FrpManager> frp_manager = nullptr;
  // Download time-outs and waits.
  DownloadTimings download_timings{};
};

class DownloadManager;
class DownloadRelay;
class InstalledIndex;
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

  FrpManager& frp_manager() const { return *frp_manager_; }

  // The window, once the entry point hands it over; null before.
  void attach_window(std::shared_ptr<PageWindow> window) { window_.store(std::move(window)); }
  std::shared_ptr<PageWindow> window() const { return window_.load(); }

  // Downloads: the manager, the relay of its reports, the history of mods and maps, and the
  // installed index that finished downloads drop.
  DownloadManager& downloader() const { return *downloader_; }
  DownloadRelay& download_relay() const { return *download_relay_; }
  ResourceHistory& resource_history() const { return *resource_history_; }
  InstalledIndex& installed_index() const { return *installed_index_; }
  // The game's install directory (game_install_path).
  std::filesystem::path game_dir() const;
  // Where installed resources of a kind live: mods/units ("mod") or mods/maps below the game.
  std::filesystem::path resource_root(std::string_view kind) const;
  // "_rw_tmp" beside the install directory, created at every call.
  std::filesystem::path tmp_dir() const;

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

 private:
  void register_operations();
  // Called by update_config when a game path setting arrives.
  void rebuild_game_collaborators();

  std::shared_ptr<Config> config_;
  BridgeOptions options_;
  std::atomic<std::shared_ptr<PageWindow>> window_;
  OperationTable operations_;
  Logger log_;
  std::shared_ptr<FrpManager> frp_manager_;
  std::unique_ptr<ResourceHistory> resource_history_;
  std::unique_ptr<InstalledIndex> installed_index_;
  std::unique_ptr<DownloadRelay> download_relay_;
  // Last, so that its threads are stopped before anything they report to goes.
  std::unique_ptr<DownloadManager> downloader_;
};

}  // namespace hvk
