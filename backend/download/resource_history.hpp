#pragma once

// The download history of mods and maps: entries of submitted downloads waiting in memory, and the
// file data/resource_history.json that completed ones enter (at most one per kind and folder).

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "backend/core/json.hpp"
#include "backend/core/logging.hpp"

namespace hvk {

class ResourceHistory {
 public:
  explicit ResourceHistory(std::filesystem::path file);

  const std::filesystem::path& path() const { return file_; }

  // {kind, title, folder, url, time} with the local time of now.
  static json make_entry(const std::string& kind, const std::string& title,
                         const std::string& folder, const std::string& url);

  // Records the entry of a submitted download, replacing one under the same id.
  void put_pending(const std::string& task_id, json entry);
  // Takes the entry of a completed download out; nothing when there was none.
  std::optional<json> take_pending(const std::string& task_id);
  // A copy of the waiting entry; nothing when there is none.
  std::optional<json> pending(const std::string& task_id) const;

  // The entries in the file, oldest first; empty when it is missing, unreadable or not history.
  json load() const;
  // Adds `item` at the end, dropping entries of the same kind and folder. A file that holds no
  // history is first moved aside (resource_history.json.bak, or the first free .bak.N) and the
  // move logged. A failure to write is logged and the entry is lost.
  void save(const json& item);

 private:
  void set_aside(const std::string& damage) const;

  std::filesystem::path file_;
  Logger log_;
  // Over the waiting entries and every read-change-write of the file.
  mutable std::mutex lock_;
  std::map<std::string, json> pending_;
};

}  // namespace hvk
