#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <utility>

#include "backend/platform/processes.hpp"

namespace hvk::platform {
namespace {

const std::filesystem::path PROC = "/proc";

std::vector<pid_t> live_pids() {
  std::vector<pid_t> pids;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(PROC, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.empty() ||
        !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    try {
      pids.push_back(static_cast<pid_t>(std::stol(name)));
    } catch (const std::exception&) {
    }
  }
  std::sort(pids.begin(), pids.end());
  return pids;
}

std::optional<std::string> read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::nullopt;
  return text;
}

// The target of a /proc link; a program or folder deleted or replaced since shows " (deleted)".
std::optional<std::filesystem::path> link_target(const std::filesystem::path& link) {
  std::error_code ec;
  std::string target = std::filesystem::read_symlink(link, ec);
  if (ec || target.empty()) return std::nullopt;
  static constexpr std::string_view DELETED = " (deleted)";
  if (target.ends_with(DELETED)) target.resize(target.size() - DELETED.size());
  return std::filesystem::path(target);
}

std::optional<std::filesystem::path> executable_of(pid_t pid) {
  return link_target(PROC / std::to_string(pid) / "exe");
}

// The command line: NUL-separated arguments, the last one NUL-terminated.
std::vector<std::string> arguments_of(pid_t pid) {
  std::vector<std::string> arguments;
  const auto text = read_text(PROC / std::to_string(pid) / "cmdline");
  if (!text) return arguments;
  std::size_t start = 0;
  while (start < text->size()) {
    const std::size_t end = std::min(text->find('\0', start), text->size());
    arguments.push_back(text->substr(start, end - start));
    start = end + 1;
  }
  return arguments;
}

struct StatFields {
  char state = '?';
  pid_t parent = 0;
  std::uint64_t start_time = 0;
};

// The fields of /proc/<pid>/stat that follow the command name, which is in parentheses and may
// itself hold ") ".
std::optional<StatFields> read_stat(pid_t pid) {
  const auto line = read_text(PROC / std::to_string(pid) / "stat");
  if (!line) return std::nullopt;
  const auto close = line->rfind(')');
  if (close == std::string::npos || close + 2 >= line->size()) return std::nullopt;
  std::istringstream rest(line->substr(close + 2));
  StatFields fields;
  long long parent = 0;
  rest >> fields.state >> parent;
  // Field 22, start time; fields 5 to 21 lie between.
  std::string skipped;
  for (int field = 5; field <= 21; ++field)
    rest >> skipped;
  rest >> fields.start_time;
  if (!rest) return std::nullopt;
  fields.parent = static_cast<pid_t>(parent);
  return fields;
}

bool has_ended(const StatFields& fields) {
  return fields.state == 'Z' || fields.state == 'X' || fields.state == 'x';
}

// What is known of a live process; nothing for one that is gone or has ended and awaits reaping.
std::optional<ProcessEntry> inspect(pid_t pid) {
  const auto dir = PROC / std::to_string(pid);
  const auto fields = read_stat(pid);
  if (!fields || has_ended(*fields)) return std::nullopt;

  ProcessEntry entry;
  entry.pid = pid;
  entry.parent = fields->parent;
  entry.start_time = fields->start_time;
  if (auto exe = executable_of(pid)) {
    entry.image = exe->filename().string();
    entry.executable = std::move(*exe);
  } else if (auto comm = read_text(dir / "comm")) {
    if (!comm->empty() && comm->back() == '\n') comm->pop_back();
    entry.image = std::move(*comm);
  } else {
    return std::nullopt;
  }
  entry.arguments = arguments_of(pid);
  if (auto cwd = link_target(dir / "cwd")) entry.working_dir = std::move(*cwd);
  return entry;
}

// A process held by a descriptor, so that signals reach it and never a later process that got
// its id. Without pidfd support (older kernels) the id itself is used.
class HeldProcess {
 public:
  // Nothing when the process is gone or its id now belongs to a process started later.
  static std::optional<HeldProcess> hold(pid_t pid, std::uint64_t start_time, int& error) {
    HeldProcess held;
    held.pid_ = pid;
#if defined(SYS_pidfd_open) && defined(SYS_pidfd_send_signal)
    const long fd = ::syscall(SYS_pidfd_open, pid, 0);
    if (fd < 0 && errno != ENOSYS) {
      error = errno;
      return std::nullopt;
    }
    held.fd_ = static_cast<int>(fd);
#endif
    // Checked after the descriptor is open: from then on the id cannot pass to another process.
    const auto now = read_stat(pid);
    if (!now || has_ended(*now) || now->start_time != start_time) {
      error = ESRCH;
      return std::nullopt;
    }
    return held;
  }

