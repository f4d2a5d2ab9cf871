#pragma once

// Knows where the game is and starts it detached. Holds the install directory and the executable's
// name and nothing else: every answer is read from the disk afresh, so a launcher never goes stale
// and needs no lock.

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "backend/core/logging.hpp"
#include "backend/game/game_location.hpp"

namespace hvk {

// The game's executable is not where the launcher looked.
class GameNotFound : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class GameLauncher {
 public:
  // `install_path` is the configured text; it is cleaned of blanks and quote marks around it.
  explicit GameLauncher(std::string_view install_path, std::string exe_name = "RustedWarfare.exe");

  // The install directory.
  const std::filesystem::path& game_dir() const { return game_dir_; }
  const std::string& exe_name() const { return exe_name_; }

  // The game's root folder and executable as the disk shows them now (game_location.hpp).
  GameLocation location() const { return GameLocation::find(game_dir_, exe_name_); }
  bool exists() const;

  // Starts the game with the user's argument text and returns at once. Throws GameNotFound when
  // the executable is missing and std::system_error when it cannot be started.
  void launch(std::string_view raw_args = "") const;

 private:
  std::filesystem::path game_dir_;
  std::string exe_name_;
  Logger log_;
};

}  // namespace hvk
