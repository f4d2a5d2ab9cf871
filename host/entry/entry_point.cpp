/*
 * Assembles the program and runs its window. The constructor builds the parts in order of need:
 * configuration, bridge, loopback host, window, closing handler. run() then tries the back ends in
 * the given order while a second thread waits for the native window, and finishes with the exit
 * clean-up. The destructor takes the parts out of use in an order that keeps the bridge usable
 * until the clean-up is done.
 */
#include "host/entry/entry_point.hpp"

#include <thread>

#include "backend/bridge/bridge.hpp"
#include "backend/platform/secret_cipher.hpp"
#include "backend/platform/thread_name.hpp"
#include "backend/settings/config.hpp"
#include "backend/settings/log_setup.hpp"
#include "backend/settings/window_settings.hpp"
#include "host/entry/closing_handler.hpp"
#include "host/entry/edge_resize.hpp"
#include "host/entry/frontend_location.hpp"
#include "host/loopback_host.hpp"
#include "host/window/host_window.hpp"

namespace hvk {
namespace {

// A name without an entry is shown as it stands, so the log lines in run() work for any back end.
std::string backend_title(const std::string& name) {
  if (name == "gtk") return "WebKitGTK";
  if (name == "webview2") return "Edge WebView2";
  if (name == "browser") return "浏览器";
  return name;
}

#ifdef _WIN32
constexpr const char* NO_BACKEND_HINT =
    "提示：若系统为 Windows 10 1803 以下 / 无 WebView2 Runtime，请安装 Edge WebView2 Runtime "
    "后重试。";
#else
constexpr const char* NO_BACKEND_HINT =
    "提示：若系统无图形界面或未安装 WebKitGTK 4.1，请安装 WebKitGTK 4.1 或设置默认浏览器后重试。";
#endif

}  // namespace

EntryPoint::EntryPoint(AppPaths paths, std::vector<std::string> backends, BackendFactory factory)
    : paths_(std::move(paths)),
      backends_(std::move(backends)),
      factory_(std::move(factory)),
      log_(init_logging(paths_)) {
  // The constructor's argument has been moved from by now, so the body reads the member paths_.
  log_->info("Halvik 启动，frozen={}", paths_.packaged ? "True" : "False");

  config_ = std::make_shared<Config>(paths_.config_file(), platform::make_user_cipher(paths_.home),
                                     paths_.home);
  BridgeOptions bridge_options;
  bridge_options.paths = paths_;
  bridge_ = std::make_unique<Bridge>(config_, std::move(bridge_options));

  const WindowSize size = read_window_settings(*config_).size;
  LoopbackHostOptions host_options;
  host_options.page_location = resolve_frontend_url(paths_);
  // The host is given the bridge's operations, so the bridge has to exist first.
  host_ = std::make_unique<LoopbackHost>(bridge_->operations(), std::move(host_options));
  host_->start();

  WindowOptions window_options;
  window_options.title = "Halvik";
  window_options.width = size.width;
  window_options.height = size.height;
  window_options.resizable = true;
  window_options.frameless = true;
  window_options.easy_drag = false;
  window_options.confirm_close = false;
  window_ = std::make_shared<HostWindow>(std::move(window_options), *host_);
  bridge_->attach_window(window_);
  bridge_->bind_window_events();

  closing_ = std::make_unique<ClosingHandler>(*bridge_);
  // The callback goes through closing_, which is therefore set before the callback is registered.
  window_->on_closing([this] { return closing_->on_closing(); });
}

EntryPoint::~EntryPoint() {
  // The clean-up thread calls kill_game through the bridge, so it is joined before anything is
  // taken down.
  closing_->wait_for_exit_cleanup();
  host_->stop();
  bridge_->attach_window(nullptr);
}

int EntryPoint::run() {
  // Stopped and joined when the loop has ended.
  const std::jthread edge_resize([this](std::stop_token stop) {
    platform::set_current_thread_name("edge-resize");
    // The wait limit counts from here across all the back ends tried; it does not start again for
    // each one.
    enable_edge_resize(EdgeResizeSteps{[this] { return window_->native_handle(); },
                                       [this](std::uintptr_t native) {
                                         return window_->enable_edge_resize(native);
                                       }},
                       stop);
  });
  for (std::size_t i = 0; i < backends_.size(); ++i) {
    try {
      // The factory call is inside the try as well, so a back end that cannot even be created also
      // leads to the next one.
      window_->start(factory_(backends_[i], *host_));
      break;
    } catch (const std::exception& e) {
      // With two back ends, a failure at i = 0 gives 1 < 2 and moves on, while one at i = 1 gives
      // 2 < 2 and falls through to the final error. The test also keeps backends_[i + 1] inside
      // the list.
      if (i + 1 < backends_.size()) {
        log_->warn("{} 启动失败，尝试{}后端：{}", backend_title(backends_[i]),
                   backend_title(backends_[i + 1]), e.what());
        continue;
      }
      log_->error("所有后端均启动失败：{}", e.what());
      log_->error(NO_BACKEND_HINT);
      closing_->wait_for_exit_cleanup();
      // The caller gets one exception type whatever the back end threw, with the last failure's
      // text; the earlier failures are found only in the log.
      throw BackendError(e.what());
    }
  }
  closing_->on_window_gone();
  // The process ends only after the exit clean-up.
  closing_->wait_for_exit_cleanup();
  return 0;
}

}  // namespace hvk
