#pragma once

// What a task fetches, fixed when the task is made: the game, or a mod or map from one of the two
// catalogs. The values reach the page unchanged.

#include <optional>
#include <string_view>

namespace hvk {

enum class TaskKind { GAME, MOD, MAP };

// Where a mod or map comes from; NONE for the game.
enum class Catalog { NONE, RESOURCE_SITE, MOD_PLATFORM };

// "game", "mod", "map".
std::string_view to_string(TaskKind kind);
// "", "resource_site", "mod_platform".
std::string_view to_string(Catalog catalog);

// Mods and maps: what a finished download adds to the game's mod folders.
bool is_resource(TaskKind kind);

// MOD for "mod", MAP for "map", nothing for any other name.
std::optional<TaskKind> resource_kind_named(std::string_view name);

}  // namespace hvk
