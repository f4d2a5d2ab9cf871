/*
 * Runs a fixed series of checks on the game's files, processes, saves, logs and disk, and turns
 * each outcome into an item for the user. run_diagnosis calls one helper per check, adds the
 * monitor's last alert when there is one, and lets diagnosis_summary count the statuses at the
 * end. The process and disk helpers catch what their probes throw, so a failed query becomes part
 * of the report instead of ending it. The order of the calls is the order of the items in the
 * report.
 */
#include "backend/diagnose/diagnosis_report.hpp"

#include <spdlog/fmt/fmt.h>

#include <fstream>
#include <iterator>
#include <optional>

#include "backend/core/path_text.hpp"
#include "backend/core/text.hpp"
#include "backend/core/time_format.hpp"
#include "backend/diagnose/log_errors.hpp"
#include "backend/game/game_folders.hpp"
#include "backend/platform/volume.hpp"

namespace hvk {
namespace {

constexpr double MIB = 1024.0 * 1024.0;
constexpr double GIB = 1073741824.0;
constexpr const char* JOIN = "；";

DiagnosisItem item(const char* id, const char* label, CheckStatus status, std::string message) {
  return DiagnosisItem{.id = id, .label = label, .status = status, .message = std::move(message)};
}

DiagnosisItem game_item(const GameLauncher& launcher) {
  const auto exe = launcher.location().executable;
  // The error_code overloads report a failure here instead of throwing.
  std::error_code ec;
  if (std::filesystem::is_regular_file(exe, ec)) {
    const auto size = std::filesystem::file_size(exe, ec);
    if (!ec)
      return item("game", "游戏文件", CheckStatus::OK,
                  fmt::format("已找到 {}（{:.1f} MB）", path_text(exe.filename()),
                              static_cast<double>(size) / MIB));
  }
  // Also reached when the file is there but its size cannot be read.
  return item("game", "游戏文件", CheckStatus::FAULT,
              "未找到游戏可执行文件：" + path_text(exe) + "，请在「路径设置」中检查游戏安装目录");
}

DiagnosisItem process_item(const DiagnosisProbes& probes) {
  std::vector<GameProcess> procs;
  try {
    procs = probes.game_procs();
  } catch (...) {
    // A failed query reads as a game that is not running.
  }
  // INFO, not WARN: a game that is not running is no problem, and the summary leaves it out of its
  // counts.
  if (procs.empty()) return item("process", "进程状态", CheckStatus::INFO, "游戏当前未运行");
  std::size_t hung = 0;
  for (const auto& proc : procs) {
    try {
      // Each process is asked in its own try block, so one failed query does not keep the others
      // from being counted.
      if (probes.process_hung(proc.pid)) ++hung;
    } catch (...) {
      // A hang is reported only on positive evidence.
    }
  }
  if (hung > 0)
    return item("process", "进程状态", CheckStatus::WARN,
                fmt::format("检测到 {} 个游戏进程，其中 {} 个无响应", procs.size(), hung));
  return item("process", "进程状态", CheckStatus::OK,
              fmt::format("游戏正在运行（{} 个进程）", procs.size()));
}

DiagnosisItem saves_item(const std::filesystem::path& game_root,
                         const std::filesystem::path& home) {
  const auto dirs = find_saves_dirs(game_root, home);
  if (dirs.empty())
    return item("saves", "存档目录", CheckStatus::INFO,
                "未找到存档目录（游戏未运行过或游戏路径有误）");
  std::size_t files = 0;
  for (const auto& dir : dirs)
    files += iter_save_files(dir).size();
  return item("saves", "存档目录", CheckStatus::OK,
              fmt::format("找到 {} 个存档目录，共 {} 个存档文件", dirs.size(), files));
}

DiagnosisItem logs_item(const std::vector<std::filesystem::path>& logs) {
  if (logs.empty()) return item("logs", "日志文件", CheckStatus::INFO, "未找到游戏日志文件");
  std::string joined;
  for (const auto& log : logs) {
    if (!joined.empty()) joined += JOIN;
    joined += path_text(log);
  }
  return item("logs", "日志文件", CheckStatus::OK, std::move(joined));
}

// Reads in binary, so line ends and odd bytes arrive as they are. An empty file gives an empty
// string; nullopt means that opening or reading failed.
std::optional<std::string> read_whole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::nullopt;
  return bytes;
}

// Adds up the error lines of all readable logs. The line quoted is the last one met in the order
// of `logs`, not the newest by time.
DiagnosisItem log_errors_item(const std::vector<std::filesystem::path>& logs) {
  std::size_t count = 0;
  std::string last;
  for (const auto& log : logs) {
    const auto bytes = read_whole(log);
    if (!bytes) continue;
    // Logs may hold bytes that are not UTF-8; dropping them keeps the quoted line valid for the
    // report.
    const std::string text = drop_invalid_utf8(*bytes);
    for (const auto line : split_log_lines(text)) {
      if (!is_log_error_line(line)) continue;
      ++count;
      // Copied into a string because trim and first_code_points return views, while `text` is gone
      // after this pass. Trimming comes first so that leading blanks do not use up the length
      // limit.
      last = std::string(first_code_points(trim(line), QUOTED_ERROR_LINE_LENGTH));
    }
  }
  if (count == 0) return item("log_errors", "日志错误", CheckStatus::OK, "日志未发现明显错误");
  return item("log_errors", "日志错误", CheckStatus::WARN,
              fmt::format("日志中发现 {} 条异常记录（最近一条：{}）", count, last));
}

DiagnosisItem disk_item(const std::filesystem::path& game_root, const DiagnosisProbes& probes) {
  double free_gb = 0.0;
  try {
    // From bytes to units of 1024^3: 400 MiB gives 0.39, below the limit of 0.5, and is shown as
    // 0.4 GB. Exactly 0.5 is still OK.
    free_gb = static_cast<double>(probes.free_space(game_root)) / GIB;
  } catch (...) {
    return item("disk", "磁盘空间", CheckStatus::INFO, "无法读取磁盘空间");
  }
  if (free_gb < LOW_DISK_SPACE_GB)
    return item("disk", "磁盘空间", CheckStatus::WARN,
                fmt::format("游戏所在盘剩余空间不足：{:.1f} GB", free_gb));
  return item("disk", "磁盘空间", CheckStatus::OK,
              fmt::format("游戏所在盘剩余 {:.1f} GB", free_gb));
}

}  // namespace

