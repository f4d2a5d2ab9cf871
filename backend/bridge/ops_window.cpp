#include <string>

#include "backend/bridge/operation_table.hpp"
#include "backend/bridge/operations.hpp"
#include "backend/bridge/window_control.hpp"
#include "backend/core/text.hpp"

namespace hvk {
namespace {

bool open_url(const WindowControl& window, const json& url) {
  if (!url.is_string()) return false;
  const std::string address(trim(url.get_ref<const std::string&>()));
  // Only web addresses: a page value must never open a local file or another program.
  if (!address.starts_with("http://") && !address.starts_with("https://")) return false;
  try {
    window.open_with_default_app(address);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

void register_window_operations(OperationTable& table, WindowControl& window) {
  table.add("minimize_window", {}, [&window](const CallArgs&) {
    window.minimize();
    return json();
  });
  table.add("toggle_maximize", {}, [&window](const CallArgs&) {
    window.toggle_maximize();
    return json();
  });
  table.add("close_window", {}, [&window](const CallArgs&) {
    window.close();
    return json();
  });
  table.add("get_window_state", {}, [&window](const CallArgs&) {
    return json{{"maximized", window.maximized()}};
  });
  // The host moves the window from the page's drag region; kept for pages that still call it.
  table.add("begin_window_drag", {}, [](const CallArgs&) { return json(true); });
  table.add("open_url", {"url"},
            [&window](const CallArgs& a) { return json(open_url(window, a[0])); });
}

}  // namespace hvk
