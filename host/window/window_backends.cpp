#include <string>

#include "backend/platform/desktop.hpp"
#include "host/loopback_host.hpp"
#include "host/window/browser_backend.hpp"
#include "host/window/window_backend.hpp"

#ifdef HALVIK_HAS_GTK
#include "host/window/gtk_backend.hpp"
#endif

namespace hvk {

std::shared_ptr<WindowBackend> make_window_backend(std::string_view name, LoopbackHost& host) {
  if (name == "browser")
    return std::make_shared<BrowserBackend>(host.events(),
                                            BrowserBackendOptions{platform::open_with_default_app});
#ifdef HALVIK_HAS_GTK
  if (name == "gtk") return std::make_shared<GtkBackend>();
#endif
  throw BackendError("此版本没有窗口后端 " + std::string(name));
}

std::vector<std::string> default_window_backends() {
#if defined(_WIN32)
  return {"webview2", "browser"};
#elif defined(HALVIK_HAS_GTK)
  return {"gtk", "browser"};
#else
  return {"browser"};
#endif
}

}  // namespace hvk
