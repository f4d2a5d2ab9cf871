#pragma once

// The system's processes: listing them, ending them by image name, and their top-level windows.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace hvk::platform {

struct ProcessEntry {
  std::string image;  // the executable's file name
  std::int64_t pid = 0;
  // What POSIX tells of a process besides; left empty on Windows, whose table is `tasklist` lines.
  std::int64_t parent = 0;
  std::filesystem::path executable;    // full path; empty when it cannot be read
  std::vector<std::string> arguments;  // the command line, argv[0] first; empty when unreadable
  std::filesystem::path working_dir;   // empty when it cannot be read
  std::uint64_t start_time = 0;        // tells a process from a later one given the same id
};

// The process table in the form the system gives it; the caller applies the matching rules.
struct ProcessTable {
  // Windows: the output lines of `tasklist /FO CSV /NH`, as UTF-8, one per process.
  std::vector<std::string> tasklist_lines;
  // POSIX: every live process from /proc but this one, in process id order. The image name is
  // the base name of the process's executable, or its command name when that cannot be read.
  std::vector<ProcessEntry> processes;
};

// Empty when the system cannot be asked (or, on Windows, the command fails or times out).
ProcessTable query_processes();

// The full path of a running process's executable; nothing when it cannot be read.
std::optional<std::filesystem::path> process_executable(std::int64_t pid);

// The outcome of a command: its exit code and what it wrote, as UTF-8 text.
struct CommandResult {
  int exit_code = 0;
  std::string out;
  std::string err;
};

// Forcibly ends the processes of one image name. Windows runs `taskkill /F /IM image`, which ends
// every process of that name; `candidates` is not used. POSIX ends each process of `candidates`
// (entries of the table above) whose image is `image`, together with every process it started at
// any depth: the whole tree is stopped first, so that none of it starts another meanwhile, and
// then killed; a process whose id now belongs to a later process is left alone. POSIX answers in
// `taskkill`'s form: 0 when all ended, 128 when no candidate has that image, 1 when some could not
// be ended. Throws std::runtime_error when the command cannot be run or exceeds `timeout`.
CommandResult end_processes_by_image(const std::string& image,
                                     const std::vector<ProcessEntry>& candidates,
                                     std::chrono::milliseconds timeout);

// The top-level windows that belong to a process, in enumeration order; empty on any failure and
// always on POSIX, where the windows of a process are not known.
std::vector<std::uintptr_t> process_windows(std::int64_t pid);

// Whether a window answers messages; true when that cannot be told.
bool window_responding(std::uintptr_t window);

}  // namespace hvk::platform
