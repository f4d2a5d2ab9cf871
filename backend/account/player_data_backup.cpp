#include "backend/account/player_data_backup.hpp"

#include <condition_variable>
#include <fstream>
#include <iterator>
#include <shared_mutex>
#include <thread>

#include "backend/core/path_text.hpp"
#include "backend/core/text.hpp"
#include "backend/core/time_format.hpp"
#include "backend/platform/files.hpp"
#include "backend/platform/thread_name.hpp"

namespace hvk {
namespace {

namespace fs = std::filesystem;

// Why the service did not take a request, for the log: its own error, or why it gave no answer.
std::string error_of(const Outcome<json>& answer) {
  if (!answer) return answer.failure().error;
  return as_text(member(*answer, "error"), "None");
}

// The identity file as text: invalid UTF-8 dropped, every line end a LF.
std::string read_identity_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("无法打开 " + path_text(path));
  const std::string raw{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) throw std::runtime_error("读取失败 " + path_text(path));
  std::string text;
  for (std::size_t pos = 0; pos < raw.size();) {
    const std::size_t start = pos;
    const std::optional<char32_t> cp = decode_code_point(raw, pos);
    if (!cp) continue;
    if (*cp == '\r') {
      text += '\n';
      if (pos < raw.size() && raw[pos] == '\n') ++pos;
      continue;
    }
    text.append(raw, start, pos - start);
  }
  return text;
}

bool has_content(const json& backup) {
  return truthy(member(backup, "preferences_xml")) || truthy(member(backup, "mods"));
}

}  // namespace

// What the "auto-backup" threads share with their owner. A thread touches the owner only inside
// `owner_in_use` held shared and while `released` is false; release takes it exclusively, so it
// waits for those short parts and never for a request to the service.
struct PlayerDataBackup::AutoBackups {
  std::shared_mutex owner_in_use;
  bool released = false;
  std::shared_ptr<const void> keep_alive;

  std::mutex running_mutex;
  std::condition_variable running_changed;
  int running = 0;
};

PlayerDataBackup::PlayerDataBackup(Config& config, AccountClient& client, Sources sources)
    : config_(config),
      client_(client),
      sources_(std::move(sources)),
      log_(get_logger("backend.bridge")),
      auto_backups_(std::make_shared<AutoBackups>()) {}

PlayerDataBackup::~PlayerDataBackup() {
  bool released = false;
  {
    std::shared_lock in_use(auto_backups_->owner_in_use);
    released = auto_backups_->released;
  }
  if (!released) {
    wait_for_auto_backups();
    release_auto_backups(nullptr);
  }
}

json PlayerDataBackup::backup_payload() const {
  std::string identity;
  if (const auto found = sources_.find_preferences()) {
    try {
      identity = read_identity_text(*found);
    } catch (const std::exception& e) {
      log_->warn("读取身份文件失败：{}", e.what());
    }
  }

  json mods = json::array();
  for (const json& entry : sources_.load_history()) {
    if (!entry.is_object()) continue;
    const std::string kind = as_text(entry.value("kind", json("mod")));
    const std::string folder = as_text(member(entry, "folder"));
    const std::string url = as_text(member(entry, "url"));
    if ((kind != "mod" && kind != "map") || folder.empty() || url.empty()) continue;
    const fs::path root = sources_.resource_root(kind);
    std::error_code ec;
    const bool installed =
        fs::is_regular_file(root / text_path(folder + (kind == "mod" ? ".rwmod" : ".tmx")), ec) ||
        fs::is_directory(root / text_path(folder), ec);
    if (!installed) continue;
    mods.push_back(
        json{{"title", entry.value("title", json(folder))}, {"url", url}, {"kind", kind}});
  }
  return json{{"preferences_xml", identity}, {"mods", mods}};
}

json PlayerDataBackup::load_local_backup() const {
  std::lock_guard lock(local_file_mutex_);
  std::ifstream in(local_backup_path(), std::ios::binary);
  if (!in) return json::object();
  try {
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    json data = parse_json(text);
    return data.is_object() ? data : json::object();
  } catch (const json::exception&) {
    return json::object();
  }
}

void PlayerDataBackup::save_local_backup(const json& payload) {
  const json file = {{"source", "local"},
                     {"backed_up_at", local_now()},
                     {"preferences_xml", member(payload, "preferences_xml")},
                     {"mods", member(payload, "mods")}};
  std::lock_guard lock(local_file_mutex_);
  const fs::path path = local_backup_path();
  fs::create_directories(path.parent_path());
  platform::write_file_atomically(path, with_crlf(dump_file(file)), with_name_suffix(path, ".tmp"));
}

BackupStatus PlayerDataBackup::account_backup_status() const {
  const json payload = backup_payload();
  const json local = load_local_backup();
  const json account = client_.account_cfg();
  const bool logged_in = !as_text(member(account, "token")).empty();
  const auto found = sources_.find_preferences();

  std::string last = as_text(member(account, "last_backup_at"));
  if (last.empty()) last = as_text(member(local, "backed_up_at"));
  return BackupStatus{.logged_in = logged_in,
                      .mode = logged_in ? "cloud" : (has_content(local) ? "local" : "none"),
                      .auto_enabled = truthy(config_.get("account_backup_enabled", true)),
                      .preferences = found,
                      .backup_mods = payload["mods"].size(),
                      .installed_mods = sources_.installed_count("mod"),
                      .installed_maps = sources_.installed_count("map"),
                      .last_backup_at = std::move(last)};
}

