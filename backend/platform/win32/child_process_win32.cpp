#include <windows.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "backend/core/path_text.hpp"
#include "backend/platform/child_process.hpp"
#include "backend/platform/win32/handles.hpp"
#include "backend/platform/win32/hidden_command.hpp"
#include "backend/platform/win32/last_error.hpp"
#include "backend/platform/win32/wide_text.hpp"

namespace hvk::platform {

const std::string_view EXECUTABLE_SUFFIX = ".exe";

namespace {

using win32::Handle;

constexpr std::chrono::milliseconds OUTPUT_POLL_INTERVAL{100};
using win32::InheritOnly;
using win32::system_program;

// One argument quoted so that the C runtime's parsing gives it back unchanged.
std::wstring quote_argument(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  for (auto it = arg.begin();; ++it) {
    std::size_t backslashes = 0;
    while (it != arg.end() && *it == L'\\') {
      ++it;
      ++backslashes;
    }
    if (it == arg.end()) {
      out.append(backslashes * 2, L'\\');
      break;
    }
    if (*it == L'"') {
      out.append(backslashes * 2 + 1, L'\\');
    } else {
      out.append(backslashes, L'\\');
    }
    out.push_back(*it);
  }
  out.push_back(L'"');
  return out;
}

// Our standard input, when a child can inherit it.
std::optional<HANDLE> inheritable_input() {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD flags = 0;
  if (input == nullptr || input == INVALID_HANDLE_VALUE || !GetHandleInformation(input, &flags) ||
      (flags & HANDLE_FLAG_INHERIT) == 0)
    return std::nullopt;
  return input;
}

// Starts `program` with both output streams on `output`. Only `output` and our standard input are
// inherited: the child may outlive this program, and other threads' command pipes must end with
// their own children.
PROCESS_INFORMATION create_process(const std::filesystem::path& program, std::wstring& command,
                                   HANDLE output, DWORD flags, const wchar_t* working_dir) {
  const std::optional<HANDLE> input = inheritable_input();
  std::vector<HANDLE> inherited{output};
  if (input) inherited.push_back(*input);
  const InheritOnly attributes(inherited);

  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof(si);
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = input.value_or(nullptr);
  si.StartupInfo.hStdOutput = output;
  si.StartupInfo.hStdError = output;
  si.lpAttributeList = attributes.get();
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE,
                      flags | EXTENDED_STARTUPINFO_PRESENT, nullptr, working_dir, &si.StartupInfo,
                      &pi))
    win32::fail_last_error(path_text(program));
  return pi;
}

class Win32ChildProcess final : public ChildProcess {
 public:
  Win32ChildProcess(HANDLE process, DWORD pid, HANDLE read_pipe)
      : process_(process), pid_(pid), read_pipe_(read_pipe) {}

  long pid() const override { return static_cast<long>(pid_); }

  std::optional<int> poll() override {
    const DWORD r = WaitForSingleObject(process_.get(), 0);
    if (r == WAIT_TIMEOUT) return std::nullopt;
    if (r != WAIT_OBJECT_0) win32::fail_last_error("WaitForSingleObject");
    DWORD code = 0;
    if (!GetExitCodeProcess(process_.get(), &code)) win32::fail_last_error("GetExitCodeProcess");
    return static_cast<int>(code);
  }

  // A pipe read cannot be woken, so the pipe is looked at between short waits that a stop ends:
  // a blocked read would last as long as the client runs.
  std::size_t read_output(char* buffer, std::size_t size, std::stop_token stop) override {
    for (;;) {
      if (stop.stop_requested()) return 0;
      DWORD available = 0;
      if (!PeekNamedPipe(read_pipe_.get(), nullptr, 0, nullptr, &available, nullptr)) {
        if (GetLastError() == ERROR_BROKEN_PIPE) return 0;
        win32::fail_last_error("PeekNamedPipe");
      }
      if (available > 0) {
        DWORD n = 0;
        const DWORD chunk =
            static_cast<DWORD>(std::min<std::size_t>({size, std::size_t{available}, 1u << 20}));
        if (!ReadFile(read_pipe_.get(), buffer, chunk, &n, nullptr)) {
          if (GetLastError() == ERROR_BROKEN_PIPE) return 0;
          win32::fail_last_error("ReadFile");
        }
        return n;
      }
      std::unique_lock lock(wait_mutex_);
      wake_.wait_for(lock, stop, OUTPUT_POLL_INTERVAL, [] { return false; });
    }
  }