DiagnosisProbes DiagnosisProbes::like(const MonitorEnvironment& monitor_environment) {
  return DiagnosisProbes{.home = monitor_environment.home,
                         .game_procs = monitor_environment.game_procs,
                         .process_hung = monitor_environment.process_hung,
                         .free_space = platform::free_space_for};
}

std::string_view to_string(CheckStatus status) {
  switch (status) {
    case CheckStatus::OK:
      return "ok";
    case CheckStatus::INFO:
      return "info";
    case CheckStatus::WARN:
      return "warn";
    case CheckStatus::FAULT:
      return "error";
  }
  // Reached only by a value outside the enum, which then reads as an error.
  return "error";
}

// OK and INFO are not counted. Faults decide the wording first: one FAULT with two WARN reports
// both numbers, two WARN alone report the warnings and say that nothing fatal was found, and an
// empty list reads as all normal.
std::string diagnosis_summary(const std::vector<DiagnosisItem>& items) {
  std::size_t errors = 0;
  std::size_t warns = 0;
  for (const auto& entry : items) {
    if (entry.status == CheckStatus::FAULT) ++errors;
    if (entry.status == CheckStatus::WARN) ++warns;
  }
  if (errors > 0) return fmt::format("发现 {} 项错误、{} 项警告", errors, warns);
  if (warns > 0) return fmt::format("发现 {} 项警告，未发现致命错误", warns);
  return "各项检查均正常";
}

DiagnosisReport run_diagnosis(const GameLauncher& launcher, const GameMonitor* monitor,
                              const DiagnosisProbes& probes) {
  const std::string checked_at = local_now();
  const auto game_root = launcher.location().root;
  // Searched once and handed to both log checks, so the files listed and the files scanned are the
  // same.
  const auto logs = find_log_files(game_root, probes.home);
  std::vector<DiagnosisItem> items;
  items.push_back(game_item(launcher));
  items.push_back(process_item(probes));
  items.push_back(saves_item(game_root, probes.home));
  items.push_back(logs_item(logs));
  items.push_back(log_errors_item(logs));
  items.push_back(disk_item(game_root, probes));
  if (monitor) {
    // The alert counts as a warning, so an earlier alert keeps the summary from saying that all is
    // normal even when the other checks pass.
    if (const auto alert = monitor->last_alert())
      items.push_back(item("last_alert", "最近告警", CheckStatus::WARN,
                           alert->time + "：" + alert->title + "（" + alert->message + "）"));
  }
  // Built after the last item is added and before `items` is moved into the report; later it would
  // count an emptied list.
  std::string summary = diagnosis_summary(items);
  return DiagnosisReport{
      .checked_at = checked_at, .items = std::move(items), .summary = std::move(summary)};
}

}  // namespace hvk
