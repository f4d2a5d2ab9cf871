/*
 * Maps task kinds and catalogs to fixed words, and maps a resource's word back to its kind. "game"
 * has no way back.
 */
#include "backend/download/task_kind.hpp"

namespace hvk {

std::string_view to_string(TaskKind kind) {
  switch (kind) {
    case TaskKind::GAME:
      return "game";
    case TaskKind::MOD:
      return "mod";
    case TaskKind::MAP:
      return "map";
  }
  // Reached only by a value outside the enumerators.
  return "game";
}

std::string_view to_string(Catalog catalog) {
  switch (catalog) {
    case Catalog::NONE:
      return "";
    case Catalog::RESOURCE_SITE:
      return "resource_site";
    case Catalog::MOD_PLATFORM:
      return "mod_platform";
  }
  return "";
}

bool is_resource(TaskKind kind) {
  return kind == TaskKind::MOD || kind == TaskKind::MAP;
}

// Matching is exact: "Mod" and "" give nothing.
std::optional<TaskKind> resource_kind_named(std::string_view name) {
  if (name == "mod") return TaskKind::MOD;
  if (name == "map") return TaskKind::MAP;
  return std::nullopt;
}

}  // namespace hvk
