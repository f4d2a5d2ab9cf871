#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

#include "backend/account/player_data_backup.hpp"
#include "tests/support/game_location.hpp"

namespace hvk::test {

// The player-data backup's sources laid out in a test folder: the game in `dir`/game (its identity
// file and resource folders), the home in `dir`/home, the data folder in `dir`/app/data.
inline PlayerDataBackup::Sources folder_backup_sources(
    const std::filesystem::path& dir, std::function<json()> history,
    std::function<std::size_t(std::string_view kind)> installed_count) {
  return {
      [dir] { return game_at(dir / "game"); },
      std::move(history),
      std::move(installed_count),
      dir / "home",
      dir / "app" / "data",
  };
}

}  // namespace hvk::test
