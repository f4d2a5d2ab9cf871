/*
 * Gathers the game's identity text and the still-installed entries of the download history into
 * one JSON payload, then stores it with the account service or in a local file, and writes a
 * stored identity back on request. A backup runs in three steps: build the payload, offer it to
 * the service when signed in, and settle the outcome, where a refusal or failure falls through to
 * the local file. Manual and automatic backups share these steps; the automatic one adds stop
 * checks between them. An empty identity means "none here" at each step, and storing then tries to
 * hold on to the identity saved earlier.
 */
#include "backend/account/player_data_backup.hpp"

#include <fstream>
#include <iterator>

#include "backend/core/logger_names.hpp"
#include "backend/core/path_text.hpp"
#include "backend/core/text.hpp"
#include "backend/core/time_format.hpp"
#include "backend/game/game_folders.hpp"
#include "backend/platform/failure_kinds.hpp"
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
  // Binary mode leaves the line ends as they are on disk, so the loop below alone decides how they
  // are converted, the same on every platform.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("无法打开 " + path_text(path));
  const std::string raw{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // The iterators stop at a read error just as at the end of the file; without this check a
  // truncated identity would pass as the whole one.
  if (in.bad()) throw std::runtime_error("读取失败 " + path_text(path));
  std::string text;
  for (std::size_t pos = 0; pos < raw.size();) {
    const std::size_t start = pos;
    const std::optional<char32_t> cp = decode_code_point(raw, pos);
    // The loop has no step of its own: it counts on decode_code_point moving pos forward even over
    // invalid bytes, which are then skipped.
    if (!cp) continue;
    if (*cp == '\r') {
      text += '\n';
      // Takes the LF of a CRLF pair along with its CR, so that "a\r\nb\rc" becomes "a\nb\nc" and
      // not a text with an extra blank line.
      if (pos < raw.size() && raw[pos] == '\n') ++pos;
      continue;
    }
    text.append(raw, start, pos - start);
  }
  return text;
}

// Either part is enough: a backup with resources but no identity still counts as one, and so does
// the reverse.
bool has_content(const json& backup) {
  return truthy(member(backup, "preferences_xml")) || truthy(member(backup, "mods"));
}

std::string identity_of(const json& backup) {
  return string_or_empty(member(backup, "preferences_xml"));
}

// Why the service did not take a request, for the page: why no answer came, or the service's
// own refusal (its error, or `otherwise`).
Failure reason_of(const Outcome<json>& answer, std::string_view otherwise) {
  // A request without an answer keeps its own failure kind; an answer that refuses always becomes
  // DENIED, with the fallback text when it gives no error string.
  if (!answer) return answer.failure();
  std::string error = string_or_empty(member(*answer, "error"));
  return Failure{FailureKind::DENIED, error.empty() ? std::string(otherwise) : error};
}

// Adds "cloud_error" and "cloud_error_kind" to a record.
void add_cloud_error(json& record, const Failure& failure) {
  record["cloud_error"] = failure.error;
  record["cloud_error_kind"] = to_string(failure.kind);
}

// What a backup made of the identity.
const char* identity_state(const json& payload, bool kept) {
  // Must be tested first: a kept identity was never put into the caller's payload, which is still
  // empty here and would otherwise read as "missing".
  if (kept) return "kept";
  return identity_of(payload).empty() ? "missing" : "backed_up";
}

// A resource of the history still installed: its file, or a folder of an older install. Maps
// come from the resource site as .tmx files and from the mod platform as .rwmod files.
bool still_installed(const fs::path& root, const std::string& folder, std::string_view kind) {
  // The error_code overloads make a path that cannot be examined count as not installed instead of
  // throwing. For folder "a", a mod matches "a.rwmod" or a directory "a"; a map matches "a.tmx" as
  // well.
  std::error_code ec;
  if (fs::is_regular_file(root / text_path(folder + ".rwmod"), ec)) return true;
  if (kind == "map" && fs::is_regular_file(root / text_path(folder + ".tmx"), ec)) return true;
  return fs::is_directory(root / text_path(folder), ec);
}

// The local backup file's object; an empty one when it is missing, unreadable or no object.
json read_backup_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return json::object();
  try {
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    json data = parse_json(text);
    return data.is_object() ? data : json::object();
  } catch (const json::exception&) {
    return json::object();
  }
}

