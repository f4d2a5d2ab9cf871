#pragma once

// Clearing downloaded mods, downloaded maps and the game's saves on the user's request.

#include <filesystem>

#include "backend/core/json.hpp"

namespace hvk {

// `targets`: "mods", "maps", "saves" (one text, or a list of them). Returns the result record
// {ok, error, removed: {mods, maps, saves}} or a refusal {ok: false, error}.
json clear_game_cache(const json& targets, const std::filesystem::path& game_root,
                      const std::filesystem::path& home);

}  // namespace hvk
