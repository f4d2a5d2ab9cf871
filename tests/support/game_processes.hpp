#pragma once

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "backend/game/game_processes.hpp"
#include "backend/platform/detached_launch.hpp"
#include "backend/platform/processes.hpp"

namespace hvk::test {

// Waits for `condition` (checked every few milliseconds) for at most a generous while.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::seconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// A game image name nobody else uses, so ending it by name can only hit our own processes.
inline std::string unique_game_image(const std::string& stem = "RustedWarfare") {
  static std::mt19937_64 random{std::random_device{}()};
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  char suffix[17];
  std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
  return stem + "-" + suffix + ".exe";
}

// A real program copied to `folder/image`, so its processes carry that image name.
inline std::filesystem::path install_program(const std::filesystem::path& folder,
                                             const std::string& image,
                                             const std::filesystem::path& program = "/bin/sleep") {
  std::filesystem::create_directories(folder);
  const auto target = folder / image;
  std::filesystem::copy_file(program, target, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(target, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add);
  return target;
}

inline void start_program(const std::filesystem::path& program,
                          std::vector<std::string> arguments = {"60"}) {
  platform::launch_detached({.executable = program,
                             .arguments = std::move(arguments),
                             .command_line = {},
                             .working_dir = program.parent_path()});
}

inline bool is_inside(const std::filesystem::path& file, const std::filesystem::path& dir) {
  const auto base = std::filesystem::weakly_canonical(dir);
  const auto relative = file.lexically_relative(base);
  return !relative.empty() && *relative.begin() != "..";
}

// The real process table narrowed to processes whose executables lie in `dir`: what a test
// started, and nothing of anyone else's.
inline platform::ProcessTable processes_inside(const std::filesystem::path& dir) {
  platform::ProcessTable table = platform::query_processes();
  table.tasklist_lines.clear();
  std::erase_if(table.processes, [&](const platform::ProcessEntry& entry) {
    const auto exe = platform::process_executable(entry.pid);
    return !exe || !is_inside(*exe, dir);
  });
  return table;
}

// Ends what a test started when it is over, passed or failed: the processes of the given image
// names (names no one else uses), and the processes of the given games with all they started.
class ProcessReaper {
 public:
  void watch(std::string image) { images_.push_back(std::move(image)); }
  void watch(GameProgram game) { games_.push_back(std::move(game)); }
  ~ProcessReaper() {
    try {
      const auto all = platform::query_processes().processes;
      for (const auto& image : images_)
        platform::end_processes_by_image(image, all, std::chrono::seconds(4));
      for (const auto& game : games_) {
        for (const auto& entry : outermost_game_entries(all, game))
          platform::end_processes_by_image(entry.image, {entry}, std::chrono::seconds(4));
      }
    } catch (...) {
    }
  }

 private:
  std::vector<std::string> images_;
  std::vector<GameProgram> games_;
};

// The game that `launcher` finds, once its executable is on disk.
inline GameProgram game_of(const std::filesystem::path& folder,
                           const std::filesystem::path& executable) {
  return GameProgram{
      std::filesystem::weakly_canonical(folder), std::filesystem::weakly_canonical(executable), {}};
}

// A row of the POSIX process table.
inline platform::ProcessEntry process_entry(std::string image, std::int64_t pid,
                                            std::int64_t parent,
                                            std::filesystem::path executable = {},
                                            std::vector<std::string> arguments = {},
                                            std::filesystem::path working_dir = {}) {
  platform::ProcessEntry entry;
  entry.image = std::move(image);
  entry.pid = pid;
  entry.parent = parent;
  entry.executable = std::move(executable);
  entry.arguments = std::move(arguments);
  entry.working_dir = std::move(working_dir);
  return entry;
}

// Whether a process has ended: gone, or ended and waiting to be reaped.
inline bool has_ended(std::int64_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const auto close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() || line[close + 2] == 'Z';
}

}  // namespace hvk::test
