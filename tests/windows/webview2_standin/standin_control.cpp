// Before windows.h, which the header brings.
#include <winsock2.h>
// After winsock2.h.
#include <atomic>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "standin_control.hpp"

namespace standin {
namespace {

// Set when a controller is created and read on the control port's thread, hence atomic. It isn't
// cleared when the window goes, so a reader may get a dead handle.
std::atomic<HWND> g_target{nullptr};

json rect_json(const RECT& rect) {
  return json::array({rect.left, rect.top, rect.right, rect.bottom});
}

// What the system says a maximized window at `dpi` keeps off the screen, per axis.
json frame_inset(unsigned dpi) {
  using MetricFn = int(WINAPI*)(int, UINT);
  // Looked up at run time because older Windows lacks the function; the step through void* quiets
  // the compiler's warning about unlike function types.
  const auto metric = reinterpret_cast<MetricFn>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetSystemMetricsForDpi")));
  if (metric == nullptr) return nullptr;
  const int padding = metric(SM_CXPADDEDBORDER, dpi);
  // One padding metric serves both axes. With a frame of 4 and a padding of 4 the inset is 8.
  return json::array({metric(SM_CXFRAME, dpi) + padding, metric(SM_CYFRAME, dpi) + padding});
}

unsigned dpi_of(HWND window) {
  using DpiFn = UINT(WINAPI*)(HWND);
  const auto dpi = reinterpret_cast<DpiFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  // 96 is Windows' unscaled DPI, given when the function is missing.
  return dpi != nullptr ? dpi(window) : 96;
}

json window_state() {
  json state = recorder().snapshot();
  const HWND window = g_target.load();
  // Without a live window the reply is the recorder's snapshot plus a null "window"; "cursor" is
  // not added.
  if (window == nullptr || !IsWindow(window)) {
    state["window"] = nullptr;
    return state;
  }
  RECT outer{};
  GetWindowRect(window, &outer);
  RECT client{};
  GetClientRect(window, &client);
  // The client rectangle starts at 0,0, so both corners are mapped to the screen to compare with
  // the outer one. At 108,131 a client area of 800 by 600 becomes [108, 131, 908, 731].
  MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&client), 2);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
  POINT cursor{};
  GetCursorPos(&cursor);
  wchar_t title[256] = L"";
  GetWindowTextW(window, title, 256);
  state["window"] = {
      {"rect", rect_json(outer)},
      {"client", rect_json(client)},
      {"work_area", rect_json(monitor.rcWork)},
      {"monitor", rect_json(monitor.rcMonitor)},
      {"visible", IsWindowVisible(window) != FALSE},
      {"zoomed", IsZoomed(window) != FALSE},
      {"iconic", IsIconic(window) != FALSE},
      {"title", utf8(title)},
      {"has_icon", GetClassLongPtrW(window, GCLP_HICON) != 0},
      {"dpi", dpi_of(window)},
      {"frame_inset", frame_inset(dpi_of(window))},
  };
  state["cursor"] = json::array({cursor.x, cursor.y});
  return state;
}

void send_mouse(DWORD flags, LONG x = 0, LONG y = 0) {
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dwFlags = flags;
  if ((flags & MOUSEEVENTF_ABSOLUTE) != 0) {
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    // Absolute input runs from 0 to 65535 across the primary screen. On a width of 1920, x 960
    // becomes 960 * 65535 / 1919, rounded to 32785.
    input.mi.dx = MulDiv(x, 65535, std::max(1, width - 1));
    input.mi.dy = MulDiv(y, 65535, std::max(1, height - 1));
  }
  SendInput(1, &input, sizeof input);
}

json screenshot(const std::wstring& path) {
  const HWND window = g_target.load();
  if (window == nullptr) return json{{"error", "no window"}};
  RECT rect{};
  GetWindowRect(window, &rect);
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  if (width <= 0 || height <= 0) return json{{"error", "empty window"}};
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;  // bottom-up, as .bmp files store rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  // Copied from the screen, not from the window, so whatever covers the window is in the picture
  // too.
  BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY | CAPTUREBLT);
  // GDI may batch the copy; the flush puts the pixels in `bits` before they are read.
  GdiFlush();
  // At 32 bits a pixel, rows need no padding to a four-byte boundary: 800 by 600 gives 1920000
  // bytes.
  const DWORD size = static_cast<DWORD>(width) * static_cast<DWORD>(height) * 4;
  BITMAPFILEHEADER file{};
  file.bfType = 0x4D42;  // "BM"
  file.bfOffBits = sizeof file + sizeof info.bmiHeader;
  file.bfSize = file.bfOffBits + size;
  {
    // The block closes the file before the reply goes out, so the test can open it at once.
    std::ofstream out(std::filesystem::path(path), std::ios::binary);
    out.write(reinterpret_cast<const char*>(&file), sizeof file);
    out.write(reinterpret_cast<const char*>(&info.bmiHeader), sizeof info.bmiHeader);
    out.write(static_cast<const char*>(bits), size);
  }
  // A bitmap can't be deleted while a device context holds it, so the old one goes back first.
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return json{{"saved", utf8(path)}, {"size", json::array({width, height})}};
}

