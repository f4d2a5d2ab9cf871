/*
 * Holds the settings as one JSON object in memory and writes it back as a whole. Construction
 * loads it: the file is merged over the defaults, protected secrets are decrypted, and retired
 * addresses are replaced, which leads to a save. Secrets are plain text in memory, and save()
 * encrypts them in a copy. The accessors take the hold themselves, while load()'s two helpers rely
 * on the one load() has taken. A file that cannot be parsed or written is logged, and the program
 * goes on with the values in memory.
 */
#include "backend/settings/config.hpp"

#include <fstream>
#include <iterator>
#include <optional>

#include "backend/core/endpoints.hpp"
#include "backend/core/logger_names.hpp"
#include "backend/core/path_text.hpp"
#include "backend/core/text.hpp"
#include "backend/platform/files.hpp"

namespace hvk {
namespace {

struct SecretSlot {
  const char* record;
  const char* member;
};
// Loading and saving both walk this table, so an entry is covered in both directions; a secret
// left out would be written as plain text.
constexpr SecretSlot SECRETS[] = {{"account", "token"}, {"frp", "auth_token"}};

std::string default_install_path([[maybe_unused]] const std::filesystem::path& home) {
#ifdef _WIN32
  return "D:\\RustedWarfare";
#else
  return path_text(home / "RustedWarfare");
#endif
}

}  // namespace

// load() starts from these values and the address migrations copy from them, so the keys those
// read (game_download_primary, health_service, account, frp) must stay.
json default_config(const std::filesystem::path& home) {
  const std::string account_url(endpoints::ACCOUNT_SERVICE_URL);
  const std::string archive_url(endpoints::GAME_ARCHIVE_URL);
  // A braced list whose items are all pairs starting with a string becomes a JSON object; any
  // other list would become an array.
  return json{
      {"game_install_path", default_install_path(home)},
      {"game_exe_name", "RustedWarfare.exe"},
      {"game_download_primary", archive_url},
      {"game_download_backup", archive_url},
      {"download_speed_limit_kbps", 0},
      {"last_launch_args", ""},
      {"close_behavior", "ask"},
      {"fullscreen_tutorial_seen", false},
      {"window", {{"width", 1280}, {"height", 800}}},
      {"purchase_tip_count", 0},
      {"purchase_tip_threshold", 0},
      {"purchase_tip_total", 0},
      {"disclaimer_seen", false},
      {"fault_diagnose_enabled", true},
      {"appearance",
       {{"theme", "light"},
        {"density", "comfortable"},
        {"background_image", ""},
        {"panel_opacity", 100},
        {"home_modules", {{"launch", true}, {"download", true}}}}},
      {"health_service", {{"base_url", account_url}, {"timeout", 5}}},
      {"frp",
       {{"enabled", false},
        {"server_addr", std::string(endpoints::TUNNEL_SERVER_HOST)},
        {"server_port", 7000},
        {"auth_token", ""},
        {"proxy_name", "rw-game"},
        {"proxy_type", "tcp"},
        {"local_ip", "127.0.0.1"},
        {"local_port", 5123},
        {"frpc_path", ""}}},
      {"account",
       {{"base_url", account_url},
        {"timeout", 5},
        {"username", ""},
        {"token", ""},
        {"last_backup_at", ""}}},
      {"account_backup_enabled", true},
      // Added after the first releases, so it sits after every older key.
      {"minimize_on_launch", true},
  };
}

namespace {

std::filesystem::path sibling_with_suffix(const std::filesystem::path& path, const char* suffix) {
  std::filesystem::path result = path;
  // Only the last extension is replaced, so config.json with ".json.bak" gives config.json.bak.
  result.replace_extension(suffix);
  return result;
}

// Reads the file as a JSON object; throws with a readable text when it is not one.
json read_config_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("无法读取文件");
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (text.starts_with("\xEF\xBB\xBF")) throw std::runtime_error("文件以 UTF-8 BOM 开头");
  if (!is_valid_utf8(text)) throw std::runtime_error("文件不是有效的 UTF-8");
  json parsed = parse_json(text);
  // load() merges by key, so a list or a bare value at the top is refused.
  if (!parsed.is_object()) throw std::runtime_error("顶层不是 JSON 对象");
  return parsed;
}

bool text_contains(const json& value, std::string_view needle) {
  // The type is tested first because get_ref throws on a value that is no string.
  return value.is_string() && value.get_ref<const std::string&>().find(needle) != std::string::npos;
}

}  // namespace

