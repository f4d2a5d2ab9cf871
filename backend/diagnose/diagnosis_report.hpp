#pragma once

// The full diagnosis: one pass over everything that commonly keeps the game from running well,
// as an ordered list of items with a status and a message, and a one-line summary.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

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

// How one check came out. FAULT reads "error" (ERROR is a macro of the Windows headers).
enum class CheckStatus { OK, INFO, WARN, FAULT };

// "ok", "info", "warn" or "error".
std::string_view to_string(CheckStatus status);

struct DiagnosisItem {
  std::string id;
  std::string label;  // what was checked, for the user
  CheckStatus status = CheckStatus::OK;
  std::string message;

  bool operator==(const DiagnosisItem&) const = default;
};

struct DiagnosisReport {
  std::string checked_at;  // local time, "%Y-%m-%d %H:%M:%S"
  std::vector<DiagnosisItem> items;
  std::string summary;
};

// Without a monitor there is no "last_alert" item. Nothing the system does makes it fail: every
// check degrades to an item.
DiagnosisReport run_diagnosis(const GameLauncher& launcher, const GameMonitor* monitor,
                              const DiagnosisProbes& probes);

// The one-line summary of the items' statuses.
std::string diagnosis_summary(const std::vector<DiagnosisItem>& items);

}  // namespace hvk