json PlayerDataBackup::account_backup_now() {
  const json payload = backup_payload();
  std::optional<Outcome<json>> answer;
  if (client_.signed_in()) answer = client_.request("PUT", "/api/profile", payload);
  return finish_backup(payload, std::move(answer));
}

json PlayerDataBackup::finish_backup(const json& payload, std::optional<Outcome<json>> answer) {
  const std::size_t count = payload["mods"].size();
  if (answer) {
    if (*answer && member(**answer, "ok") == true) {
      json taken = **answer;
      client_.update_account(json{{"last_backup_at", taken.value("updated_at", json(""))}});
      taken["mode"] = "cloud";
      taken["mods"] = count;
      return taken;
    }
    log_->warn("云端备份不可用（{}），自动降级为本地备份", error_of(*answer));
  }
  try {
    save_local_backup(payload);
  } catch (const std::exception& e) {
    log_->warn("保存本地备份失败：{}", e.what());
  }
  return json{{"ok", true}, {"mode", "local"}, {"mods", count}, {"updated_at", local_now()}};
}

Outcome<json> PlayerDataBackup::account_restore() {
  if (client_.signed_in()) {
    const auto answer = client_.request("GET", "/api/profile");
    if (answer && member(*answer, "ok") == true) return apply_restore(*answer, "cloud");
    log_->warn("云端恢复不可用（{}），尝试本地备份", error_of(answer));
  }
  const json local = load_local_backup();
  if (!has_content(local)) return Failure{"云端不可用且本机无备份，无法恢复"};
  return apply_restore(local, "local");
}

fs::path PlayerDataBackup::restore_preferences_path() const {
  if (auto found = sources_.find_preferences()) return *found;
  return sources_.home / "Documents" / "Rusted Warfare" / "preferences.xml";
}

Outcome<json> PlayerDataBackup::apply_restore(const json& data, std::string_view mode) {
  json restored = {{"preferences", false}, {"preferences_path", ""}};
  const std::string identity = as_text(member(data, "preferences_xml"));
  if (!identity.empty()) {
    const fs::path target = restore_preferences_path();
    try {
      std::lock_guard lock(identity_file_mutex_);
      fs::create_directories(target.parent_path());
#ifdef _WIN32
      const std::string bytes = with_crlf(identity);
#else
      const std::string& bytes = identity;
#endif
      platform::write_file_atomically(target, bytes, with_name_suffix(target, ".hvk.tmp"));
    } catch (const std::exception& e) {
      return Failure{std::string("写回身份文件失败：") + e.what()};
    }
    restored = {{"preferences", true}, {"preferences_path", path_text(target)}};
  }
  json result = data.is_object() ? data : json::object();
  if (!result.contains("ok")) result["ok"] = true;
  result["restored"] = restored;
  result["mode"] = mode;
  return result;
}

void PlayerDataBackup::auto_backup_after_game() {
  if (!truthy(config_.get("account_backup_enabled", true))) return;
  const auto shared = auto_backups_;
  {
    std::lock_guard running(shared->running_mutex);
    ++shared->running;
  }
  // Detached: it ends with the process, and release_auto_backups() lets it outlive this object.
  std::thread([owner = this, shared, &client = client_] {
    platform::set_current_thread_name("auto-backup");
    run_auto_backup(owner, shared, client);
    {
      std::lock_guard running(shared->running_mutex);
      --shared->running;
    }
    shared->running_changed.notify_all();
  }).detach();
}

void PlayerDataBackup::run_auto_backup(PlayerDataBackup* owner,
                                       const std::shared_ptr<AutoBackups>& shared,
                                       const AccountClient& client) {
  // Once the owner has gone, `client` lives on in its keep-alive.
  json payload;
  bool signed_in = false;
  {
    std::shared_lock in_use(shared->owner_in_use);
    if (shared->released) return;
    try {
      payload = owner->backup_payload();
      signed_in = client.signed_in();
    } catch (const std::exception& e) {
      owner->log_->error("游戏退出自动备份失败\n{}", e.what());
      return;
    }
  }
  std::optional<Outcome<json>> answer;
  std::optional<std::string> failure;
  if (signed_in) {
    try {
      answer = client.request("PUT", "/api/profile", payload);
    } catch (const std::exception& e) {
      failure = e.what();
    }
  }
  std::shared_lock in_use(shared->owner_in_use);
  if (shared->released) return;
  if (failure) {
    owner->log_->error("游戏退出自动备份失败\n{}", *failure);
    return;
  }
  try {
    const json result = owner->finish_backup(payload, std::move(answer));
    owner->log_->info("游戏退出自动备份结果：mode={} ok={}",
                      as_text(member(result, "mode"), "None"),
                      as_text(member(result, "ok"), "None"));
  } catch (const std::exception& e) {
    owner->log_->error("游戏退出自动备份失败\n{}", e.what());
  }
}

void PlayerDataBackup::wait_for_auto_backups() {
  const auto shared = auto_backups_;
  std::unique_lock running(shared->running_mutex);
  shared->running_changed.wait(running, [&] { return shared->running == 0; });
}

void PlayerDataBackup::release_auto_backups(std::shared_ptr<const void> keep_alive) {
  std::unique_lock in_use(auto_backups_->owner_in_use);
  auto_backups_->released = true;
  auto_backups_->keep_alive = std::move(keep_alive);
}

}  // namespace hvk
