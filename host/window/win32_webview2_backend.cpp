#include "host/window/win32_webview2_backend.hpp"

#include <windows.h>

#include <algorithm>
#include <system_error>
#include <utility>

#include "backend/core/logger_names.hpp"
#include "backend/core/logging.hpp"
#include "backend/platform/error_text.hpp"
#include "backend/platform/win32/wide_text.hpp"
#include "host/window/edge_hit_test.hpp"
#include "host/window/win32_dpi.hpp"
#include "host/window/win32_edge_resize.hpp"
#include "host/window/win32_webview2_com.hpp"
#include "host/window/win32_webview2_dialogs.hpp"
#include "host/window/win32_webview2_interfaces.hpp"
#include "host/window/win32_webview2_runtime.hpp"
#include "host/window/win32_window_drag.hpp"

namespace hvk {

using namespace webview2;
using platform::win32::widen;

namespace {

constexpr wchar_t WINDOW_CLASS[] = L"HalvikWindow";
constexpr UINT RUN_QUEUED = WM_APP + 1;
// The page asked to move the window; handled once the web view's message handler has returned.
constexpr UINT DRAG_WINDOW = WM_APP + 2;
// The icon of the program's resources.
constexpr WORD PROGRAM_ICON = 1;
// The page's dark background, shown around the page where the resize bands lie.
constexpr COLORREF BACKGROUND = RGB(0x15, 0x17, 0x1a);

int scaled(int pixels, unsigned dpi) {
  return MulDiv(pixels, static_cast<int>(dpi), 96);
}

}  // namespace

struct WebView2Backend::Gui {
  WebView2Backend* owner = nullptr;
  HWND window = nullptr;
  WindowEvents* events = nullptr;
  ComRef<ICoreWebView2Controller> controller;
  ComRef<ICoreWebView2> view;
  bool maximized = false;
  // Resize bands along the edges: the page leaves them free.
  bool edge_bands = false;
  Logger log = get_logger(logger_names::HOST);

  void fit_view() const {
    if (!controller || window == nullptr) return;
    RECT bounds{};
    GetClientRect(window, &bounds);
    if (edge_bands && !maximized) {
      const int border = resize_border(window_dpi(window));
      InflateRect(&bounds, -border, -border);
    }
    controller->put_Bounds(bounds);
  }

  void notify(void (WindowEvents::*event)()) const {
    try {
      (events->*event)();
    } catch (const std::exception& e) {
      log->warn("窗口状态处理失败：{}", e.what());
    }
  }
};

namespace {

using Gui = WebView2Backend::Gui;

LRESULT window_size_message(Gui& gui, WPARAM kind) {
  if (kind == SIZE_MAXIMIZED && !gui.maximized) {
    gui.maximized = true;
    gui.fit_view();
    gui.notify(&WindowEvents::maximized);
    return 0;
  }
  if (kind == SIZE_RESTORED && gui.maximized) {
    gui.maximized = false;
    gui.fit_view();
    gui.notify(&WindowEvents::restored);
    return 0;
  }
  if (kind != SIZE_MINIMIZED) gui.fit_view();
  return 0;
}

LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* gui = reinterpret_cast<Gui*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (gui == nullptr) return DefWindowProcW(hwnd, message, wparam, lparam);

