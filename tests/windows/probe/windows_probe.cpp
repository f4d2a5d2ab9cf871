// A stand-in program for the Windows platform tests; what it does depends on the name it was
// copied to:
//   echo_args*.exe    writes its arguments, as the C runtime splits them, and its working folder
//                     to arguments.json beside itself, then ends.
//   sleeper*.exe      waits two minutes (something for taskkill to end).
//   msedgewebview2.exe  the same: the browser process a stand-in WebView2 runtime starts.
//   hung_window*.exe  shows a window and answers its messages until a file named stop-answering
//                     appears beside it; then it stops answering for two minutes.
//   cmd.exe           an impostor of the command interpreter: writes impostor-ran beside itself
//                     and ends without starting anything.

#include <windows.h>
// After windows.h.
#include <shellapi.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

namespace {

std::string utf8(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), length,
                      nullptr, nullptr);
  return text;
}

std::filesystem::path own_path() {
  std::wstring buffer(32768, L'\0');
  const DWORD length =
      GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  buffer.resize(length);
  return buffer;
}

int echo_arguments(const std::filesystem::path& folder) {
  int count = 0;
  LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  nlohmann::json received = nlohmann::json::array();
  for (int i = 1; i < count; ++i)
    received.push_back(utf8(arguments[i]));
  LocalFree(arguments);
  const nlohmann::json report = {
      {"arguments", received},
      {"working_dir", utf8(std::filesystem::current_path().wstring())},
  };
  const std::filesystem::path temp = folder / L"arguments.json.part";
  {
    std::ofstream out(temp, std::ios::binary);
    out << report.dump();
  }
  // Renamed in one step, so the test never reads half a file.
  std::filesystem::rename(temp, folder / L"arguments.json");
  return 0;
}

LRESULT CALLBACK probe_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcW(window, message, wparam, lparam);
}

int hung_window(const std::filesystem::path& folder) {
  WNDCLASSW type{};
  type.lpfnWndProc = probe_window_proc;
  type.hInstance = GetModuleHandleW(nullptr);
  type.lpszClassName = L"HalvikProbeWindow";
  RegisterClassW(&type);
  HWND window = CreateWindowExW(0, type.lpszClassName, L"probe", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                10, 10, 200, 100, nullptr, nullptr, type.hInstance, nullptr);
  if (window == nullptr) return 2;
  const std::filesystem::path stop = folder / L"stop-answering";
  for (;;) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    std::error_code error;
    if (std::filesystem::exists(stop, error)) break;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
  Sleep(120000);
  return 0;
}

}  // namespace

int main() {
  const std::filesystem::path self = own_path();
  const std::wstring name = self.filename().wstring();
  if (name.starts_with(L"echo_args")) return echo_arguments(self.parent_path());
  if (name.starts_with(L"sleeper") || name == L"msedgewebview2.exe") {
    Sleep(120000);
    return 0;
  }
  if (name.starts_with(L"hung_window")) return hung_window(self.parent_path());
  if (name == L"cmd.exe") {
    std::ofstream(self.parent_path() / L"impostor-ran") << "ran";
    return 0;
  }
  return 1;
}
