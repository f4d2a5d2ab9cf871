#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "backend/platform/processes.hpp"

namespace hvk::platform {
namespace {

const std::filesystem::path kProc = "/proc";

std::vector<pid_t> live_pids() {
  std::vector<pid_t> pids;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(kProc, ec), end; !ec && it != end; it.increment(ec)) {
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

std::optional<std::filesystem::path> executable_of(pid_t pid) {
  std::error_code ec;
  std::string target = std::filesystem::read_symlink(kProc / std::to_string(pid) / "exe", ec);
  if (ec || target.empty()) return std::nullopt;
  // The link of a running program whose file was deleted or replaced ends like this.
  static constexpr std::string_view kDeleted = " (deleted)";
  if (target.ends_with(kDeleted)) target.resize(target.size() - kDeleted.size());
  return std::filesystem::path(target);
}

struct ProcessFacts {
  std::string image;
  uid_t owner = 0;
};

// What is known of a live process; nothing for one that is gone or has ended and awaits reaping.
std::optional<ProcessFacts> inspect(pid_t pid) {
  const auto dir = kProc / std::to_string(pid);
  struct stat info {};
  if (::stat(dir.c_str(), &info) != 0) return std::nullopt;
  const auto stat_line = read_text(dir / "stat");
  if (!stat_line) return std::nullopt;
  // The state follows the command name in parentheses, which may itself hold ") ".
  const auto close = stat_line->rfind(')');
  if (close == std::string::npos || close + 2 >= stat_line->size()) return std::nullopt;
  const char state = (*stat_line)[close + 2];
  if (state == 'Z' || state == 'X' || state == 'x') return std::nullopt;

  ProcessFacts facts;
  facts.owner = info.st_uid;
  if (const auto exe = executable_of(pid)) {
    facts.image = exe->filename().string();
  } else if (auto comm = read_text(dir / "comm")) {
    if (!comm->empty() && comm->back() == '\n') comm->pop_back();
    facts.image = std::move(*comm);
  } else {
    return std::nullopt;
  }
  return facts;
}

// SIGKILL through a process descriptor, checked again after it is opened, so that a process id
// reused in the meantime is never hit. 0 or an errno value; ESRCH means the process is gone.
int kill_process(pid_t pid, const std::string& image, uid_t owner) {
#if defined(SYS_pidfd_open) && defined(SYS_pidfd_send_signal)
  const long fd = ::syscall(SYS_pidfd_open, pid, 0);
  if (fd >= 0) {
    const auto again = inspect(pid);
    int result = ESRCH;
    if (again && again->image == image && again->owner == owner) {
      result = ::syscall(SYS_pidfd_send_signal, static_cast<int>(fd), SIGKILL, nullptr, 0) == 0
                   ? 0
                   : errno;
    }
    ::close(static_cast<int>(fd));
    return result;
  }
  if (errno != ENOSYS) return errno;
#endif
  return ::kill(pid, SIGKILL) == 0 ? 0 : errno;
}

}  // namespace

ProcessTable query_processes() {
  ProcessTable table;
  for (const pid_t pid : live_pids()) {
    if (auto facts = inspect(pid)) table.processes.push_back({std::move(facts->image), pid});
  }
  return table;
}

std::optional<std::filesystem::path> process_executable(std::int64_t pid) {
  return executable_of(static_cast<pid_t>(pid));
}

CommandResult end_processes_by_image(const std::string& image, std::chrono::milliseconds) {
  const uid_t user = ::getuid();
  const pid_t self = ::getpid();
  CommandResult result;
  int matched = 0;
  for (const pid_t pid : live_pids()) {
    if (pid == self) continue;
    const auto facts = inspect(pid);
    if (!facts || facts->owner != user || facts->image != image) continue;
    ++matched;
    const int error = kill_process(pid, image, user);
    if (error == 0 || error == ESRCH) {
      result.out += "成功：已终止 PID 为 " + std::to_string(pid) + " 的进程 \"" + image + "\"。\n";
    } else {
      result.err += "错误：无法终止 PID 为 " + std::to_string(pid) + " 的进程 \"" + image + "\"：" +
                    std::strerror(error) + "\n";
    }
  }
  if (matched == 0) {
    result.exit_code = 128;
    result.err = "错误：没有找到进程 \"" + image + "\"。\n";
  } else if (!result.err.empty()) {
    result.exit_code = 1;
  }
  return result;
}

std::vector<std::uintptr_t> process_windows(std::int64_t) {
  return {};
}

bool window_responding(std::uintptr_t) {
  return true;
}

}  // namespace hvk::platform
