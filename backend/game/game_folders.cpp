/*
 * Looks up the game's folders and files by combining the game root with fixed candidate names
 * under the home folder and testing which exist. Repeats are recognised by lower-cased path text,
 * so the first spelling found wins. The log and preferences searches build on the data folder
 * list, while saves folders are tested separately. Restoring a backup first follows its recorded
 * location label and otherwise works out the old folder from the recorded path by text alone.
 */
#include "backend/game/game_folders.hpp"

#include <algorithm>
#include <set>
#include <string>

#include "backend/core/path_text.hpp"
#include "backend/game/game_location.hpp"
#include "backend/platform/text_case.hpp"

namespace hvk {
namespace {

bool is_dir(const std::filesystem::path& path) {
  // The error code form reports an unreadable path as false instead of throwing.
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

std::string folded(const std::filesystem::path& path) {
  return platform::lower_case(path_text(path));
}

// home/<base>/<name> for every base and name, in order; "/" inside a base becomes the OS's
// separator.
std::vector<std::filesystem::path> document_folders(const std::filesystem::path& home) {
  std::vector<std::filesystem::path> folders;
  for (const auto base : DOC_BASE_CANDIDATES) {
    std::filesystem::path base_dir = home;
    // `slash` falls back to the size when no "/" is left: "OneDrive/Documents" (18 characters) is
    // cut at 0 to 8 and 9 to 18, and start 19 ends the loop.
    for (std::size_t start = 0; start <= base.size();) {
      const std::size_t slash = std::min(base.find('/', start), base.size());
      base_dir /= text_path(base.substr(start, slash - start));
      start = slash + 1;
    }
    for (const auto name : GAME_DATA_FOLDER_NAMES)
      folders.push_back(base_dir / text_path(name));
  }
  return folders;
}

// Keeps the first of the paths that read the same once lower-cased.
class Distinct {
 public:
  // True the first time a path is seen, and the path is recorded by the same call.
  bool add(const std::filesystem::path& path) { return seen_.insert(folded(path)).second; }

 private:
  std::set<std::string> seen_;
};

struct Listed {
  std::filesystem::path path;
  std::vector<std::string> key;  // lower-cased components below the listed folder
};

// Appends the entries below `folder` to `out`, folders included, each with its components below
// the starting folder. A folder that cannot be opened adds nothing, and a listing error ends that
// folder without stopping its parent.
void walk(const std::filesystem::path& folder, const std::vector<std::string>& prefix,
          std::vector<Listed>& out) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    Listed item{it->path(), prefix};
    item.key.push_back(platform::lower_case(path_text(it->path().filename())));
    std::error_code type_error;
    // Linked folders are not walked into, so a link cannot lead the walk in circles.
    const bool descend = it->is_directory(type_error) && !it->is_symlink(type_error);
    out.push_back(item);
    if (descend) walk(item.path, item.key, out);
  }
}

// A path text read as Windows reads it: its anchor (drive and root, a share, or a root alone) and
// then its components, each with the offset where it ends in the text.
struct PathParts {
  std::size_t anchor_end = 0;
  std::vector<std::string_view> components;
  std::vector<std::size_t> ends;
};

// The components are views into `text`, which must outlive the result. "C:\Games\saves\a.sav"
// gives anchor_end 3, components Games, saves and a.sav, and ends 8, 14 and 20.
PathParts windows_parts(std::string_view text) {
  PathParts parts;
  std::size_t pos = 0;
  if (text.size() >= 2 && is_path_separator(text[0]) && is_path_separator(text[1])) {
    // \\server\share\ as a whole.
    pos = 2;
    for (int piece = 0; piece < 2 && pos < text.size(); ++piece) {
      while (pos < text.size() && !is_path_separator(text[pos]))
        ++pos;
      if (pos < text.size()) ++pos;
    }
  } else if (text.size() >= 2 && text[1] == ':' &&
             ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'))) {
    pos = 2;
    if (pos < text.size() && is_path_separator(text[pos])) ++pos;
  } else if (!text.empty() && is_path_separator(text[0])) {
    pos = 1;
  }
  parts.anchor_end = pos;
  while (pos < text.size()) {
    while (pos < text.size() && is_path_separator(text[pos]))
      ++pos;
    const std::size_t start = pos;
    while (pos < text.size() && !is_path_separator(text[pos]))
      ++pos;
    const std::string_view component = text.substr(start, pos - start);
    if (component.empty() || component == ".") continue;
    parts.components.push_back(component);
    parts.ends.push_back(pos);
  }
  return parts;
}

// The folder that held a file of `relpath` when the file was at `origin`, if it is a saves folder.
std::optional<std::filesystem::path> recorded_saves_root(std::string_view origin,
                                                         std::string_view relpath) {
  const PathParts from = windows_parts(origin);
  const PathParts rel = windows_parts(relpath);
  // An anchored or empty relpath cannot name a place below a folder.
  if (rel.anchor_end != 0 || rel.components.empty()) return std::nullopt;
  const std::size_t anchor_count = from.anchor_end > 0 ? 1 : 0;
  const std::size_t total = anchor_count + from.components.size();
  const std::size_t tail = rel.components.size();
  // Something must remain ahead of the tail; an anchor counts as one part here.
  if (total <= tail || from.components.size() < tail) return std::nullopt;
  const std::size_t keep = from.components.size() - tail;
  // The origin must end in the relpath's components, compared without regard to case.
  for (std::size_t i = 0; i < tail; ++i) {
    if (platform::lower_case(from.components[keep + i]) != platform::lower_case(rel.components[i]))
      return std::nullopt;
  }
  const bool in_saves =
      std::any_of(from.components.begin(), from.components.begin() + keep,
                  [](std::string_view c) { return platform::lower_case(c) == "saves"; });
  if (!in_saves) return std::nullopt;
  // Cuts the original text, keeping its separators: origin "C:\Games\saves\a.sav" with relpath
  // "a.sav" keeps two components and ends at 14, giving "C:\Games\saves".
  const std::size_t end = keep > 0 ? from.ends[keep - 1] : from.anchor_end;
  return text_path(origin.substr(0, end));
}

std::optional<std::string> text_member(const json& entry, std::string_view key) {
  const json value = member(entry, key);
  // A member of another type counts as absent.
  if (!value.is_string()) return std::nullopt;
  return value.get<std::string>();
}

}  // namespace

