#include "backend/download/task_kind.hpp"

namespace hvk {
namespace {

std::string_view without_platform_prefix(std::string_view task_id) {
  if (task_id.starts_with("pl_")) task_id.remove_prefix(3);
  return task_id;
}

}  // namespace

bool is_resource_task(std::string_view task_id) {
  const std::string_view rest = without_platform_prefix(task_id);
  return rest.starts_with("mod_") || rest.starts_with("map_");
}

std::string_view resource_kind_of(std::string_view task_id) {
  return without_platform_prefix(task_id).starts_with("mod_") ? "mod" : "map";
}

}  // namespace hvk