const std::string_view STEAM_PURCHASE_URL = endpoints::STORE_PAGE_URL;

ConfigKeyError::ConfigKeyError(std::string_view key)
    : std::out_of_range("'" + std::string(key) + "'") {}

// data_ is copied from defaults_, so the class must declare defaults_ first. An early return from
// load() then still leaves a complete set of values.
Config::Config(std::filesystem::path path, std::shared_ptr<const platform::SecretCipher> cipher,
               const std::filesystem::path& home)
    : path_(std::move(path)),
      cipher_(std::move(cipher)),
      defaults_(default_config(home)),
      data_(defaults_),
      log_(get_logger(logger_names::CONFIG)) {
  load();
}

void Config::load() {
  // save() takes the hold again further down, so it must be re-entrant within one thread.
  Hold lock = hold();
  std::error_code ec;
  if (!std::filesystem::exists(path_, ec)) return;

  json file;
  try {
    file = read_config_file(path_);
  } catch (const std::exception& e) {
    // The unreadable file is moved away because the next save() would replace it. The result is
    // empty when the move failed, and another name than config.json.bak when that one was taken.
    const std::optional<std::filesystem::path> aside =
        platform::move_aside(path_, sibling_with_suffix(path_, ".json.bak"));
    std::string detail = e.what();
    if (!aside)
      detail += "；无法移走原文件，下次保存时将被覆盖";
    else if (*aside != sibling_with_suffix(path_, ".json.bak"))
      detail += "；" + path_text(sibling_with_suffix(path_, ".json.bak").filename()) +
                " 已存在，原文件已移到 " + path_text(aside->filename());
    log_->warn("配置文件解析失败（{}），已备份并回退默认值", detail);
    return;
  }

  json merged = defaults_;
  for (auto& [key, value] : file.items()) {
    // These two merge one level deep: a file with only a window width of 900 keeps the default
    // height of 800. Other records, and nested ones such as home_modules, replace the default
    // whole.
    const bool shallow_merge = key == "window" || key == "appearance";
    if (shallow_merge && value.is_object() && merged[key].is_object()) {
      for (auto& [name, item] : value.items())
        merged[key][name] = std::move(item);
    } else {
      merged[key] = std::move(value);
    }
  }
  data_ = std::move(merged);
  // Secrets come before the migration, because the migration may save, and save() would hand text
  // that is still protected to protect() as if it were plain.
  reveal_secrets();
  if (migrate_legacy_urls()) save();
}

void Config::reveal_secrets() {
  for (const auto& slot : SECRETS) {
    auto record = data_.find(slot.record);
    if (record == data_.end() || !record->is_object()) continue;
    auto it = record->find(slot.member);
    if (it == record->end() || !it->is_string()) continue;
    const std::string stored = it->get<std::string>();
    // A secret found in plain text is kept as it is and gets encrypted at the next save.
    if (!platform::SecretCipher::is_protected(stored)) continue;
    // A secret that cannot be decrypted is emptied in memory only; the file keeps its text until
    // the next save.
    if (auto plain = cipher_->unprotect(stored)) {
      *it = std::move(*plain);
    } else {
      *it = "";
      log_->warn("配置中的 {}.{} 无法解密（可能来自其他用户或其他电脑），已清空", slot.record,
                 slot.member);
    }
  }
}

