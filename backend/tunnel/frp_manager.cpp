/*
 * Launches the tunnel client with a configuration file written beside its executable and follows
 * its output on a background reader. A start resolves and checks the executable, checks the ports,
 * writes the file and only then spawns the process, so a refused start leaves no process behind.
 * start, stop and status share proc_ under lock_ and poll it before relying on it, since the
 * client may have ended by itself. Each launch gets its own output tail and stop source; the
 * reader holds the process and the tail through shared pointers, and status copies the lines of
 * the latest tail.
 */
#include "backend/tunnel/frp_manager.hpp"

#include <chrono>
#include <exception>
#include <system_error>

#include "backend/core/logger_names.hpp"
#include "backend/core/path_text.hpp"
#include "backend/platform/child_process.hpp"
#include "backend/platform/failure_kinds.hpp"
#include "backend/platform/private_file.hpp"
#include "backend/platform/thread_name.hpp"

namespace hvk {
namespace {

constexpr std::string_view READER_THREAD_NAME = "frpc-stdout-tail";
// Passed to ChildProcess::stop, which runs under lock_, so a start or status call made meanwhile
// waits until it returns.
constexpr std::chrono::seconds STOP_GRACE{5};

// In single quotes with each backslash doubled, as the message names a path.
std::string quoted_literal(std::string_view text) {
  std::string out = "'";
  for (const char c : text) {
    // C:\frp comes out as 'C:\\frp'.
    if (c == '\\') out += '\\';
    out += c;
  }
  out += '\'';
  return out;
}

std::string frpc_name() {
  return "frpc" + std::string(platform::EXECUTABLE_SUFFIX);
}

// Settings that must not reach the file: ports outside 1..65535.
std::optional<std::string> settings_refusal(const FrpConfig& cfg) {
  // The server port goes first, so with both ports out of range the message names server_port.
  if (auto refused = port_refusal("server_port", cfg.server_port)) return refused;
  return port_refusal("local_port", cfg.local_port);
}

}  // namespace

// The first tail exists before any launch, so status() can read log_tail_ without a null check.
FrpManager::FrpManager(AppPaths paths)
    : paths_(std::move(paths)),
      log_(get_logger(logger_names::FRP)),
      log_tail_(std::make_shared<FrpOutputTail>(log_)),
      readers_(platform::set_current_thread_name) {}

FrpManager::~FrpManager() {
  stop_reading();
}

// Takes no lock_, and the readers never take it either, so joining them cannot block on a start or
// stop in progress.
void FrpManager::stop_reading() {
  readers_.stop_and_join();
}

std::optional<std::filesystem::path> FrpManager::resolve_frpc_path(std::string_view custom) const {
  // A custom path that names no file never falls back to the supplied client.
  const std::filesystem::path candidate =
      custom.empty() ? paths_.app_dir / "binaries" / "frpc" / frpc_name() : text_path(custom);
  std::error_code ec;
  // The error_code overload makes a path that cannot be examined count as missing instead of
  // throwing. A folder is no regular file and counts as missing too.
  if (!std::filesystem::is_regular_file(candidate, ec)) return std::nullopt;
  // Absolute, since the client is started from its own folder.
  const std::filesystem::path absolute = std::filesystem::absolute(candidate, ec);
  // When no absolute path can be formed, the candidate goes back as given.
  return ec ? candidate : absolute;
}

std::filesystem::path FrpManager::resolve_ini_path(const std::filesystem::path& frpc) {
  return frpc.parent_path() / FRP_INI_NAME;
}

std::filesystem::path FrpManager::resolve_log_path(const std::filesystem::path& frpc) {
  return frpc.parent_path() / FRP_LOG_NAME;
}

// Must not take lock_: start() calls this while holding it, and a std::mutex cannot be locked
// twice by one thread.
bool FrpManager::write_ini(const FrpConfig& cfg, const std::filesystem::path& ini_path) {
  try {
    // A bare file name has no parent, so there is no folder to create.
    if (ini_path.has_parent_path()) std::filesystem::create_directories(ini_path.parent_path());
    platform::write_private_file(ini_path, cfg.to_ini());
    log_->info("frpc.ini 已写入：{}", path_text(ini_path));
    return true;
  } catch (const std::exception& e) {
    log_->error("写入 frpc.ini 失败：{}", e.what());
    return false;
  }
}

Outcome<FrpStart> FrpManager::start(const FrpConfig& cfg) {
  // Held for the whole start, so two calls at once cannot both find no client and launch one each.
  std::lock_guard lock(lock_);
  // An empty poll() means the client is alive. Nothing is written in that case, so changed
  // settings take effect only after a stop and another start.
  if (proc_ && !proc_->poll())
    return FrpStart{.pid = proc_->pid(), .already_running = true, .frpc_path = "", .ini_path = ""};

  const auto frpc = resolve_frpc_path(cfg.frpc_path);
  if (!frpc) {
    const std::string name = frpc_name();
    const std::string message = "找不到 " + name + "（自定义路径=" + quoted_literal(cfg.frpc_path) +
                                " 或 binaries/frpc/" + name + " 不存在）";
    log_->warn("{}", message);
    return Failure{FailureKind::NOT_FOUND, message};
  }
  // The file goes beside a client only: a text file or a document is no place for a token.
  if (!platform::is_runnable_file(*frpc)) {
    const std::string message =
        frpc_name() + " 不可执行（路径=" + quoted_literal(path_text(*frpc)) + "）";
    log_->warn("{}", message);
    return Failure{FailureKind::BAD_INPUT, message};
  }
  if (const auto refused = settings_refusal(cfg)) {
    log_->warn("{}", *refused);
    return Failure{FailureKind::BAD_INPUT, *refused};
  }
  const std::filesystem::path ini = resolve_ini_path(*frpc);
  // write_ini has already logged the cause; the caller gets only the general message.
  if (!write_ini(cfg, ini)) return Failure{FailureKind::UNKNOWN, "frpc.ini 写入失败"};

  try {
    auto tail = std::make_shared<FrpOutputTail>(log_);
    // Replaced before the spawn, so after a failed launch status shows an empty list and not the
    // lines of the former client.
    log_tail_ = tail;
    auto proc = platform::ChildProcess::spawn(*frpc, {"-c", path_text(ini)}, frpc->parent_path(),
                                              resolve_log_path(*frpc));
    // Set before the reader starts, so stop and status know the client even if starting the reader
    // throws.
    proc_ = proc;
    // A reader of an earlier client that could not be stopped follows it no longer.
    reader_stop_.request_stop();
    // A stop source stays stopped once asked, so this launch needs a new one.
    reader_stop_ = std::stop_source();
    // It owns what it touches, and ends on the next launch or when reading stops.
    readers_.start(std::string(READER_THREAD_NAME),
                   [proc, tail, launch = reader_stop_.get_token()](std::stop_token shutdown) {
                     // read_output takes a single token, so both requests are merged into one
                     // source. A callback registered on a token that is already stopped runs at
                     // once, so a request made before this thread got here is not lost.
                     std::stop_source either;
                     const std::stop_callback on_launch(launch, [&] { either.request_stop(); });
                     const std::stop_callback on_shutdown(shutdown, [&] { either.request_stop(); });
                     tail_output(proc, tail, either.get_token());
                   });
    log_->info("frpc 已启动，pid={}，配置={}", proc->pid(), path_text(ini));
    return FrpStart{.pid = proc->pid(),
                    .already_running = false,
                    .frpc_path = path_text(*frpc),
                    .ini_path = path_text(ini)};
  } catch (const std::exception& e) {
    log_->error("启动 frpc 失败：{}", e.what());
    return Failure{platform::failure_kind_of(e), e.what()};
  }
}

Outcome<FrpStop> FrpManager::stop() {
  std::lock_guard lock(lock_);
  // A client that ended by itself counts as already stopped. Its exit code is dropped here, so a
  // later status has no last_error for it.
  if (!proc_ || proc_->poll()) {
    proc_.reset();
    return FrpStop{.already_stopped = true};
  }
  Outcome<FrpStop> result = FrpStop{};
  try {
    proc_->stop(STOP_GRACE);
    log_->info("frpc 已停止，pid={}", proc_->pid());
  } catch (const std::exception& e) {
    log_->warn("停止 frpc 失败：{}", e.what());
    result = Failure{platform::failure_kind_of(e), e.what()};
  }
  // Not tracked any more, even after a failed stop.
  proc_.reset();
  return result;
}

// installed and running are independent: the first goes by the settings passed in, the second by
// the process launched earlier, perhaps from another path. The file lookup needs no lock, as it
// reads only the constant paths_.
FrpStatus FrpManager::status(const FrpConfig& cfg) {
  FrpStatus status;
  if (const auto frpc = resolve_frpc_path(cfg.frpc_path);
      frpc && platform::is_runnable_file(*frpc)) {
    status.installed = true;
    status.frpc_path = path_text(*frpc);
    status.config_path = path_text(resolve_ini_path(*frpc));
  }
  std::shared_ptr<FrpOutputTail> tail;
  {
    std::lock_guard lock(lock_);
    if (proc_) {
      if (const auto code = proc_->poll()) {
        status.last_error = "frpc 已退出，returncode=" + std::to_string(*code);
        proc_.reset();
      } else {
        status.running = true;
        status.pid = proc_->pid();
      }
    }
    // Only the pointer is copied under lock_; the lines are read afterwards under the tail's own
    // lock, and a start in between cannot free the tail.
    tail = log_tail_;
  }
  status.last_log_lines = tail->lines();
  return status;
}

void FrpManager::tail_output(std::shared_ptr<platform::ChildProcess> proc,
                             std::shared_ptr<FrpOutputTail> tail, std::stop_token stop) {
  try {
    std::string pending;
    char buffer[4096];
    // A read of zero bytes ends the loop. Chunks may break anywhere, so an unfinished line waits
    // in pending.
    while (const std::size_t n = proc->read_output(buffer, sizeof buffer, stop)) {
      pending.append(buffer, n);
      std::size_t begin = 0;
      for (std::size_t end; (end = pending.find('\n', begin)) != std::string::npos; begin = end + 1)
        tail->take_line(std::string_view(pending).substr(begin, end - begin));
      // With "a\nb\nc" in pending, the loop passes on "a" and "b" and leaves begin at 4, so "c"
      // stays for the next chunk.
      pending.erase(0, begin);
    }
    // The last output may lack a line end; it is kept all the same.
    if (!pending.empty()) tail->take_line(pending);
  } catch (const std::exception& e) {
    // Being static, this has no log_ to use and fetches the logger by name.
    get_logger(logger_names::FRP)->debug("frpc stdout tail 结束：{}", e.what());
  } catch (...) {
  }
}

}  // namespace hvk
