#pragma once

// Clearing downloaded mods, downloaded maps and the game's saves on the user's request.

#include <filesystem>
#include <string>

#include "backend/core/outcome.hpp"
#include "backend/game/game_location.hpp"

namespace hvk {

// What to clear.
struct CacheTargets {
  bool mods = false;
  bool maps = false;
  bool saves = false;
};

// How many entries each kind lost, and the deletions that failed (joined by "；"), empty when
// none did.
struct CacheCleared {
  int mods = 0;
  int maps = 0;
  int saves = 0;
  std::string errors;
  FailureKind error_kind = FailureKind::UNKNOWN;  // of the first failure
};

// Refused when nothing is chosen or the game folder is missing.
Outcome<CacheCleared> clear_game_cache(const CacheTargets& targets, const GameLocation& game,
                                       const std::filesystem::path& home);

}  // namespace hvk
