/*
 * Shows a page in a frameless Win32 window through the WebView2 runtime, loaded from its own
 * folder. A run creates the window hidden, requests an environment and then a controller, and
 * pumps messages until the outcome is known. It then either throws BackendError or shows the
 * window and loops until it is destroyed. The web view state lives in Gui and belongs to the
 * thread that runs the loop; work from other threads reaches it through a locked queue and a
 * posted message.
 */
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
#include "host/window/win32_runtime_processes.hpp"
#include "host/window/win32_webview2_com.hpp"
#include "host/window/win32_webview2_dialogs.hpp"
#include "host/window/win32_webview2_failure_page.hpp"
#include "host/window/win32_webview2_interfaces.hpp"
#include "host/window/win32_webview2_runtime.hpp"
#include "host/window/win32_window_drag.hpp"

namespace hvk {

using namespace webview2;
using platform::win32::widen;

namespace {

constexpr wchar_t WINDOW_CLASS[] = L"HalvikWindow";
// Wakes the window's thread to empty the queue that post fills.
constexpr UINT RUN_QUEUED = WM_APP + 1;
// The page's requests, handled once the web view's message handler has returned: a move is a
// modal loop, which inside the runtime's event handler would re-enter the runtime.
constexpr UINT DRAG_WINDOW = WM_APP + 2;
constexpr UINT RETRY_PAGE = WM_APP + 3;
constexpr UINT QUIT_WINDOW = WM_APP + 4;
// The runtime's browser process ended: the web view is made anew, outside the runtime's handler.
constexpr UINT RECREATE_VIEW = WM_APP + 5;
// The icon of the program's resources.
constexpr WORD PROGRAM_ICON = 1;
// The page's dark background, shown around the page where the resize bands lie.
constexpr COLORREF BACKGROUND = RGB(0x15, 0x17, 0x1a);

// Converts a size meant for 96 DPI: 800 at 144 DPI becomes 1200. MulDiv rounds and keeps the
// product in 64 bits.
int scaled(int pixels, unsigned dpi) {
  return MulDiv(pixels, static_cast<int>(dpi), 96);
}

}  // namespace

// State shared by the window procedure and the runtime's callbacks. The window member also tells
// whether the window still exists: WM_DESTROY sets it to null, and code that may run late checks
// it first.
struct WebView2Backend::Gui {
  WebView2Backend* owner = nullptr;
  HWND window = nullptr;
  // Borrowed from the caller of run; cleared once the loop or a failed start is over.
  WindowEvents* events = nullptr;
  ComRef<ICoreWebView2Controller> controller;
  ComRef<ICoreWebView2> view;
  // What making a web view needs again after the runtime's browser process ended.
  CreateEnvironmentFn create_environment = nullptr;
  std::wstring user_data_folder;
  std::wstring page;
  // May be empty; the view made anew then opens the same address as before.
  std::function<std::string()> renewed_page_address;
  // The page could not be opened and the window shows its own page with a retry.
  bool failure_page_shown = false;
  bool maximized = false;
  // Resize bands along the edges: the page leaves them free.
  bool edge_bands = false;
  Logger log = get_logger(logger_names::HOST);

  // Sizes the web view to the client area, less the bands. The strip left free belongs to the
  // parent window, so the mouse there reaches its hit test and not the web view. With a border of
  // 8, a client area of 1000 by 700 leaves 984 by 684 for the page. A maximized window has no
  // bands and is filled whole.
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

  // Called from the window procedure, where an exception must not travel on into Windows, so it
  // ends here in the log.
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

void recreate_web_view(Gui& gui);

// Turns size messages into one event for each change of state, using the stored flag. The flag is
// set before fit_view, which reads it to decide on the bands. Minimizing leaves it alone, so going
// from maximized to minimized and back to maximized raises no event.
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
    // The last argument of CreateWindowExW arrives here; storing it lets later messages find their
    // Gui.
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* gui = reinterpret_cast<Gui*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // Windows sends some messages before WM_NCCREATE, when there is no Gui yet.
  if (gui == nullptr) return DefWindowProcW(hwnd, message, wparam, lparam);

