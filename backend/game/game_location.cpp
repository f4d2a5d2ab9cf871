/*
 * Works out where the game lives from a configured folder. The root search runs first; the
 * executable is then chosen inside that root, from the exact name to weaker matches. When nothing
 * fits, the result still carries paths built from the install directory and the expected name, so
 * callers must test for the file themselves.
 */
#include "backend/game/game_location.hpp"

#include "backend/core/path_text.hpp"
#include "backend/game/game_search.hpp"

namespace hvk {
namespace {

bool is_file(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

std::filesystem::path executable_in(const std::filesystem::path& root,
                                    const std::optional<std::filesystem::path>& found,
                                    std::string_view exe_name) {
  // Through the file system, so on Windows any case of the name matches.
  const std::filesystem::path direct = root / text_path(exe_name);
  if (is_file(direct)) return direct;
  std::error_code ec;
  // The native file goes by the name without its extension: "RustedWarfare" for
  // "RustedWarfare.exe".
  const std::filesystem::directory_entry native(root / text_path(exe_name).stem(), ec);
  if (!ec && is_native_game_file(native, exe_name)) return native.path();
  // Never simply the first program listed: that may be the uninstaller.
  if (found) {
    if (auto best = best_game_file(*found, exe_name)) return std::move(*best);
  }
  // Not a regular file at this point; it tells callers what was expected.
  return direct;
}

}  // namespace

std::filesystem::path GameLocation::resource_dir(std::string_view kind) const {
  return data_dir() / (kind == "mod" ? "units" : "maps");
}

GameLocation GameLocation::find(const std::filesystem::path& install_dir,
                                std::string_view exe_name) {
  const std::optional<std::filesystem::path> found = resolve_real_root(install_dir, exe_name);
  GameLocation location{
      .install_dir = install_dir, .root = found.value_or(install_dir), .executable = {}};
  location.executable = executable_in(location.root, found, exe_name);
  return location;
}

std::filesystem::path GameLocation::install_dir_of(std::string_view configured) {
  const std::string cleaned = clean_install_path(configured);
  std::filesystem::path dir = text_path(cleaned.empty() ? "." : cleaned);
  // A trailing separator leaves an empty file name: "games/rw/" becomes "games/rw". A bare root
  // has no relative path, so the loop stops there.
  while (dir.has_relative_path() && !dir.has_filename())
    dir = dir.parent_path();
  dir.make_preferred();
  return dir;
}

}  // namespace hvk