json answer(const std::string& line) {
  std::istringstream words(line);
  std::string command;
  words >> command;
  const HWND window = g_target.load();
  if (command == "state") return window_state();
  if (command == "message") {
    std::string text;
    std::getline(words >> std::ws, text);
    // Not waited for: a handler that never returns is what some tests look for.
    on_gui_thread([text] { deliver_web_message(wide(text)); });
    return json{{"posted", text}};
  }
  if (command == "process-failed") {
    // Stays 1 when nothing follows the command.
    int kind = 1;
    words >> kind;
    // The reply is fail_renderer's own result, so unlike the one for "message" it tells that the
    // handlers have run.
    return ask_gui_thread([kind] { return fail_renderer(kind); });
  }
  if (command == "hittest") {
    LONG x = 0;
    LONG y = 0;
    words >> x >> y;
    DWORD_PTR result = 0;
    // x goes in the low word, y in the high one. The unsigned 16-bit step stops a negative x from
    // filling the high word: -5, 10 packs to 0x000AFFFB.
    const auto packed =
        static_cast<LPARAM>((static_cast<std::uint32_t>(static_cast<std::uint16_t>(y)) << 16) |
                            static_cast<std::uint16_t>(x));
    // The window's own thread must answer; the five second limit keeps a stuck one from blocking
    // the port.
    if (!SendMessageTimeoutW(window, WM_NCHITTEST, 0, packed, SMTO_ABORTIFHUNG, 5000, &result))
      return json{{"error", "no answer"}};
    return json{{"hit", static_cast<long long>(result)}};
  }
  // The physical button: "right" when asked, else the left one.
  if (command == "press" || command == "move-to") {
    LONG x = 0;
    LONG y = 0;
    std::string button;
    words >> x >> y >> button;
    send_mouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, x, y);
    if (command == "press")
      send_mouse(button == "right" ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_LEFTDOWN);
    return json{{"done", command}};
  }
  if (command == "release") {
    std::string button;
    words >> button;
    send_mouse(button == "right" ? MOUSEEVENTF_RIGHTUP : MOUSEEVENTF_LEFTUP);
    return json{{"done", command}};
  }
  if (command == "swap-buttons") {
    int swap = 0;
    words >> swap;
    // The call returns the earlier setting, which the test needs to put it back, as the swap
    // reaches beyond this program.
    return json{{"was_swapped", SwapMouseButton(swap != 0) != FALSE}};
  }
  if (command == "syscommand") {
    std::string which;
    words >> which;
    // Any word other than the first two, even none, means close.
    const WPARAM code = which == "maximize"  ? SC_MAXIMIZE
                        : which == "restore" ? SC_RESTORE
                                             : SC_CLOSE;
    // Posted, so the reply may arrive before the window has acted.
    PostMessageW(window, WM_SYSCOMMAND, code, 0);
    return json{{"posted", which}};
  }
  if (command == "close") {
    PostMessageW(window, WM_CLOSE, 0, 0);
    return json{{"posted", command}};
  }
  if (command == "screenshot") {
    std::string path;
    std::getline(words >> std::ws, path);
    return screenshot(wide(path));
  }
  return json{{"error", "unknown command " + command}};
}

void serve(SOCKET listener) {
  for (;;) {
    const SOCKET peer = accept(listener, nullptr, nullptr);
    if (peer == INVALID_SOCKET) return;
    std::string line;
    char byte = 0;
    // Ends at a newline, when the peer stops sending, or on an error; what was read by then is
    // answered.
    while (recv(peer, &byte, 1, 0) == 1 && byte != '\n')
      line.push_back(byte);
    std::string reply;
    // An exception that left this thread's function would end the whole program, so it becomes an
    // error reply.
    try {
      reply = answer(line).dump() + "\n";
    } catch (const std::exception& e) {
      reply = json{{"error", e.what()}}.dump() + "\n";
    }
    send(peer, reply.data(), static_cast<int>(reply.size()), 0);
    shutdown(peer, SD_SEND);
    closesocket(peer);
  }
}

}  // namespace

void set_control_target(HWND window) {
  g_target = window;
}

void start_control_port() {
  static std::atomic<bool> started{false};
  // Each environment request comes through here, but the first alone opens a port; a failed start
  // is not retried.
  if (started.exchange(true)) return;
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return;
  const SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free one; getsockname then tells which.
  address.sin_port = 0;
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 4) != 0) {
    recorder().unexpected("the control port did not open");
    return;
  }
  int length = sizeof address;
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  const auto folder = control_folder();
  {
    // Written under another name, closed, then renamed, so a test waiting for "port" can't read
    // half a number.
    std::ofstream out(folder / "port.part");
    out << ntohs(address.sin_port);
  }
  std::error_code ignored;
  std::filesystem::rename(folder / "port.part", folder / "port", ignored);
  // Lives as long as the process; the test reads it until the program ends.
  std::thread(serve, listener).detach();
}

}  // namespace standin