// Passes a failure through untouched, so the extra member only ever lands on a successful result.
Outcome<json> with_member(Outcome<json> result, const char* key, json value) {
  if (!result) return result;
  json changed = *result;
  changed[key] = std::move(value);
  return changed;
}

}  // namespace

PlayerDataBackup::PlayerDataBackup(Config& config, AccountClient& client, Sources sources)
    : config_(config),
      client_(client),
      sources_(std::move(sources)),
      log_(get_logger(logger_names::BRIDGE)),
      auto_backups_(platform::set_current_thread_name) {}

PlayerDataBackup::~PlayerDataBackup() {
  stop_auto_backups();
}

json PlayerDataBackup::backup_payload() const {
  std::string identity;
  if (const auto found = find_preferences()) {
    try {
      identity = read_identity_text(*found);
    } catch (const std::exception& e) {
      // An unreadable file does not end the backup: the identity stays empty, and the storing step
      // then treats it like a missing file and keeps the stored one.
      log_->warn("读取身份文件失败：{}", e.what());
    }
  }

  json mods = json::array();
  const GameLocation game = sources_.game();
  for (const json& entry : sources_.load_history()) {
    if (!entry.is_object()) continue;
    const std::string kind = as_text(entry.value("kind", json("mod")));
    const std::string folder = as_text(member(entry, "folder"));
    const std::string url = as_text(member(entry, "url"));
    // An entry without a kind counts as a mod. Without a folder it could not be looked up on disk,
    // and without a url it could not be downloaded again, so either gap drops it.
    if ((kind != "mod" && kind != "map") || folder.empty() || url.empty()) continue;
    if (!still_installed(game.resource_dir(kind), folder, kind)) continue;
    mods.push_back(
        json{{"title", entry.value("title", json(folder))}, {"url", url}, {"kind", kind}});
  }
  return json{{"preferences_xml", identity}, {"mods", mods}};
}

json PlayerDataBackup::load_local_backup() const {
  std::lock_guard lock(local_file_mutex_);
  return read_backup_file(local_backup_path());
}

// The lock spans both the read of the old file and its replacement, so no other save can slip in
// between and have its identity lost.
bool PlayerDataBackup::save_local_backup(const json& payload) {
  std::string identity = identity_of(payload);
  std::lock_guard lock(local_file_mutex_);
  const fs::path path = local_backup_path();
  bool kept = false;
  if (identity.empty()) {
    // Reads the file directly, because load_local_backup would lock the same non-recursive mutex a
    // second time.
    identity = identity_of(read_backup_file(path));
    kept = !identity.empty();
  }
  const json file = {{"source", "local"},
                     {"backed_up_at", local_now()},
                     {"preferences_xml", identity},
                     {"mods", member(payload, "mods")}};
  fs::create_directories(path.parent_path());
  // The text goes through a ".tmp" neighbour, so a failed write does not leave a half-written
  // backup in place of the old one.
  platform::write_file_atomically(path, with_crlf(dump_file(file)), with_name_suffix(path, ".tmp"));
  return kept;
}

// Answers from the settings, the disk and the installed counts without sending a backup request.
// The mode follows the sign-in alone: "cloud" does not mean that a backup was taken, which
// last_backup_at tells.
BackupStatus PlayerDataBackup::account_backup_status() const {
  const json payload = backup_payload();
  const json local = load_local_backup();
  const AccountSettings account = client_.settings();
  const bool logged_in = account.signed_in();
  const auto found = find_preferences();

  std::string last = account.last_backup_at;
  // The account's time wins; the local file's is used only when the account has none.
  if (last.empty()) last = as_text(member(local, "backed_up_at"));
  return BackupStatus{.logged_in = logged_in,
                      .mode = logged_in ? "cloud" : (has_content(local) ? "local" : "none"),
                      .auto_enabled = account.backup_after_game,
                      .preferences = found,
                      .backup_mods = payload["mods"].size(),
                      .installed_mods = sources_.installed_count("mod"),
                      .installed_maps = sources_.installed_count("map"),
                      .last_backup_at = std::move(last)};
}

