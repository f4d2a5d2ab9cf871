/*
 * Turns a back end's name into an object and lists the names to try on this system. The names that
 * exist are settled at compile time: a build without GTK or WebView2 lacks that branch, so asking
 * for it throws BackendError just as an unknown name does.
 */
#include <string>
#include <system_error>

#include "backend/platform/shell.hpp"
#include "host/loopback_host.hpp"
#include "host/window/browser_backend.hpp"
#include "host/window/window_backend.hpp"

#ifdef HALVIK_HAS_GTK
#include "host/window/gtk_backend.hpp"
#endif
#ifdef _WIN32
#include "backend/platform/system.hpp"
#include "host/window/win32_webview2_backend.hpp"
#endif

namespace hvk {

namespace {

// Only std::system_error becomes false; any other exception passes on to the caller.
bool open_in_browser(const std::string& url) {
  try {
    platform::open_with_default_app(url);
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace

std::shared_ptr<WindowBackend> make_window_backend(std::string_view name, LoopbackHost& host) {
  if (name == "browser")
    return std::make_shared<BrowserBackend>(host.events(), BrowserBackendOptions{open_in_browser});
#ifdef HALVIK_HAS_GTK
  if (name == "gtk") return std::make_shared<GtkBackend>();
#endif
#ifdef _WIN32
  // The web view's own data stays beside the program, like everything else it keeps.
  if (name == "webview2")
    return std::make_shared<WebView2Backend>(WebView2Options{
        .user_data_folder = platform::executable_path().parent_path() / "data" / "webview2",
        .renewed_page_address = [&host] { return host.renewed_page_url(); }});
#endif
  throw BackendError("此版本没有窗口后端 " + std::string(name));
}

std::vector<std::string> default_window_backends() {
#if defined(_WIN32)
  // The browser comes last in each list because its branch is in every build, so a caller walking
  // the list ends on a name make_window_backend() knows.
  return {"webview2", "browser"};
#elif defined(HALVIK_HAS_GTK)
  return {"gtk", "browser"};
#else
  return {"browser"};
#endif
}

}  // namespace hvk