bool Config::migrate_legacy_urls() {
  const std::string retired(endpoints::RETIRED_SERVER_ADDRESS);
  bool changed = false;

  for (const char* key : {"game_download_primary", "game_download_backup"}) {
    const json& value = data_[key];
    // A match anywhere in the text is enough, so the scheme and the path of the old address do not
    // matter.
    if (text_contains(value, retired + ":25654") ||
        text_contains(value, endpoints::RETIRED_DOWNLOAD_HOST)) {
      data_[key] = defaults_["game_download_primary"];
      log_->info("配置迁移：{} 由旧地址覆盖为新地址", key);
      changed = true;
    }
  }

  // Only base_url is replaced; the record's time-out and token stay. The marker includes the port,
  // so the old host on an unrelated port is left alone.
  const auto migrate_base_url = [&](const char* record, const std::string& marker) {
    json& value = data_[record];
    if (!value.is_object()) return;
    if (as_text(member(value, "base_url")).find(marker) == std::string::npos) return;
    value["base_url"] = defaults_[record]["base_url"];
    log_->info("配置迁移：{}.base_url 由旧地址覆盖为新地址", record);
    changed = true;
  };
  migrate_base_url("health_service", retired + ":13711");
  migrate_base_url("account", retired + ":48117");

  // The address is compared whole because the port is a member of its own. Both are reset
  // together, even when the stored port was a custom one.
  if (json& frp = data_["frp"]; frp.is_object() && member(frp, "server_addr") == retired) {
    frp["server_addr"] = defaults_["frp"]["server_addr"];
    frp["server_port"] = defaults_["frp"]["server_port"];
    log_->info("配置迁移：frp server 由旧地址覆盖为新地址");
    changed = true;
  }
  return changed;
}

json Config::with_protected_secrets() const {
  // Encryption works on a copy, so the running program keeps its plain secrets.
  json out = data_;
  for (const auto& slot : SECRETS) {
    auto record = out.find(slot.record);
    if (record == out.end() || !record->is_object()) continue;
    auto it = record->find(slot.member);
    // An empty secret is stored as empty text and not encrypted.
    if (it == record->end() || !it->is_string() || it->get_ref<const std::string&>().empty())
      continue;
    try {
      *it = cipher_->protect(it->get_ref<const std::string&>());
    } catch (const std::exception& e) {
      // Everything else is still worth saving; the secret itself never goes to disk in the clear.
      *it = "";
      log_->warn("配置中的 {}.{} 无法加密（{}），已按空值保存", slot.record, slot.member, e.what());
    }
  }
  return out;
}

void Config::save() {
  // Held through the write as well, so two threads saving this object cannot use the same
  // temporary file at once.
  Hold lock = hold();
  try {
    // A bare file name has no parent path, so the current folder stands in for it.
    std::filesystem::create_directories(path_.parent_path().empty() ? "." : path_.parent_path());
    platform::write_file_atomically(path_, dump_file(with_protected_secrets()),
                                    sibling_with_suffix(path_, ".json.tmp"));
  } catch (const std::exception& e) {
    // The caller gets no sign of a failed save; the change stays in memory and goes out with the
    // next one that succeeds.
    log_->warn("保存配置失败：{}", e.what());
  }
}

// Returns a copy, so editing the result changes nothing here. A caller that reads, alters and puts
// back must keep hold() over all three steps, as update_account_settings() does.
json Config::get(std::string_view key, json fallback) const {
  Hold lock = hold();
  const auto it = data_.find(key);
  return it == data_.end() ? fallback : *it;
}

// Changes memory only; the file follows at the next save().
void Config::set(std::string_view key, json value) {
  Hold lock = hold();
  data_[std::string(key)] = std::move(value);
}

void Config::update(const json& pairs) {
  Hold lock = hold();
  if (!pairs.is_object()) return;
  // Each top-level value is replaced whole, unlike in load(): a window object holding only a width
  // would drop the height.
  for (const auto& [key, value] : pairs.items())
    data_[key] = value;
}

json Config::all() const {
  Hold lock = hold();
  return data_;
}

json Config::at(std::string_view key) const {
  Hold lock = hold();
  const auto it = data_.find(key);
  // Unlike get(), a missing key is an error here.
  if (it == data_.end()) throw ConfigKeyError(key);
  return *it;
}

bool Config::contains(std::string_view key) const {
  Hold lock = hold();
  // Keys from the defaults count as present even when the file lacks them.
  return data_.contains(key);
}

}  // namespace hvk
