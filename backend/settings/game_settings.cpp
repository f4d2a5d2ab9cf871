/*
 * Reads the game's settings as one consistent set and stores the two that change on their own,
 * each with its save under the same hold of the lock.
 */
#include "backend/settings/game_settings.hpp"

namespace hvk {

bool GameSettings::names_game_place(const json& updates) {
  return updates.is_object() &&
         (updates.contains("game_install_path") || updates.contains("game_exe_name"));
}

GameSettings read_game_settings(const Config& config) {
  const auto hold = config.hold();
  // The true passed for minimize_on_launch applies only to an absent key; a stored null still
  // reads as off.
  return GameSettings{.install_path = as_text(config.get("game_install_path")),
                      .exe_name = as_text(config.get("game_exe_name")),
                      .diagnose_enabled = truthy(config.get("fault_diagnose_enabled")),
                      .minimize_on_launch = truthy(config.get("minimize_on_launch", true))};
}

void remember_launch_args(Config& config, const std::optional<std::string>& given) {
  const json value = given ? json(*given) : json();
  // Taken before the comparison, so no other thread can change the stored text between the check
  // and the set.
  const auto hold = config.hold();
  if (config.get("last_launch_args") == value) return;
  config.set("last_launch_args", given.value_or(""));
  config.save();
}

void store_diagnose_enabled(Config& config, bool on) {
  const auto hold = config.hold();
  config.set("fault_diagnose_enabled", on);
  config.save();
}

}  // namespace hvk