  // taskkill runs plainly (its console flag untouched); its output goes nowhere and its exit code
  // is not looked at.
  void stop(std::chrono::seconds grace) override {
    const std::wstring pid_text = std::to_wstring(pid_);
    const std::filesystem::path taskkill = system_program(L"taskkill.exe");
    std::wstring command = quote_argument(taskkill.wstring()) + L" /T /PID " + pid_text + L" /F";

    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle nul(CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                           OPEN_EXISTING, 0, nullptr));
    if (nul.get() == INVALID_HANDLE_VALUE) win32::fail_last_error("NUL");

    const PROCESS_INFORMATION pi = create_process(taskkill, command, nul.get(), 0, nullptr);
    Handle process(pi.hProcess);
    Handle thread(pi.hThread);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(grace).count();
    const bool taskkill_hung =
        WaitForSingleObject(process.get(), static_cast<DWORD>(millis)) == WAIT_TIMEOUT;
    if (taskkill_hung) {
      TerminateProcess(process.get(), 1);
      WaitForSingleObject(process.get(), INFINITE);
    }
    // taskkill may hang or leave the child alive (Wine's does with a window that stopped
    // answering); the child itself is ended in any case.
    if (WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT) {
      TerminateProcess(process_.get(), 1);
      WaitForSingleObject(process_.get(), static_cast<DWORD>(millis));
    }
    if (taskkill_hung)
      throw std::runtime_error("taskkill /T /PID " + std::to_string(pid_) + " /F 超时（" +
                               std::to_string(grace.count()) + " 秒）");
  }

 private:
  Handle process_;
  const DWORD pid_;
  Handle read_pipe_;
  std::mutex wait_mutex_;
  std::condition_variable_any wake_;
};

}  // namespace

bool is_runnable_file(const std::filesystem::path& path) {
  Handle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid() || GetFileType(file.get()) != FILE_TYPE_DISK) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file.get(), &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return false;
  char magic[2] = {};
  DWORD n = 0;
  return ReadFile(file.get(), magic, sizeof magic, &n, nullptr) && n == sizeof magic &&
         magic[0] == 'M' && magic[1] == 'Z';
}

// The client keeps the pipe design here: a process group of its own is what lets it outlive us.
std::shared_ptr<ChildProcess> ChildProcess::spawn(const std::filesystem::path& program,
                                                  const std::vector<std::string>& args,
                                                  const std::filesystem::path& working_dir,
                                                  const std::filesystem::path&) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read_raw = nullptr;
  HANDLE write_raw = nullptr;
  if (!CreatePipe(&read_raw, &write_raw, &inheritable, 0)) win32::fail_last_error("CreatePipe");
  Handle read_end(read_raw);
  Handle write_end(write_raw);
  // Only the child's end is passed on.
  if (!SetHandleInformation(read_end.get(), HANDLE_FLAG_INHERIT, 0))
    win32::fail_last_error("SetHandleInformation");

  std::wstring command = quote_argument(program.wstring());
  for (const std::string& arg : args)
    command += L" " + quote_argument(win32::widen(arg));

  const PROCESS_INFORMATION pi =
      create_process(program, command, write_end.get(), CREATE_NEW_PROCESS_GROUP | CREATE_NO_WINDOW,
                     working_dir.c_str());
  CloseHandle(pi.hThread);
  write_end.reset();
  return std::make_shared<Win32ChildProcess>(pi.hProcess, pi.dwProcessId, read_end.release());
}

}  // namespace hvk::platform
