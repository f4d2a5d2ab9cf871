#include "backend/download/resource_history.hpp"

#include <fstream>
#include <iterator>

#include "backend/core/path_text.hpp"
#include "backend/core/text.hpp"
#include "backend/core/time_format.hpp"
#include "backend/platform/files.hpp"

namespace hvk {

ResourceHistory::ResourceHistory(std::filesystem::path file)
    : file_(std::move(file)), log_(get_logger("backend.bridge")) {}

json ResourceHistory::make_entry(const std::string& kind, const std::string& title,
                                 const std::string& folder, const std::string& url) {
  return json{
      {"kind", kind}, {"title", title}, {"folder", folder}, {"url", url}, {"time", local_now()}};
}

void ResourceHistory::put_pending(const std::string& task_id, json entry) {
  std::lock_guard lock(lock_);
  pending_[task_id] = std::move(entry);
}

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
  json items = json::array();
  try {
    std::ifstream in(file_, std::ios::binary);
    if (!in) return items;
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const json data = parse_json(text);
    if (!data.is_object()) return items;
    const json listed = data.value("items", json::array());
    if (!listed.is_array()) return items;
    for (const json& entry : listed)
      if (entry.is_object()) items.push_back(entry);
  } catch (const std::exception&) {
    return json::array();
  }
  return items;
}

void ResourceHistory::save(const json& item) {
  std::lock_guard lock(lock_);
  json items = json::array();
  for (json& entry : load()) {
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

}  // namespace hvk