json PlayerDataBackup::account_backup_now() {
  const json payload = backup_payload();
  std::optional<ServiceAnswer> sent;
  if (client_.signed_in()) sent = send_to_service(client_, payload);
  return finish_backup(payload, std::move(sent));
}

// Works on its own copy of the payload: an identity fetched from the service goes into the upload
// but not into the caller's payload, so a later local save still decides for itself. The stop
// token reaches both requests.
PlayerDataBackup::ServiceAnswer PlayerDataBackup::send_to_service(const AccountClient& client,
                                                                  json payload,
                                                                  std::stop_token stop) {
  bool kept = false;
  if (identity_of(payload).empty()) {
    // Gives up before the upload when this read fails; the failed read is then returned as the
    // service's answer, which sends the caller on to the local file.
    Outcome<json> stored = client.request("GET", "/api/profile", nullptr, stop);
    // Without the stored copy in hand an upload could replace its identity with nothing.
    if (!stored || member(*stored, "ok") != true) return {std::move(stored), false};
    if (std::string identity = identity_of(*stored); !identity.empty()) {
      payload["preferences_xml"] = std::move(identity);
      kept = true;
    }
  }
  return {client.request("PUT", "/api/profile", payload, std::move(stop)), kept};
}

// Three cases meet here: an accepted upload returns at once and leaves the local file alone, a
// failed one is saved locally with its reason attached, and no upload at all is a plain local
// save.
json PlayerDataBackup::finish_backup(const json& payload, std::optional<ServiceAnswer> sent) {
  const std::size_t count = payload["mods"].size();
  std::optional<Failure> cloud_error;
  if (sent) {
    const Outcome<json>& answer = sent->answer;
    if (answer && member(*answer, "ok") == true) {
      json taken = *answer;
      AccountChange backed_up;
      backed_up.last_backup_at = taken.value("updated_at", json(""));
      // Recorded only after the service has accepted, so a failed upload leaves the account's last
      // backup time as it was.
      client_.update_account(backed_up);
      if (sent->identity_kept) log_->info("本机没有可用的身份文件，云端备份保留了原有的身份");
      taken["mode"] = "cloud";
      taken["mods"] = count;
      taken["identity"] = identity_state(payload, sent->identity_kept);
      return taken;
    }
    log_->warn("云端备份不可用（{}），自动降级为本地备份", error_of(answer));
    cloud_error = reason_of(answer, "账号服务没有接受这次备份");
  }
  bool kept = false;
  try {
    kept = save_local_backup(payload);
    if (kept) log_->info("本机没有可用的身份文件，本地备份保留了原有的身份");
  } catch (const std::exception& e) {
    log_->warn("保存本地备份失败：{}", e.what());
    // Nothing was kept anywhere: saying "backed up" would be false.
    json failed = {{"ok", false},
                   {"error", std::string("本地备份没有保存：") + e.what()},
                   {"kind", to_string(platform::failure_kind_of(e))}};
    // With both places failed, the result carries both reasons: the local one as error, the
    // service's as cloud_error.
    if (cloud_error) add_cloud_error(failed, *cloud_error);
    return failed;
  }
  json result = {{"ok", true},
                 {"mode", "local"},
                 {"mods", count},
                 {"updated_at", local_now()},
                 {"identity", identity_state(payload, kept)}};
  if (cloud_error) add_cloud_error(result, *cloud_error);
  return result;
}

// The service's copy is used when it has content, then the local file. NOT_FOUND is returned only
// when the service gave no usable answer and the local file is empty too.
Outcome<json> PlayerDataBackup::account_restore() {
  std::optional<Failure> cloud_error;
  if (client_.signed_in()) {
    const auto answer = client_.request("GET", "/api/profile");
    if (answer && member(*answer, "ok") == true) {
      if (has_content(*answer)) return apply_restore(*answer, "cloud");
      // An empty copy on the service restores nothing; the local file may hold what is wanted.
      const json local = load_local_backup();
      // With both copies empty the service's answer is still returned as a success that restored
      // nothing, since the service itself did respond.
      if (!has_content(local)) return apply_restore(*answer, "cloud");
      log_->info("云端备份为空，改用本地备份恢复");
      return with_member(apply_restore(local, "local"), "cloud_empty", true);
    }
    log_->warn("云端恢复不可用（{}），尝试本地备份", error_of(answer));
    cloud_error = reason_of(answer, "账号服务没有给出备份");
  }
  const json local = load_local_backup();
  if (!has_content(local))
    return Failure{FailureKind::NOT_FOUND, "云端不可用且本机无备份，无法恢复"};
  Outcome<json> restored = apply_restore(local, "local");
  // A failed write of the identity is returned as it is; the service's reason is added only to a
  // restore that worked.
  if (!cloud_error || !restored) return restored;
  json changed = *restored;
  add_cloud_error(changed, *cloud_error);
  return changed;
}

