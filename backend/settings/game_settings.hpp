#pragma once

// The game's settings: where it is installed, what a launch brings along, and the watch over it.
// Read loosely, as a hand-edited file may hold them: a value that is no text reads as its JSON
// text, a switch as its truth.

#include <optional>
#include <string>

#include "backend/settings/config.hpp"

namespace hvk {

struct GameSettings {
  // game_install_path as typed, uncleaned.
  std::string install_path;
  // game_exe_name.
  std::string exe_name;
  // fault_diagnose_enabled: whether a launch begins watching the game.
  bool diagnose_enabled = false;
  // minimize_on_launch (true when absent): whether the window makes way for the game.
  bool minimize_on_launch = true;

  // Whether the page's settings change `updates` names the game's place.
  static bool names_game_place(const json& updates);
};

GameSettings read_game_settings(const Config& config);

// Remembers the argument text of a launch as last_launch_args and saves, unless the stored value
// is that already. No text given (the page's null) differs from any stored text and is stored as
// an empty text every time.
void remember_launch_args(Config& config, const std::optional<std::string>& given);

// Stores fault_diagnose_enabled and saves.
void store_diagnose_enabled(Config& config, bool on);

}  // namespace hvk
