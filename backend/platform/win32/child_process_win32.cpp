#include <windows.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "backend/platform/child_process.hpp"

namespace hvk::platform {

const std::string_view kExecutableSuffix = ".exe";

namespace {

[[noreturn]] void fail_last_error(const std::string& what) {
  throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), what);
}

class Handle {
 public:
  explicit Handle(HANDLE h = nullptr) : h_(h) {}
  ~Handle() { reset(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }
  HANDLE release() { return std::exchange(h_, nullptr); }
  void reset(HANDLE h = nullptr) {
    if (h_ != nullptr && h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    h_ = h;
  }

 private:
  HANDLE h_;
};

std::string utf8_text(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::wstring widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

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

std::filesystem::path system_program(const wchar_t* name) {
  wchar_t dir[MAX_PATH];
  const UINT n = GetSystemDirectoryW(dir, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) fail_last_error("GetSystemDirectoryW");
  return std::filesystem::path(std::wstring(dir, n)) / name;
}

class Win32ChildProcess final : public ChildProcess {
 public:
  Win32ChildProcess(HANDLE process, DWORD pid, HANDLE read_pipe)
      : process_(process), pid_(pid), read_pipe_(read_pipe) {}

  long pid() const override { return static_cast<long>(pid_); }

  std::optional<int> poll() override {
    const DWORD r = WaitForSingleObject(process_.get(), 0);
    if (r == WAIT_TIMEOUT) return std::nullopt;
    if (r != WAIT_OBJECT_0) fail_last_error("WaitForSingleObject");
    DWORD code = 0;
    if (!GetExitCodeProcess(process_.get(), &code)) fail_last_error("GetExitCodeProcess");
    return static_cast<int>(code);
  }

  std::size_t read_output(char* buffer, std::size_t size) override {
    DWORD n = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 20));
    if (!ReadFile(read_pipe_.get(), buffer, chunk, &n, nullptr)) {
      if (GetLastError() == ERROR_BROKEN_PIPE) return 0;
      fail_last_error("ReadFile");
    }
    return n;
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
    if (nul.get() == INVALID_HANDLE_VALUE) fail_last_error("NUL");

    STARTUPINFOW si{};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = nul.get();
    si.hStdError = nul.get();
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(taskkill.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        nullptr, &si, &pi))
      fail_last_error("taskkill");
    Handle process(pi.hProcess);
    Handle thread(pi.hThread);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(grace).count();
    if (WaitForSingleObject(process.get(), static_cast<DWORD>(millis)) == WAIT_TIMEOUT) {
      TerminateProcess(process.get(), 1);
      WaitForSingleObject(process.get(), INFINITE);
      throw std::runtime_error("taskkill /T /PID " + std::to_string(pid_) + " /F 超时（" +
                               std::to_string(grace.count()) + " 秒）");
    }
  }

 private:
  Handle process_;
  const DWORD pid_;
  Handle read_pipe_;
};

}  // namespace

std::shared_ptr<ChildProcess> ChildProcess::spawn(const std::filesystem::path& program,
                                                  const std::vector<std::string>& args,
                                                  const std::filesystem::path& working_dir) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read_raw = nullptr;
  HANDLE write_raw = nullptr;
  if (!CreatePipe(&read_raw, &write_raw, &inheritable, 0)) fail_last_error("CreatePipe");
  Handle read_end(read_raw);
  Handle write_end(write_raw);
  // Only the child's end is passed on.
  if (!SetHandleInformation(read_end.get(), HANDLE_FLAG_INHERIT, 0))
    fail_last_error("SetHandleInformation");

  std::wstring command = quote_argument(program.wstring());
  for (const std::string& arg : args)
    command += L" " + quote_argument(widen(arg));

  // Only the pipe and standard input are inherited: the child may outlive this program and must
  // not keep its other handles open.
  HANDLE inherited[2] = {write_end.get(), nullptr};
  DWORD inherited_count = 1;
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD input_flags = 0;
  if (input != nullptr && input != INVALID_HANDLE_VALUE &&
      GetHandleInformation(input, &input_flags) && (input_flags & HANDLE_FLAG_INHERIT) != 0)
    inherited[inherited_count++] = input;

  SIZE_T list_size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
  std::vector<char> list_storage(list_size);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_storage.data());
  if (!InitializeProcThreadAttributeList(list, 1, 0, &list_size))
    fail_last_error("InitializeProcThreadAttributeList");
  struct ListGuard {
    LPPROC_THREAD_ATTRIBUTE_LIST list;
    ~ListGuard() { DeleteProcThreadAttributeList(list); }
  } guard{list};
  if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                 inherited_count * sizeof(HANDLE), nullptr, nullptr))
    fail_last_error("UpdateProcThreadAttribute");

  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof(si);
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = inherited_count > 1 ? input : nullptr;
  si.StartupInfo.hStdOutput = write_end.get();
  si.StartupInfo.hStdError = write_end.get();
  si.lpAttributeList = list;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE,
                      CREATE_NEW_PROCESS_GROUP | CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT,
                      nullptr, working_dir.c_str(), &si.StartupInfo, &pi)) {
    const DWORD error = GetLastError();
    throw std::system_error(static_cast<int>(error), std::system_category(), utf8_text(program));
  }
  CloseHandle(pi.hThread);
  write_end.reset();
  return std::make_shared<Win32ChildProcess>(pi.hProcess, pi.dwProcessId, read_end.release());
}

}  // namespace hvk::platform