  switch (message) {
    case WM_NCCALCSIZE:
      if (wparam == TRUE) {
        // No system frame: the whole window is the page. A maximized window reaches past the
        // screen by its (invisible) frame, which is taken off again.
        if (IsZoomed(hwnd)) {
          auto* params = reinterpret_cast<NCCALCSIZE_PARAMS*>(lparam);
          const FrameInset inset = maximized_frame_inset(window_dpi(hwnd));
          InflateRect(&params->rgrc[0], -inset.x, -inset.y);
        }
        return 0;
      }
      break;
    case WM_SIZE:
      return window_size_message(*gui, wparam);
    case WM_MOVE:
    case WM_MOVING:
      // Pop-ups of the page (selects, menus) and accessibility place themselves by the window.
      if (gui->controller) gui->controller->NotifyParentWindowPositionChanged();
      break;
    case WM_DPICHANGED: {
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(hwnd, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_ACTIVATE:
      if (LOWORD(wparam) != WA_INACTIVE && gui->controller) gui->controller->MoveFocus(0);
      break;
    case WM_CLOSE: {
      bool allow = true;
      try {
        allow = gui->events->closing();
      } catch (const std::exception& e) {
        gui->log->warn("关闭窗口处理失败：{}", e.what());
      }
      if (allow) DestroyWindow(hwnd);
      return 0;
    }
    case WM_DESTROY:
      if (gui->controller) gui->controller->Close();
      gui->view.reset();
      gui->controller.reset();
      gui->window = nullptr;
      PostQuitMessage(0);
      return 0;
    case RUN_QUEUED:
      gui->owner->run_queued();
      return 0;
    case DRAG_WINDOW:
      drag_window(hwnd);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

void register_window_class() {
  WNDCLASSEXW existing{};
  existing.cbSize = sizeof existing;
  if (GetClassInfoExW(GetModuleHandleW(nullptr), WINDOW_CLASS, &existing)) return;
  WNDCLASSEXW type{};
  type.cbSize = sizeof type;
  type.style = CS_HREDRAW | CS_VREDRAW;
  type.lpfnWndProc = window_proc;
  type.hInstance = GetModuleHandleW(nullptr);
  type.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  type.hIcon = LoadIconW(type.hInstance, MAKEINTRESOURCEW(PROGRAM_ICON));
  type.hIconSm = static_cast<HICON>(LoadImageW(type.hInstance, MAKEINTRESOURCEW(PROGRAM_ICON),
                                               IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                               GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
  type.hbrBackground = CreateSolidBrush(BACKGROUND);
  type.lpszClassName = WINDOW_CLASS;
  if (RegisterClassExW(&type) == 0)
    throw BackendError("无法注册窗口类：" +
                       platform::error_text(std::error_code(static_cast<int>(GetLastError()),
                                                            std::system_category())));
}

// Where the start stands; shared with the runtime's callbacks, which may come after a give-up.
struct StartState {
  bool done = false;
  bool abandoned = false;
  std::string failure;
};

void handle_web_message(Gui& gui, ICoreWebView2WebMessageReceivedEventArgs* args) {
  LPWSTR text = nullptr;
  if (args == nullptr || FAILED(args->TryGetWebMessageAsString(&text)) || text == nullptr) return;
  const std::wstring message(text);
  CoTaskMemFree(text);
  // A move is a modal loop: inside the runtime's event handler it would re-enter the runtime.
  if (message == L"move" && gui.window != nullptr) PostMessageW(gui.window, DRAG_WINDOW, 0, 0);
}

HRESULT on_controller(Gui& gui, const std::shared_ptr<StartState>& state, const std::wstring& url,
                      HRESULT result, ICoreWebView2Controller* controller) {
  if (state->abandoned) return S_OK;
  if (FAILED(result) || controller == nullptr) {
    state->failure = "WebView2 控件创建失败：" + hresult_text(result);
    state->done = true;
    return S_OK;
  }
  controller->AddRef();
  gui.controller.reset(controller);
  if (FAILED(controller->get_CoreWebView2(gui.view.put())) || !gui.view) {
    state->failure = "WebView2 页面对象不可用";
    state->done = true;
    return S_OK;
  }
  ComRef<ICoreWebView2Settings> settings;
  if (SUCCEEDED(gui.view->get_Settings(settings.put())) && settings) {
    // No "reload" or "inspect" for users.
    settings->put_AreDefaultContextMenusEnabled(FALSE);
    settings->put_AreDevToolsEnabled(FALSE);
    settings->put_IsStatusBarEnabled(FALSE);
    settings->put_IsWebMessageEnabled(TRUE);
  }
  Gui* target = &gui;
  auto* messages =
      new MessageHandler([target](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
        handle_web_message(*target, args);
        return S_OK;
      });
  EventToken token{};
  gui.view->add_WebMessageReceived(messages, &token);
  messages->Release();
  gui.fit_view();
  const HRESULT navigated = gui.view->Navigate(url.c_str());
  if (FAILED(navigated)) state->failure = "WebView2 无法打开页面：" + hresult_text(navigated);
  state->done = true;
  return S_OK;
}

// Pumps the window's messages until the start is done or the limit has passed.
void wait_for_start(const StartState& state, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!state.done) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(left.count()), QS_ALLINPUT,
                                MWMO_INPUTAVAILABLE);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
}

}  // namespace

WebView2Backend::WebView2Backend(WebView2Options options)
    : options_(std::move(options)), gui_(std::make_unique<Gui>()) {
  gui_->owner = this;
}

WebView2Backend::~WebView2Backend() = default;

void WebView2Backend::run(const WindowOptions& options, const std::string& url,
                          WindowEvents& events) {
  const auto runtime = find_webview2_runtime();
  if (!runtime) throw BackendError("未找到 WebView2 Runtime");
  const HMODULE client =
      LoadLibraryExW(runtime->client_dll.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (client == nullptr)
    throw BackendError("无法加载 WebView2 Runtime " + runtime->version + "：" +
                       platform::error_text(std::error_code(static_cast<int>(GetLastError()),
                                                            std::system_category())));
  // The runtime stays loaded for the rest of the process: its threads may outlive the window.
  const auto create_environment = reinterpret_cast<CreateEnvironmentFn>(reinterpret_cast<void*>(
      GetProcAddress(client, "CreateWebViewEnvironmentWithOptionsInternal")));
  if (create_environment == nullptr)
    throw BackendError("WebView2 Runtime " + runtime->version + " 缺少环境入口");

  // The manifest makes the process per-monitor DPI aware before it starts.
  const ComApartment apartment;
  register_window_class();

  Gui& gui = *gui_;
  gui.events = &events;
  const unsigned dpi = system_dpi();
  const int width = scaled(std::max(1, options.width), dpi);
  const int height = scaled(std::max(1, options.height), dpi);
  RECT work{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const int x = static_cast<int>(work.left) +
                std::max(0, (static_cast<int>(work.right - work.left) - width) / 2);
  const int y = static_cast<int>(work.top) +
                std::max(0, (static_cast<int>(work.bottom - work.top) - height) / 2);
  DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
  if (!options.resizable) style &= ~static_cast<DWORD>(WS_THICKFRAME | WS_MAXIMIZEBOX);
  gui.window =
      CreateWindowExW(WS_EX_APPWINDOW, WINDOW_CLASS, widen(options.title).c_str(), style, x, y,
                      width, height, nullptr, nullptr, GetModuleHandleW(nullptr), &gui);
  if (gui.window == nullptr)
    throw BackendError("无法创建窗口：" +
                       platform::error_text(std::error_code(static_cast<int>(GetLastError()),
                                                            std::system_category())));
  // Tell the window its frame changed, so the frameless client area applies from the start.
  SetWindowPos(gui.window, nullptr, 0, 0, 0, 0,
               SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);

  const auto state = std::make_shared<StartState>();
  const std::wstring page = widen(url);
  std::error_code ignored;
  std::filesystem::create_directories(options_.user_data_folder, ignored);
  auto* environment_done = new EnvironmentHandler(
      [&gui, state, page](HRESULT result, ICoreWebView2Environment* environment) {
        if (state->abandoned) return S_OK;
        if (FAILED(result) || environment == nullptr) {
          state->failure = "WebView2 环境创建失败：" + hresult_text(result);
          state->done = true;
          return S_OK;
        }
        auto* controller_done = new ControllerHandler(
            [&gui, state, page](HRESULT created, ICoreWebView2Controller* controller) {
              return on_controller(gui, state, page, created, controller);
            });
        const HRESULT asked =
            environment->CreateCoreWebView2Controller(gui.window, controller_done);
        controller_done->Release();
        if (FAILED(asked)) {
          state->failure = "WebView2 控件创建失败：" + hresult_text(asked);
          state->done = true;
        }
        return S_OK;
      });
  const HRESULT asked =
      create_environment(TRUE, 0, options_.user_data_folder.c_str(), nullptr, environment_done);
  environment_done->Release();
  if (FAILED(asked)) {
    state->failure = "WebView2 环境创建失败：" + hresult_text(asked);
    state->done = true;
  }
  wait_for_start(*state, options_.start_limit);

  if (!state->done || !state->failure.empty()) {
    state->abandoned = true;
    const std::string failure =
        state->done ? state->failure
                    : "WebView2 环境未能在 " + std::to_string(options_.start_limit.count() / 1000) +
                          " 秒内启动";
    if (gui.window != nullptr) DestroyWindow(gui.window);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      // The quit that the destroyed window posted belongs to this failed start.
    }
    gui.events = nullptr;
    throw BackendError(failure);
  }

  ShowWindow(gui.window, SW_SHOWNORMAL);
  UpdateWindow(gui.window);
  SetForegroundWindow(gui.window);
  loop_started(reinterpret_cast<std::uintptr_t>(gui.window));
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  loop_ended();
  {
    std::lock_guard lock(queue_mutex_);
    queue_.clear();
  }
  gui.events = nullptr;
}

void WebView2Backend::post(std::function<void()> work) {
  const HWND window = reinterpret_cast<HWND>(handle());
  if (window == nullptr) return;
  if (GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId()) {
    if (gui_->window != nullptr) work();
    return;
  }
  {
    std::lock_guard lock(queue_mutex_);
    queue_.push_back(std::move(work));
  }
  PostMessageW(window, RUN_QUEUED, 0, 0);
}

void WebView2Backend::run_queued() {
  for (;;) {
    std::function<void()> work;
    {
      std::lock_guard lock(queue_mutex_);
      if (queue_.empty()) return;
      work = std::move(queue_.front());
      queue_.pop_front();
    }
    if (gui_->window == nullptr) continue;
    try {
      work();
    } catch (const std::exception& e) {
      gui_->log->warn("窗口操作失败：{}", e.what());
    }
  }
}

void WebView2Backend::gui_run_script(const std::string& line) {
  if (gui_->view) gui_->view->ExecuteScript(widen(line).c_str(), nullptr);
}

void WebView2Backend::gui_minimize() {
  ShowWindow(gui_->window, SW_MINIMIZE);
}

void WebView2Backend::gui_maximize() {
  ShowWindow(gui_->window, SW_MAXIMIZE);
}

void WebView2Backend::gui_restore() {
  ShowWindow(gui_->window, SW_RESTORE);
}

void WebView2Backend::gui_destroy() {
  DestroyWindow(gui_->window);
}

std::vector<std::string> WebView2Backend::gui_open_file_dialog(
    const std::vector<std::string>& filters) {
  return run_file_dialog(gui_->window, filters);
}

std::optional<std::string> WebView2Backend::gui_open_folder_dialog(const std::string& start) {
  return run_folder_dialog(gui_->window, start);
}

// SetWindowSubclass works only on the thread that owns the window, hence here.
bool WebView2Backend::gui_enable_edge_resize(std::uintptr_t native) {
  const bool done = install_edge_resize(native);
  if (done) {
    gui_->edge_bands = true;
    gui_->fit_view();
  }
  return done;
}

}  // namespace hvk
