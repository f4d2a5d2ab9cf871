#include "backend/saves/save_listing.hpp"

#include <chrono>
#include <set>

#include "backend/core/os_error.hpp"
#include "backend/core/path_text.hpp"
#include "backend/diagnose/game_folders.hpp"
#include "backend/platform/text_case.hpp"

namespace hvk {
namespace {

constexpr const char* kJoin = "；";

std::string slashed_folded(const std::filesystem::path& path) {
  std::string text = path_text(path);
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  return platform::lower_case(text);
}

std::string relative_text(const std::filesystem::path& file, const std::filesystem::path& folder) {
  std::string text;
  for (const auto& component : file.lexically_relative(folder)) {
    if (!text.empty()) text += '/';
    text += path_text(component);
  }
  return text;
}

// Standard libraries offer one or the other of the two conversions; the unused one is never
// instantiated.
template <class FileTime>
std::chrono::system_clock::time_point system_time(FileTime when) {
  using Clock = typename FileTime::clock;
  using std::chrono::system_clock;
  if constexpr (requires { Clock::to_sys(when); })
    return std::chrono::time_point_cast<system_clock::duration>(Clock::to_sys(when));
  else
    return std::chrono::time_point_cast<system_clock::duration>(clock_cast<system_clock>(when));
}

std::optional<std::int64_t> modified_seconds(const std::filesystem::path& file) {
  std::error_code ec;
  const auto when = std::filesystem::last_write_time(file, ec);
  if (ec) return std::nullopt;
  const auto system = system_time(when);
  return std::chrono::duration_cast<std::chrono::seconds>(system.time_since_epoch()).count();
}

}  // namespace

json SaveItem::to_json() const {
  return json{{"name", name}, {"relpath", relpath}, {"path", path},
              {"size", size}, {"mtime", mtime},     {"location", location}};
}

json SaveListing::to_json() const {
  json listed_dirs = json::array();
  for (const auto& dir : dirs)
    listed_dirs.push_back(path_text(dir));
  json listed_items = json::array();
  for (const auto& item : items)
    listed_items.push_back(item.to_json());
  return json{{"dirs", std::move(listed_dirs)}, {"items", std::move(listed_items)}};
}

std::string save_location_label(const std::filesystem::path& saves_dir,
                                const std::filesystem::path& game_root) {
  return std::string(slashed_folded(saves_dir) == slashed_folded(game_root / "saves")
                         ? SAVES_IN_GAME_DIR
                         : SAVES_IN_DOCUMENTS);
}

SaveListing list_saves(const SavePlaces& places) {
  SaveListing listing;
  listing.dirs = find_saves_dirs(places.game_root, places.home);
  for (const auto& dir : listing.dirs) {
    const std::string location = save_location_label(dir, places.game_root);
    for (const auto& file : iter_save_files(dir)) {
      std::error_code ec;
      const auto size = std::filesystem::file_size(file, ec);
      const auto mtime = modified_seconds(file);
      if (ec || !mtime) continue;
      listing.items.push_back(SaveItem{.name = path_text(file.filename()),
                                       .relpath = relative_text(file, dir),
                                       .path = path_text(file),
                                       .size = size,
                                       .mtime = *mtime,
                                       .location = location});
    }
  }
  return listing;
}

json delete_saves(const SavePlaces& places, const json& paths) {
  if (!paths.is_array() || paths.empty())
    return json{{"ok", false}, {"error", "未选择要删除的存档"}};
  std::set<std::string> listed;
  for (const auto& item : list_saves(places).items)
    listed.insert(item.path);

  std::string errors;
  std::int64_t removed = 0;
  const auto collect = [&errors](const std::string& text) {
    if (!errors.empty()) errors += kJoin;
    errors += text;
  };
  for (const auto& given : paths) {
    const std::string text = as_text(given);
    const std::filesystem::path file = text_path(text);
    const std::string name = path_text(file.filename());
    if (!given.is_string() || !listed.contains(text)) {
      collect("存档不存在：" + name);
      continue;
    }
    std::error_code ec;
    if (std::filesystem::remove(file, ec)) {
      ++removed;
      continue;
    }
    // Gone since the listing: the system's own answer for a missing file.
    if (!ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
    collect("删除 " + name + " 失败：" + os_error_text(ec, file));
  }
  return json{{"ok", errors.empty()},
              {"error", errors.empty() ? json() : json(errors)},
              {"removed", removed}};
}

}  // namespace hvk