  switch (message) {
    case WM_NCCALCSIZE:
      if (wparam == TRUE) {
        // No system frame: the whole window is the page. A maximized window reaches past the
        // screen by its (invisible) frame, which is taken off again.
        if (IsZoomed(hwnd)) {
          auto* params = reinterpret_cast<NCCALCSIZE_PARAMS*>(lparam);
          const FrameInset inset = maximized_frame_inset(window_dpi(hwnd));
          // The first rectangle comes in as the window and goes back as the client area. With an
          // inset of 8, a window from (-8, -8) to (1928, 1048) gets a client area from (0, 0) to
          // (1920, 1040).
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
      // Windows suggests a rectangle that suits the new monitor's DPI. Taking it changes the size,
      // and the resulting WM_SIZE fits the web view again.
      SetWindowPos(hwnd, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_ACTIVATE:
      // Activation gives the focus to the outer window; it is passed on so that typing reaches the
      // page.
      if (LOWORD(wparam) != WA_INACTIVE && gui->controller) gui->controller->MoveFocus(0);
      break;
    case WM_CLOSE: {
      // Stays true when the handler throws, so a failing handler cannot keep the window open.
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
      // The controller is closed before its references go. Clearing the window afterwards makes
      // queued work and late messages from the page stop at their checks, and the quit message
      // ends the loop in run.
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
    case RETRY_PAGE:
      // Two quick clicks post two retries: the first clears the flag, so the second does nothing.
      // Clearing it also lets the failure page appear again if this attempt fails.
      if (gui->failure_page_shown && gui->view) {
        gui->failure_page_shown = false;
        gui->view->Navigate(gui->page.c_str());
      }
      return 0;
    case QUIT_WINDOW:
      // Destroys the window directly, without the closing handler that WM_CLOSE asks.
      DestroyWindow(hwnd);
      return 0;
    case RECREATE_VIEW:
      recreate_web_view(*gui);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

void register_window_class() {
  WNDCLASSEXW existing{};
  existing.cbSize = sizeof existing;
  // A class can be registered once per process, and a later start finds it already there.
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

// Where a start stands; shared with the runtime's callbacks, which may come after a give-up.
struct StartState {
  // Set by finish together with the failure text; an empty text then means success.
  bool done = false;
  bool abandoned = false;
  // A web view made anew while the window runs: nobody waits for it, a failure is logged.
  bool recovering = false;
  // Counts requests, including the one in progress.
  int environment_attempts = 0;
  std::string failure;
};

// Records the outcome, which ends wait_for_start at its next check. An empty failure reports
// success.
void finish(Gui& gui, StartState& state, std::string failure) {
  state.failure = std::move(failure);
  state.done = true;
  if (state.recovering && !state.failure.empty())
    gui.log->error("WebView2 无法恢复：{}", state.failure);
}

void handle_web_message(Gui& gui, ICoreWebView2WebMessageReceivedEventArgs* args) {
  LPWSTR text = nullptr;
  if (args == nullptr || FAILED(args->TryGetWebMessageAsString(&text)) || text == nullptr) return;
  const std::wstring message(text);
  // The runtime allocated the text for the caller to free; it is copied first so that no later
  // return can leak it.
  CoTaskMemFree(text);
  if (gui.window == nullptr) return;
  if (message == L"move") PostMessageW(gui.window, DRAG_WINDOW, 0, 0);
  // Only the window's own failure page offers these.
  if (!gui.failure_page_shown) return;
  if (message == RETRY_MESSAGE) PostMessageW(gui.window, RETRY_PAGE, 0, 0);
  if (message == QUIT_MESSAGE) PostMessageW(gui.window, QUIT_WINDOW, 0, 0);
}

void handle_navigation(Gui& gui, ICoreWebView2NavigationCompletedEventArgs* args) {
  BOOL success = TRUE;
  if (args == nullptr || FAILED(args->get_IsSuccess(&success)) || success) return;
  // Remains the status if the runtime does not supply one.
  WebErrorStatus status = WebErrorStatus::UNKNOWN;
  args->get_WebErrorStatus(&status);
  // Leaving for another address cancels the one before: nothing failed. A failure page that
  // fails itself is not shown again.
  if (status == WebErrorStatus::OPERATION_CANCELED || gui.failure_page_shown || !gui.view) return;
  gui.log->warn("页面打开失败（WebView2 错误 {}），显示重试页面", static_cast<int>(status));
  // Set before the failure page loads, so a failure of that page is recognized above and does not
  // start a loop. It also makes its retry and quit messages count.
  gui.failure_page_shown = true;
  gui.view->NavigateToString(std::wstring(FAILURE_PAGE).c_str());
}

// Chooses the repair by what was lost. When a renderer ends or hangs, the view is still usable and
// a reload is enough; when the browser process ends, the view is lost with it and has to be
// created again.
void handle_process_failure(Gui& gui, ICoreWebView2ProcessFailedEventArgs* args) {
  ProcessFailedKind kind{};
  if (args == nullptr || FAILED(args->get_ProcessFailedKind(&kind))) return;
  switch (kind) {
    case ProcessFailedKind::RENDER_PROCESS_EXITED:
    case ProcessFailedKind::RENDER_PROCESS_UNRESPONSIVE:
      gui.log->warn(kind == ProcessFailedKind::RENDER_PROCESS_EXITED
                        ? "WebView2 渲染进程已结束，重新载入页面"
                        : "WebView2 渲染进程无响应，重新载入页面");
      if (gui.view) gui.view->Reload();
      break;
    case ProcessFailedKind::BROWSER_PROCESS_EXITED:
      gui.log->warn("WebView2 浏览器进程已结束，重新创建网页视图");
      if (gui.window != nullptr) PostMessageW(gui.window, RECREATE_VIEW, 0, 0);
      break;
    default:
      // The runtime restarts its other processes (GPU, utilities) itself.
      break;
  }
}

// Last step of a start: keeps the controller, gets its view, applies the settings, adds the event
// handlers and opens the page. The handlers are added before Navigate so that no event of the
// first page is missed. The abandoned check comes before any use of gui, since this may be called
// after the start was given up.
HRESULT on_controller(Gui& gui, const std::shared_ptr<StartState>& state, HRESULT result,
                      ICoreWebView2Controller* controller) {
  if (state->abandoned) {
    // Too late: what the runtime started for it ends now.
    if (SUCCEEDED(result) && controller != nullptr) controller->Close();
    return S_OK;
  }
  if (FAILED(result) || controller == nullptr) {
    finish(gui, *state, "WebView2 控件创建失败：" + hresult_text(result));
    return S_OK;
  }
  // The callback only lends the controller; keeping it needs a reference of our own.
  controller->AddRef();
  gui.controller.reset(controller);
  if (FAILED(controller->get_CoreWebView2(gui.view.put())) || !gui.view) {
    finish(gui, *state, "WebView2 页面对象不可用");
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
  // The handlers hold a plain pointer, so Gui has to outlive the view that calls them.
  Gui* target = &gui;
  EventToken token{};
  auto* messages =
      new MessageHandler([target](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
        handle_web_message(*target, args);
        return S_OK;
      });
  gui.view->add_WebMessageReceived(messages, &token);
  // The view holds its own reference once the handler is added; this gives up the one held since
  // creation.
  messages->Release();
  auto* navigations = new NavigationHandler(
      [target](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
        handle_navigation(*target, args);
        return S_OK;
      });
  gui.view->add_NavigationCompleted(navigations, &token);
  navigations->Release();
  auto* failures =
      new ProcessFailedHandler([target](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
        handle_process_failure(*target, args);
        return S_OK;
      });
  gui.view->add_ProcessFailed(failures, &token);
  failures->Release();
  gui.fit_view();
  gui.failure_page_shown = false;
  // Success means only that navigation began. The start counts as done at that point, and a page
  // that then fails to load is left to handle_navigation.
  const HRESULT navigated = gui.view->Navigate(gui.page.c_str());
  finish(gui, *state,
         FAILED(navigated) ? "WebView2 无法打开页面：" + hresult_text(navigated) : std::string());
  return S_OK;
}

// Declared ahead because it and environment_failed call each other.
void request_environment(Gui& gui, const std::shared_ptr<StartState>& state);

// Microsoft's loader tries a failed environment once more: a runtime being updated or a
// browser process that just ended can fail the first one.
void environment_failed(Gui& gui, const std::shared_ptr<StartState>& state, HRESULT result) {
  // The first request raises the count to 1, so a failure asks again; the second raises it to 2,
  // and its failure is final.
  if (state->environment_attempts < 2) {
    gui.log->warn("WebView2 环境创建失败，重试一次：{}", hresult_text(result));
    request_environment(gui, state);
    return;
  }
  finish(gui, *state, "WebView2 环境创建失败：" + hresult_text(result));
}

// Asks for an environment and, in its callback, for a controller. Both callbacks share ownership
// of the state, so one that arrives after run has thrown can still read the abandoned flag, and it
// does so before touching target. The answers arrive through the thread's message queue, so the
// thread must keep pumping messages.
void request_environment(Gui& gui, const std::shared_ptr<StartState>& state) {
  ++state->environment_attempts;
  Gui* target = &gui;
  auto* environment_done = new EnvironmentHandler(
      [target, state](HRESULT result, ICoreWebView2Environment* environment) {
        if (state->abandoned) return S_OK;
        if (FAILED(result) || environment == nullptr) {
          // A success code without an environment is reported as E_POINTER, so the error text does
          // not describe a success.
          environment_failed(*target, state, FAILED(result) ? result : E_POINTER);
          return S_OK;
        }
        auto* controller_done = new ControllerHandler(
            [target, state](HRESULT created, ICoreWebView2Controller* controller) {
              return on_controller(*target, state, created, controller);
            });
        const HRESULT asked =
            environment->CreateCoreWebView2Controller(target->window, controller_done);
        controller_done->Release();
        // A request refused at once is finished here; otherwise the start would wait until its
        // limit.
        if (FAILED(asked)) finish(*target, *state, "WebView2 控件创建失败：" + hresult_text(asked));
        return S_OK;
      });
  const HRESULT asked =
      gui.create_environment(TRUE, 0, gui.user_data_folder.c_str(), nullptr, environment_done);
  environment_done->Release();
  // A refusal at the call itself uses up an attempt just like a failure reported later.
  if (FAILED(asked)) environment_failed(gui, state, asked);
}

// Replaces a view whose browser process has ended, keeping the window. The old controller is
// closed and both references dropped before a new start begins with a state of its own. Nothing
// waits here: the loop in run is already pumping and delivers the callbacks.
void recreate_web_view(Gui& gui) {
  if (gui.window == nullptr) return;
  if (gui.controller) gui.controller->Close();
  gui.view.reset();
  gui.controller.reset();
  if (gui.renewed_page_address) gui.page = widen(gui.renewed_page_address());
  const auto state = std::make_shared<StartState>();
  state->recovering = true;
  request_environment(gui, state);
}

// Pumps the window's messages until the start is done or the limit has passed.
void wait_for_start(const StartState& state, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!state.done) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The remainder is cut to whole milliseconds, so less than one counts as time up.
    if (left.count() <= 0) return;
    // Sleeps until a message arrives or the time left is over: with a limit of 30 seconds and 12
    // gone, at most 18000 ms. MWMO_INPUTAVAILABLE also wakes it for input already seen but still
    // in the queue, which it would otherwise sleep through.
    MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(left.count()), QS_ALLINPUT,
                                MWMO_INPUTAVAILABLE);
    MSG message;
    // Dispatching is what runs the runtime's callbacks, so the queue is emptied before done is
    // looked at again.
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

// Defined here, where Gui is complete, because unique_ptr needs the full type to delete it.
WebView2Backend::~WebView2Backend() = default;

// The calling thread creates the window and so owns it; it stays in here until the window is gone.
// Failures up to the moment the window is shown are thrown as BackendError, which lets the caller
// try another back end.
void WebView2Backend::run(const WindowOptions& options, const std::string& url,
                          WindowEvents& events) {
  const auto runtime = find_webview2_runtime();
  if (!runtime) throw BackendError("未找到 WebView2 Runtime");
  // The flag makes Windows look for the library's own dependencies in its folder instead of the
  // program's.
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
  // A width of zero or less becomes one pixel before scaling.
  const int width = scaled(std::max(1, options.width), dpi);
  const int height = scaled(std::max(1, options.height), dpi);
  // The full primary screen stands in if the work area cannot be read.
  RECT work{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  // Centres the window in the work area: 1200 in 1920 leaves 360 on the left. A window wider than
  // the area would give a negative offset, so it starts at the left edge.
  const int x = static_cast<int>(work.left) +
                std::max(0, (static_cast<int>(work.right - work.left) - width) / 2);
  const int y = static_cast<int>(work.top) +
                std::max(0, (static_cast<int>(work.bottom - work.top) - height) / 2);
  DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
  if (!options.resizable) style &= ~static_cast<DWORD>(WS_THICKFRAME | WS_MAXIMIZEBOX);
  // Created without WS_VISIBLE, so it stays hidden during the start. Messages sent while it is
  // being created find gui.window still null, and fit_view then returns early.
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

  // Each start has its own state, so a late callback of an earlier one still finds that one marked
  // as abandoned.
  const auto state = std::make_shared<StartState>();
  gui.create_environment = create_environment;
  gui.user_data_folder = options_.user_data_folder.wstring();
  gui.page = widen(url);
  gui.renewed_page_address = options_.renewed_page_address;
  std::error_code ignored;
  // Must be asked before the folder is created below, or no start would count as the first. If the
  // check itself fails, the start also counts as a first one.
  const bool first_start = !std::filesystem::exists(options_.user_data_folder, ignored);
  const auto limit = first_start ? options_.first_start_limit : options_.start_limit;
  std::filesystem::create_directories(options_.user_data_folder, ignored);
  request_environment(gui, state);
  wait_for_start(*state, limit);

  if (!state->done || !state->failure.empty()) {
    // Set before anything else is torn down, so a callback that still arrives leaves gui alone.
    state->abandoned = true;
    // Reports whole seconds: a limit of 30500 ms is given as 30.
    const std::string failure =
        state->done ? state->failure
                    : "WebView2 环境未能在 " + std::to_string(limit.count() / 1000) + " 秒内启动";
    if (gui.window != nullptr) DestroyWindow(gui.window);
    // The browser the runtime started keeps running without its environment.
    const int ended = end_runtime_processes();
    if (ended > 0) gui.log->info("已结束 WebView2 启动留下的 {} 个进程", ended);
    MSG message;
    // Messages are removed without being dispatched. A WM_QUIT left behind would end the next back
    // end's loop as soon as it began.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      // The quit that the destroyed window posted belongs to this failed start.
    }
    gui.events = nullptr;
    throw BackendError(failure);
  }

  // Shown only after the start succeeded, so a failed one never puts an empty window on the
  // screen.
  ShowWindow(gui.window, SW_SHOWNORMAL);
  UpdateWindow(gui.window);
  SetForegroundWindow(gui.window);
  loop_started(reinterpret_cast<std::uintptr_t>(gui.window));
  MSG message;
  // GetMessageW returns 0 for WM_QUIT and -1 for an error; both end the loop.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  loop_ended();
  {
    // Work still queued was meant for the window that is gone and must not run in a later one.
    std::lock_guard lock(queue_mutex_);
    queue_.clear();
  }
  gui.events = nullptr;
}

// Runs work on the window's thread. A caller already on that thread has it done at once, and
// exceptions reach it directly; from another thread the work is queued and its exceptions are
// logged by run_queued. Without a window the work is dropped.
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
  // Posted after the work is in the queue, so the message cannot be handled before there is
  // something to find.
  PostMessageW(window, RUN_QUEUED, 0, 0);
}

// Empties the whole queue at each message. After three posts the first message may run all three,
// and the other two find nothing. Each item is taken out under the lock but run outside it, so
// work may itself post more.
void WebView2Backend::run_queued() {
  for (;;) {
    std::function<void()> work;
    {
      std::lock_guard lock(queue_mutex_);
      if (queue_.empty()) return;
      work = std::move(queue_.front());
      queue_.pop_front();
    }
    // Once the window is gone, the remaining items are taken out and dropped without running.
    if (gui_->window == nullptr) continue;
    try {
      work();
    } catch (const std::exception& e) {
      gui_->log->warn("窗口操作失败：{}", e.what());
    }
  }
}

void WebView2Backend::gui_run_script(const std::string& line) {
  // While a lost view is being replaced there is none, and the script is dropped. The null handler
  // means its result is not reported.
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
  // Does not ask the closing handler, since no WM_CLOSE is involved.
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
    // Set only once the subclass is installed; without it the free strip would not resize
    // anything. The refit makes room for the bands at once instead of at the next size change.
    gui_->edge_bands = true;
    gui_->fit_view();
  }
  return done;
}

}  // namespace hvk