std::vector<std::filesystem::path> game_data_dirs(const std::filesystem::path& game_root,
                                                  const std::filesystem::path& home) {
  std::vector<std::filesystem::path> dirs;
  Distinct distinct;
  if (distinct.add(game_root)) dirs.push_back(game_root);
  for (const auto& folder : document_folders(home)) {
    // Tested before it is recorded, so a missing folder never enters the set.
    if (is_dir(folder) && distinct.add(folder)) dirs.push_back(folder);
  }
  return dirs;
}

std::vector<std::filesystem::path> find_log_files(const std::filesystem::path& game_root,
                                                  const std::filesystem::path& home) {
  std::vector<std::filesystem::path> files;
  Distinct distinct;
  for (const auto& folder : game_data_dirs(game_root, home)) {
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
      // Kept apart from `ec`: a failed type test skips this entry, while an error in `ec` ends the
      // folder's listing.
      std::error_code type_error;
      if (!it->is_regular_file(type_error)) continue;
      const std::string name = platform::lower_case(path_text(it->path().filename()));
      const bool listed =
          std::find(LOG_FILE_NAMES.begin(), LOG_FILE_NAMES.end(), name) != LOG_FILE_NAMES.end();
      if ((listed || name.ends_with(".log")) && distinct.add(it->path()))
        files.push_back(it->path());
    }
  }
  return files;
}

std::optional<std::filesystem::path> find_preferences_file(const std::filesystem::path& game_root,
                                                           const std::filesystem::path& home) {
  // The game root comes first in the list, so its file wins over one under the home folder.
  for (const auto& dir : game_data_dirs(game_root, home)) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(dir / "preferences.xml", ec))
      return dir / "preferences.xml";
  }
  return std::nullopt;
}

std::vector<std::filesystem::path> find_saves_dirs(const std::filesystem::path& game_root,
                                                   const std::filesystem::path& home) {
  // Put first, so the game's own folder leads the result when it exists.
  std::vector<std::filesystem::path> candidates{GameLocation::saves_dir_of(game_root)};
  for (const auto& folder : document_folders(home))
    candidates.push_back(folder / "saves");
  std::vector<std::filesystem::path> kept;
  std::set<std::string> seen;
  for (const auto& candidate : candidates) {
    if (seen.contains(folded(candidate)) || !is_dir(candidate)) continue;
    seen.insert(folded(candidate));
    kept.push_back(candidate);
  }
  return kept;
}

std::vector<std::filesystem::path> iter_save_files(const std::filesystem::path& folder) {
  std::vector<Listed> listed;
  walk(folder, {}, listed);
  // Comparing component lists keeps a folder's contents together: the files in "a" come before
  // "a-1", although "-" sorts before "/" in plain text. Equal keys stay in listing order.
  std::stable_sort(listed.begin(), listed.end(),
                   [](const Listed& a, const Listed& b) { return a.key < b.key; });
  std::vector<std::filesystem::path> files;
  for (const auto& item : listed) {
    const std::string name = path_text(item.path.filename());
    // The test looks at the file's own name, not at the folders above it.
    if (name.starts_with(".") || name.starts_with("~$")) continue;
    std::error_code ec;
    // Drops the folders that the walk listed too.
    if (std::filesystem::is_regular_file(item.path, ec)) files.push_back(item.path);
  }
  return files;
}

std::optional<std::filesystem::path> resolve_restore_root(const json& entry,
                                                          const std::filesystem::path& game_root,
                                                          const std::filesystem::path& home) {
  const auto location = text_member(entry, "location");
  const std::filesystem::path game_saves = GameLocation::saves_dir_of(game_root);
  // Returned whether or not the folder exists now.
  if (location == SAVES_IN_GAME_DIR) return game_saves;
  if (location == SAVES_IN_DOCUMENTS) {
    for (const auto& folder : find_saves_dirs(game_root, home)) {
      // The list may begin with the game's own saves folder, which is not a documents folder.
      if (folded(folder) != folded(game_saves)) return folder;
    }
  }
  // Also reached when the label says documents but no such folder exists now.
  const auto origin = text_member(entry, "origin");
  const auto relpath = text_member(entry, "relpath");
  if (!origin || origin->empty() || !relpath || relpath->empty()) return std::nullopt;
  return recorded_saves_root(*origin, *relpath);
}

}  // namespace hvk
