/*
 * Holds history entries in memory while their downloads run and adds completed ones to a JSON
 * file. An entry is put under its task id, taken out on completion and handed to save(), which
 * rereads the file, drops entries of the same kind and folder and writes the whole list back. One
 * mutex covers the waiting entries and the saves; load() does not take it.
 */
#include "backend/download/resource_history.hpp"

#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>

#include "backend/core/logger_names.hpp"
#include "backend/core/path_text.hpp"
#include "backend/core/text.hpp"
#include "backend/core/time_format.hpp"
#include "backend/platform/files.hpp"

namespace hvk {
namespace {

// The entries of a history file and, when it holds no history, why not.
struct HistoryFile {
  json items = json::array();
  std::optional<std::string> damage;
};

// An absent file gives an empty list and no damage; a file that is present but unusable gives an
// empty list and the reason. That difference decides whether save() moves the old file aside.
HistoryFile read_history(const std::filesystem::path& file) {
  HistoryFile read;
  std::error_code ec;
  // The link itself is examined, not its target, so a dangling link counts as present and then
  // ends as damage when it cannot be opened.
  if (!std::filesystem::exists(std::filesystem::symlink_status(file, ec))) return read;
  try {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("无法读取文件");
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) throw std::runtime_error("无法读取文件");
    const json data = parse_json_or_discarded(text);
    if (data.is_discarded()) throw std::runtime_error("不是有效的 JSON");
    if (!data.is_object()) throw std::runtime_error("顶层不是 JSON 对象");
    // An object without "items" is an empty history, not a damaged one.
    const json listed = data.value("items", json::array());
    if (!listed.is_array()) throw std::runtime_error("items 不是列表");
    // Elements that are not objects are skipped, so the next save() writes the list without them.
    for (const json& entry : listed)
      if (entry.is_object()) read.items.push_back(entry);
  } catch (const std::exception& e) {
    // Clears whatever was gathered before the failure, so `damage` comes with an empty list.
    read.items = json::array();
    read.damage = e.what();
  }
  return read;
}

}  // namespace

ResourceHistory::ResourceHistory(std::filesystem::path file)
    : file_(std::move(file)), log_(get_logger(logger_names::BRIDGE)) {}

json ResourceHistory::make_entry(const std::string& kind, const std::string& title,
                                 const std::string& folder, const std::string& url) {
  return json{
      {"kind", kind}, {"title", title}, {"folder", folder}, {"url", url}, {"time", local_now()}};
}

void ResourceHistory::put_pending(const std::string& task_id, json entry) {
  std::lock_guard lock(lock_);
  pending_[task_id] = std::move(entry);
}

// Finding and erasing happen under one lock, so of two callers with the same id just one gets the
// entry.
std::optional<json> ResourceHistory::take_pending(const std::string& task_id) {
  std::lock_guard lock(lock_);
  const auto it = pending_.find(task_id);
  if (it == pending_.end()) return std::nullopt;
  json entry = std::move(it->second);
  pending_.erase(it);
  return entry;
}

std::optional<json> ResourceHistory::pending(const std::string& task_id) const {
  std::lock_guard lock(lock_);
  const auto it = pending_.find(task_id);
  if (it == pending_.end()) return std::nullopt;
  return it->second;
}

json ResourceHistory::load() const {
  return read_history(file_).items;
}

void ResourceHistory::save(const json& item) {
  // Held from the read to the write: two saves at once could otherwise start from the same list,
  // and the later write would drop the other's entry.
  std::lock_guard lock(lock_);
  HistoryFile read = read_history(file_);
  if (read.damage) set_aside(*read.damage);
  json items = json::array();
  for (json& entry : read.items) {
    // Both kind and folder must match: saving mod A into [mod A, map A, mod B] gives [map A, mod
    // B, mod A].
    if (member(entry, "kind") == member(item, "kind") &&
        member(entry, "folder") == member(item, "folder"))
      continue;
    items.push_back(std::move(entry));
  }
  items.push_back(item);
  try {
    std::filesystem::create_directories(file_.parent_path());
    platform::write_file_atomically(file_, with_crlf(dump_file(json{{"items", items}})),
                                    with_name_suffix(file_, ".tmp"));
  } catch (const std::exception& e) {
    log_->warn("保存下载历史失败：{}", e.what());
  }
}

void ResourceHistory::set_aside(const std::string& damage) const {
  // Whatever the file holds may still be read by hand; it is never overwritten unseen.
  if (const auto aside = platform::move_aside(file_, with_name_suffix(file_, ".bak")))
    log_->warn("下载历史文件无法读取（{}），已移到 {}，重新开始记录", damage,
               path_text(aside->filename()));
  else
    log_->warn("下载历史文件无法读取（{}），也无法移走，将被新的记录覆盖", damage);
}

}  // namespace hvk
