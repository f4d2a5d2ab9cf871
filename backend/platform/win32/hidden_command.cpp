#include "backend/platform/win32/hidden_command.hpp"

#include <windows.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "backend/platform/win32/handles.hpp"
#include "backend/platform/win32/last_error.hpp"
#include "backend/platform/win32/wide_text.hpp"

namespace hvk::platform::win32 {
namespace {

// A pipe whose write end the child inherits and whose read end stays ours alone.
void make_pipe(Handle& read_end, Handle& write_end) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  if (!CreatePipe(&read, &write, &inheritable, 0)) fail_last_error("CreatePipe");
  read_end.reset(read);
  write_end.reset(write);
  if (!SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0)) fail_last_error("SetHandleInformation");
}

std::string drain(HANDLE pipe) {
  std::string bytes;
  char buffer[4096];
  DWORD count = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &count, nullptr) && count > 0)
    bytes.append(buffer, count);
  return bytes;
}

// Drains a pipe on a thread of its own. Its blocking read can be cancelled from outside, which
// needs the thread's own handle (std::thread's native handle is not one with every runtime). A
// read that even cancelling does not end is left behind with its own state.
class PipeReader {
 public:
  explicit PipeReader(HANDLE pipe) : state_(std::make_shared<State>()) {
    std::thread([state = state_, pipe] {
      {
        std::lock_guard lock(state->mutex);
        state->self = OpenThread(THREAD_TERMINATE, FALSE, GetCurrentThreadId());
        state->started = true;
      }
      state->finished.notify_all();
      std::string bytes = drain(pipe);
      std::lock_guard lock(state->mutex);
      state->bytes = std::move(bytes);
      state->done = true;
      state->finished.notify_all();
    }).detach();
    std::unique_lock lock(state_->mutex);
    state_->finished.wait(lock, [&] { return state_->started; });
  }
  PipeReader(const PipeReader&) = delete;
  PipeReader& operator=(const PipeReader&) = delete;

  // What the pipe gave until its end, or until `patience` ran out; the read is cancelled then.
  std::string take(std::chrono::milliseconds patience) {
    std::unique_lock lock(state_->mutex);
    if (!state_->finished.wait_for(lock, patience, [&] { return state_->done; })) {
      if (state_->self != nullptr) CancelSynchronousIo(state_->self);
      if (!state_->finished.wait_for(lock, std::chrono::seconds(2), [&] { return state_->done; }))
        return {};
    }
    return std::move(state_->bytes);
  }

 private:
  struct State {
    ~State() {
      if (self != nullptr) CloseHandle(self);
    }
    // A flag under the mutex, not std::latch: MinGW's GCC 12 can lose the latch's wake-up.
    bool started = false;
    HANDLE self = nullptr;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::string bytes;
  };
  std::shared_ptr<State> state_;
};

}  // namespace

std::filesystem::path system_program(const wchar_t* name) {
  wchar_t folder[MAX_PATH];
  const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) fail_last_error("GetSystemDirectoryW");
  return std::filesystem::path(std::wstring(folder, length)) / name;
}

RawCommandResult run_hidden_command(const std::string& command_line,
                                    std::chrono::milliseconds timeout) {
  Handle out_read, out_write, err_read, err_write;
  make_pipe(out_read, out_write);
  make_pipe(err_read, err_write);
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle null_input(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                &inheritable, OPEN_EXISTING, 0, nullptr));
  if (!null_input.valid()) fail_last_error("CreateFileW(NUL)");

  // Only these three handles reach the child, whatever else of ours is inheritable.
  const InheritOnly attributes({null_input.get(), out_write.get(), err_write.get()});

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = null_input.get();
  startup.StartupInfo.hStdOutput = out_write.get();
  startup.StartupInfo.hStdError = err_write.get();
  startup.lpAttributeList = attributes.get();

  std::wstring line = widen(command_line);
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                      CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                      &startup.StartupInfo, &info))
    fail_last_error("CreateProcessW");
  Handle process(info.hProcess);
  Handle thread(info.hThread);
  // The child has its own copies; ours must close so the pipes end when the child does.
  out_write.reset();
  err_write.reset();
  null_input.reset();

  RawCommandResult result;
  PipeReader out_reader(out_read.get());
  PipeReader err_reader(err_read.get());
  const DWORD waited = WaitForSingleObject(process.get(), static_cast<DWORD>(timeout.count()));
  const std::error_code wait_error = last_error();
  if (waited != WAIT_OBJECT_0) {
    TerminateProcess(process.get(), 1);
    WaitForSingleObject(process.get(), 5000);
  }
  // Whatever the command started may hold its pipes open after it ended (Wine's console host
  // does): the readers get a few seconds more, never for ever.
  result.out = out_reader.take(std::chrono::seconds(5));
  result.err = err_reader.take(std::chrono::seconds(5));
  if (waited == WAIT_TIMEOUT)
    throw std::runtime_error("命令执行超时（" + std::to_string(timeout.count() / 1000) + " 秒）：" +
                             command_line);
  if (waited != WAIT_OBJECT_0) throw SystemError(wait_error, "WaitForSingleObject");
  DWORD code = 0;
  if (!GetExitCodeProcess(process.get(), &code)) fail_last_error("GetExitCodeProcess");
  result.exit_code = code;
  return result;
}

}  // namespace hvk::platform::win32
