#pragma once

// Where the game is on disk, read afresh from the install directory: the folder that holds its
// executable (the install directory itself or one of its direct subfolders), the executable, and
// the folders below that root where the game keeps its mods, maps and saves.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace hvk {

struct GameLocation {
  // The install directory as configured (game_install_path), cleaned.
  std::filesystem::path install_dir;
  // The folder that holds the game's executable; the install directory when none is found.
  std::filesystem::path root;
  // `exe_name` in the root, else (POSIX) the native game file there, else the best-scoring program
  // there that is no helper. Names the missing `exe_name` in the root when there is none.
  std::filesystem::path executable;

  // The game's data folder: its mods and maps live below it.
  std::filesystem::path data_dir() const { return root / "mods"; }
  // Where installed resources of a kind live: mods/units ("mod"), anything else mods/maps.
  std::filesystem::path resource_dir(std::string_view kind) const;
  // The saves folder inside the game.
  std::filesystem::path saves_dir() const { return saves_dir_of(root); }

  static std::filesystem::path saves_dir_of(const std::filesystem::path& root) {
    return root / "saves";
  }

  // The game's place as the disk shows it now.
  static GameLocation find(const std::filesystem::path& install_dir, std::string_view exe_name);
  // A configured install path (blanks and quote marks around it cleaned; empty is the current
  // folder) as an install directory.
  static std::filesystem::path install_dir_of(std::string_view configured);
};

// The game's place as the settings name it at the moment of asking.
using GameLocationSource = std::function<GameLocation()>;

}  // namespace hvk