std::optional<fs::path> PlayerDataBackup::find_preferences() const {
  return find_preferences_file(sources_.game().root, sources_.home);
}

fs::path PlayerDataBackup::restore_preferences_path() const {
  if (auto found = find_preferences()) return *found;
  // Where the identity goes when no file exists yet; apply_restore creates the missing folders.
  return sources_.home / "Documents" / "Rusted Warfare" / "preferences.xml";
}

// Writes only the identity to disk. The list of resources is handed back inside the result and
// nothing is downloaded here; with no identity, preferences stays false and the file on disk is
// not touched.
Outcome<json> PlayerDataBackup::apply_restore(const json& data, std::string_view mode) {
  json restored = {{"preferences", false}, {"preferences_path", ""}};
  const std::string identity = as_text(member(data, "preferences_xml"));
  if (!identity.empty()) {
    const fs::path target = restore_preferences_path();
    try {
      std::lock_guard lock(identity_file_mutex_);
      fs::create_directories(target.parent_path());
#ifdef _WIN32
      // Backups hold LF line ends, since reading normalised them; Windows gets CRLF back, other
      // systems the text as stored.
      const std::string bytes = with_crlf(identity);
#else
      const std::string& bytes = identity;
#endif
      platform::write_file_atomically(target, bytes, with_name_suffix(target, ".hvk.tmp"));
    } catch (const std::exception& e) {
      return Failure{platform::failure_kind_of(e), std::string("写回身份文件失败：") + e.what()};
    }
    restored = {{"preferences", true}, {"preferences_path", path_text(target)}};
  }
  json result = data.is_object() ? data : json::object();
  // The local file has no ok member, so it gets one here, while a service's answer keeps its own.
  if (!result.contains("ok")) result["ok"] = true;
  result["restored"] = restored;
  result["mode"] = mode;
  return result;
}

void PlayerDataBackup::auto_backup_after_game() {
  // The setting is read after each game, so a change takes effect at the next one.
  if (!read_account_settings(config_).backup_after_game) return;
  auto_backups_.start("auto-backup",
                      [this](std::stop_token stop) { run_auto_backup(std::move(stop)); });
}

void PlayerDataBackup::run_auto_backup(std::stop_token stop) {
  json payload;
  bool signed_in = false;
  // Each stage catches its own exceptions, because this runs on a background thread with no caller
  // to report to; the log is the only outlet.
  try {
    payload = backup_payload();
    signed_in = client_.signed_in();
  } catch (const std::exception& e) {
    log_->error("游戏退出自动备份失败\n{}", e.what());
    return;
  }
  std::optional<ServiceAnswer> sent;
  std::optional<std::string> failure;
  if (signed_in && !stop.stop_requested()) {
    try {
      sent = send_to_service(client_, payload, stop);
    } catch (const std::exception& e) {
      // Held back instead of logged at once: the stop check comes first, so a request broken off
      // by closing the program is not reported as an error.
      failure = e.what();
    }
  }
  // The program is closing: the service's answer, if any came, is not acted on.
  if (stop.stop_requested()) return;
  if (failure) {
    log_->error("游戏退出自动备份失败\n{}", *failure);
    return;
  }
  try {
    const json result = finish_backup(payload, std::move(sent));
    log_->info("游戏退出自动备份结果：mode={} ok={}", as_text(member(result, "mode"), "None"),
               as_text(member(result, "ok"), "None"));
  } catch (const std::exception& e) {
    log_->error("游戏退出自动备份失败\n{}", e.what());
  }
}

void PlayerDataBackup::wait_for_auto_backups() {
  auto_backups_.wait_idle();
}

void PlayerDataBackup::stop_auto_backups() {
  auto_backups_.stop_and_join();
}

}  // namespace hvk
