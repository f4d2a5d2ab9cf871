/*
 * Lists the saves of all the game's saves folders and deletes chosen ones. list_saves walks each
 * folder, filters and sorts its files, and gives each item both its full path and the index of its
 * folder, which the backup code uses to find the source. delete_saves takes a new listing at each
 * call and uses it as the list of what may be deleted, so full path text is the key that ties a
 * request to a file.
 */
#include "backend/saves/save_listing.hpp"

#include <algorithm>
#include <set>

#include "backend/core/failure_list.hpp"
#include "backend/core/path_text.hpp"
#include "backend/game/game_folders.hpp"
#include "backend/game/game_location.hpp"
#include "backend/platform/error_text.hpp"
#include "backend/platform/failure_kinds.hpp"
#include "backend/platform/file_walk.hpp"
#include "backend/platform/text_case.hpp"

namespace hvk {
namespace {

// Makes two spellings of a folder comparable: "C:\Game" and "c:/game" give the same text. Nothing
// is resolved on disk.
std::string slashed_folded(const std::filesystem::path& path) {
  std::string text = path_text(path);
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  return platform::lower_case(text);
}

// The listed files that are saves, in the game folders' saves order: compared component by
// component after lower-casing, ties in the order they were listed; names beginning with "." or
// "~$" left out.
std::vector<platform::WalkedFile> in_saves_order(std::vector<platform::WalkedFile> files) {
  struct Keyed {
    std::string key;  // lower-cased components joined by NUL, which sorts before any name
    std::size_t index;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string& relative = files[i].relative;
    const std::string_view name = std::string_view(relative).substr(relative.rfind('/') + 1);
    // Only the file's own name is tested, so a save inside a folder whose name begins with "."
    // stays listed.
    if (name.starts_with(".") || name.starts_with("~$")) continue;
    std::string key = platform::lower_case(relative);
    // With "/" kept, "a-b" would sort before "a/b", as "-" is the lower character; with NUL the
    // contents of folder "a" come first.
    std::replace(key.begin(), key.end(), '/', '\0');
    keyed.push_back(Keyed{std::move(key), i});
  }
  // Names that differ only in case have equal keys, so the sort must be stable to keep their
  // listed order.
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
  std::vector<platform::WalkedFile> sorted;
  sorted.reserve(keyed.size());
  // Each index occurs once in keyed, so no file is moved from twice.
  for (const auto& k : keyed)
    sorted.push_back(std::move(files[k.index]));
  return sorted;
}

}  // namespace

std::string save_location_label(const std::filesystem::path& saves_dir,
                                const std::filesystem::path& game_root) {
  // There are just two labels: whatever is not the game root's own saves folder counts as a
  // Documents one.
  return std::string(slashed_folded(saves_dir) ==
                             slashed_folded(GameLocation::saves_dir_of(game_root))
                         ? SAVES_IN_GAME_DIR
                         : SAVES_IN_DOCUMENTS);
}

SaveListing list_saves(const SavePlaces& places) {
  SaveListing listing;
  listing.dirs = find_saves_dirs(places.game_root, places.home);
  constexpr auto SEPARATOR = static_cast<char>(std::filesystem::path::preferred_separator);
  for (std::size_t folder = 0; folder < listing.dirs.size(); ++folder) {
    const auto& dir = listing.dirs[folder];
    const std::string location = save_location_label(dir, places.game_root);
    const std::string dir_text = path_text(dir);
    for (auto& file : in_saves_order(platform::walk_files(dir))) {
      std::string path = dir_text;
      path += SEPARATOR;
      path += file.relative;
      // Starts after dir_text, so the folder's own text stays as path_text gave it and only the
      // relative part is converted.
      if constexpr (SEPARATOR != '/')
        std::replace(path.begin() + static_cast<std::ptrdiff_t>(dir_text.size()), path.end(), '/',
                     SEPARATOR);
      // Taken before file.relative is moved into relpath below.
      std::string name = file.relative.substr(file.relative.rfind('/') + 1);
      listing.items.push_back(SaveItem{.name = std::move(name),
                                       .relpath = std::move(file.relative),
                                       .path = std::move(path),
                                       .size = file.size,
                                       .mtime = file.mtime,
                                       .location = location,
                                       .folder = folder});
    }
  }
  return listing;
}

Outcome<FileBatch> delete_saves(const SavePlaces& places, const std::vector<std::string>& paths) {
  if (paths.empty()) return Failure{FailureKind::BAD_INPUT, "未选择要删除的存档"};
  std::set<std::string> listed;
  for (const auto& item : list_saves(places).items)
    listed.insert(item.path);

  FailureList errors;
  std::int64_t removed = 0;
  for (const std::string& text : paths) {
    const std::filesystem::path file = text_path(text);
    const std::string name = path_text(file.filename());
    // The text must match a listed path exactly; another spelling of the same file counts as not
    // found.
    if (!listed.contains(text)) {
      errors.add(FailureKind::NOT_FOUND, "存档不存在：" + name);
      continue;
    }
    std::error_code ec;
    // remove returns false without an error for a missing file. A path given twice ends up here:
    // the first pass deletes it, the second still finds it in listed and reports it missing.
    if (std::filesystem::remove(file, ec)) {
      ++removed;
      continue;
    }
    // Gone since the listing: the system's own answer for a missing file.
    if (!ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
    errors.add(platform::failure_kind_of(ec),
               "删除 " + name + " 失败：" + platform::error_text(ec, file));
  }
  // Read before take_text, which the braces below would otherwise run first.
  const FailureKind kind = errors.kind();
  return FileBatch{.done = removed, .errors = errors.take_text(), .error_kind = kind};
}

}  // namespace hvk
