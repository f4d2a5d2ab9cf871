#pragma once

// What a task id says about its download: "mod_…"/"map_…" from the resource site and
// "pl_mod_…"/"pl_map_…" from the mod platform are resource downloads; anything else (the game) is
// not.

#include <string_view>

namespace hvk {

bool is_resource_task(std::string_view task_id);

// "mod" when the id, without a leading "pl_", begins with "mod_"; "map" otherwise.
std::string_view resource_kind_of(std::string_view task_id);

}  // namespace hvk
