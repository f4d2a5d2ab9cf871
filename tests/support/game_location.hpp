#pragma once

#include <filesystem>

#include "backend/game/game_location.hpp"

namespace hvk::test {

// A game laid out directly in `root`, as found there.
inline GameLocation game_at(const std::filesystem::path& root) {
  return GameLocation{.install_dir = root, .root = root, .executable = root / "RustedWarfare.exe"};
}

}  // namespace hvk::test
