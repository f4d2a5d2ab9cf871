#pragma once

// The full diagnosis: one pass over everything that commonly keeps the game from running well,
// as an ordered list of items with a status and a message, and a one-line summary.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "backend/core/json.hpp"
#include "backend/diagnose/game_monitor.hpp"
#include "backend/game/game_launcher.hpp"
#include "backend/game/game_processes.hpp"

namespace hvk {

// Free space below this many GB is worth a warning.
inline constexpr double LOW_DISK_SPACE_GB = 0.5;
// Error lines are quoted cut to this many characters.
inline constexpr std::size_t QUOTED_ERROR_LINE_LENGTH = 120;

// What the report reads of the system; tests replace each part.
struct DiagnosisProbes {
  std::filesystem::path home;  // where the game's Documents folders are looked for
  std::function<std::vector<GameProcess>()> game_procs;
  std::function<bool(std::int64_t pid)> process_hung;
  // Free bytes on the volume that holds a path; throws when they cannot be read.
  std::function<std::uintmax_t(const std::filesystem::path&)> free_space;

  // The monitor's own view of the processes, and the system's free space.
  static DiagnosisProbes like(const MonitorEnvironment& monitor_environment);
};

// {"checked_at", "items", "summary"}. Without a monitor there is no "last_alert" item. Nothing
// the system does makes it fail: every check degrades to an item.
json run_diagnosis(const GameLauncher& launcher, const GameMonitor* monitor,
                   const DiagnosisProbes& probes);

// The one-line summary of the items' statuses.
std::string diagnosis_summary(const json& items);

}  // namespace hvk
