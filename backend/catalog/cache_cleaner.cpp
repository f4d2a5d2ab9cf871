/*
 * Deletes the chosen downloads and saves, carrying on when a single deletion fails.
 * clear_game_cache() checks the request and the game folder before it touches anything, then runs
 * the chosen parts in turn. Mods and maps share one FailureList, which supplies the error text and
 * kind of the result.
 */
#include "backend/catalog/cache_cleaner.hpp"

#include <string>
#include <vector>

#include "backend/core/failure_list.hpp"
#include "backend/core/path_text.hpp"
#include "backend/core/text.hpp"
#include "backend/platform/error_text.hpp"
#include "backend/platform/failure_kinds.hpp"

namespace hvk {
namespace {

namespace fs = std::filesystem;

// The folder is read to its end before anything is deleted, because it is unspecified whether a
// running directory_iterator notices entries removed meanwhile. Throws when the folder cannot be
// opened.
std::vector<fs::directory_entry> listing(const fs::path& folder) {
  std::vector<fs::directory_entry> entries;
  for (const auto& entry : fs::directory_iterator(folder))
    entries.push_back(entry);
  return entries;
}

// Deletes the files of one type directly in `folder`; failures are collected, not thrown.
int delete_files_of_type(const fs::path& folder, std::string_view extension,
                         std::string_view keep_name, FailureList& failures) {
  std::error_code ec;
  // A folder that is missing or cannot be examined has nothing to delete: 0, and no failure is
  // recorded.
  if (!fs::is_directory(folder, ec)) return 0;
  int removed = 0;
  for (const auto& entry : listing(folder)) {
    const fs::path& path = entry.path();
    const std::string name = path_text(path.filename());
    // Only the file's side is lowered, so callers must pass `extension` and `keep_name` in lower
    // case: "A.RWMOD" matches ".rwmod". A folder with such a name is left alone.
    if (!entry.is_regular_file(ec) || ascii_lower(path_text(path.extension())) != extension)
      continue;
    if (!keep_name.empty() && ascii_lower(name) == keep_name) continue;
    if (fs::remove(path, ec) && !ec) {
      ++removed;
    } else {
      failures.add(platform::failure_kind_of(ec),
                   "删除 " + name + " 失败：" + platform::error_text(ec));
    }
  }
  return removed;
}

// Empties a saves folder; every entry counts, whether or not it could be removed.
int empty_folder(const fs::path& folder) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return 0;
  int counted = 0;
  for (const auto& entry : listing(folder)) {
    // A subfolder goes with all its contents but counts once: one holding 20 files adds 1.
    fs::remove_all(entry.path(), ec);
    ++counted;
  }
  return counted;
}

}  // namespace

Outcome<CacheCleared> clear_game_cache(const CacheTargets& targets, const GameLocation& game,
                                       const fs::path& home) {
  if (!targets.mods && !targets.maps && !targets.saves)
    return Failure{FailureKind::BAD_INPUT, "未选择任何清除项"};
  std::error_code ec;
  if (!fs::is_directory(game.root, ec))
    return Failure{FailureKind::NOT_FOUND, "游戏目录不存在，无法清除"};

  FailureList failures;
  CacheCleared cleared;
  if (targets.mods)
    cleared.mods = delete_files_of_type(game.resource_dir("mod"), ".rwmod", "", failures);
  if (targets.maps)
    cleared.maps =
        delete_files_of_type(game.resource_dir("map"), ".tmx", "example_mission.tmx", failures);
  if (targets.saves) {
    // Saves are looked for in two places and the counts added: 3 entries here and 2 under
    // Documents give 5.
    cleared.saves += empty_folder(game.saves_dir());
    cleared.saves += empty_folder(home / "Documents" / "Rusted Warfare" / "saves");
  }
  cleared.error_kind = failures.kind();
  cleared.errors = failures.take_text();
  return cleared;
}

}  // namespace hvk