  HeldProcess(HeldProcess&& other) noexcept : pid_(other.pid_), fd_(std::exchange(other.fd_, -1)) {}
  HeldProcess& operator=(HeldProcess&&) = delete;
  ~HeldProcess() {
    if (fd_ >= 0) ::close(fd_);
  }

  pid_t pid() const {
    return pid_;
  }

  // 0 or an errno value.
  int signal(int number) const {
#if defined(SYS_pidfd_open) && defined(SYS_pidfd_send_signal)
    if (fd_ >= 0) return ::syscall(SYS_pidfd_send_signal, fd_, number, nullptr, 0) == 0 ? 0 : errno;
#endif
    return ::kill(pid_, number) == 0 ? 0 : errno;
  }

 private:
  HeldProcess() = default;
  pid_t pid_ = 0;
  int fd_ = -1;
};

std::string describe(pid_t pid, const std::string& image) {
  return "PID 为 " + std::to_string(pid) + " 的进程 \"" + image + "\"";
}

}  // namespace

ProcessTable query_processes() {
  ProcessTable table;
  const pid_t self = ::getpid();
  for (const pid_t pid : live_pids()) {
    if (pid == self) continue;
    if (auto entry = inspect(pid)) table.processes.push_back(std::move(*entry));
  }
  return table;
}

std::optional<std::filesystem::path> process_executable(std::int64_t pid) {
  return executable_of(static_cast<pid_t>(pid));
}

CommandResult end_processes_by_image(const std::string& image,
                                     const std::vector<ProcessEntry>& candidates,
                                     std::chrono::milliseconds) {
  const pid_t self = ::getpid();
  CommandResult result;
  std::vector<const ProcessEntry*> roots;
  for (const auto& entry : candidates) {
    if (entry.image == image && entry.pid != self) roots.push_back(&entry);
  }
  if (roots.empty()) {
    result.exit_code = 128;
    result.err = "错误：没有找到进程 \"" + image + "\"。\n";
    return result;
  }

  // Stopped processes start nothing, so once a round finds no new child the tree is complete.
  std::vector<HeldProcess> stopped;
  std::set<pid_t> seen;
  std::map<pid_t, std::string> names;
  const auto stop = [&](pid_t pid, std::uint64_t start_time, const std::string& name) {
    if (pid == self || !seen.insert(pid).second) return;
    names[pid] = name;
    int error = 0;
    auto held = HeldProcess::hold(pid, start_time, error);
    if (!held) {
      // A process that is gone has ended as asked.
      if (error != ESRCH)
        result.err += "错误：无法终止" + describe(pid, name) + "：" + std::strerror(error) + "\n";
      return;
    }
    if (const int error_code = held->signal(SIGSTOP); error_code != 0 && error_code != ESRCH) {
      result.err +=
          "错误：无法终止" + describe(pid, name) + "：" + std::strerror(error_code) + "\n";
      return;
    }
    stopped.push_back(std::move(*held));
  };
  for (const auto* root : roots)
    stop(static_cast<pid_t>(root->pid), root->start_time, root->image);
  for (std::size_t known = 0; known != stopped.size();) {
    known = stopped.size();
    std::set<pid_t> parents;
    for (const auto& held : stopped)
      parents.insert(held.pid());
    for (const pid_t pid : live_pids()) {
      if (seen.contains(pid)) continue;
      const auto fields = read_stat(pid);
      if (!fields || has_ended(*fields) || !parents.contains(fields->parent)) continue;
      const auto exe = executable_of(pid);
      stop(pid, fields->start_time, exe ? exe->filename().string() : std::to_string(pid));
    }
  }

  for (const auto& held : stopped) {
    const int error = held.signal(SIGKILL);
    if (error == 0 || error == ESRCH) {
      result.out += "成功：已终止" + describe(held.pid(), names[held.pid()]) + "。\n";
    } else {
      result.err += "错误：无法终止" + describe(held.pid(), names[held.pid()]) + "：" +
                    std::strerror(error) + "\n";
    }
  }
  if (!result.err.empty()) result.exit_code = 1;
  return result;
}

std::vector<std::uintptr_t> process_windows(std::int64_t) {
  return {};
}

bool window_responding(std::uintptr_t) {
  return true;
}

}  // namespace hvk::platform
