#include <string>

#include "backend/bridge/bridge.hpp"
#include "backend/bridge/operations.hpp"
#include "backend/core/text.hpp"

namespace hvk {
namespace {

void toggle_maximize(Bridge& bridge) {
  const auto window = bridge.window();
  if (!window) return;
  try {
    if (window->has_own_toggle())
      window->toggle_maximize();
    else if (bridge.window_maximized())
      window->restore();
    else
      window->maximize();
  } catch (const std::exception& e) {
    get_logger("backend.bridge")->warn("切换窗口最大化失败：{}", e.what());
  }
}

bool open_url(const Bridge& bridge, const json& url) {
  if (!url.is_string()) return false;
  const std::string address(trim(url.get_ref<const std::string&>()));
  // Only web addresses: a page value must never open a local file or another program.
  if (!address.starts_with("http://") && !address.starts_with("https://")) return false;
  try {
    bridge.options().open_with_default_app(address);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

void register_window_operations(Bridge& bridge, OperationTable& table) {
  table.add("minimize_window", {}, [&bridge](const CallArgs&) {
    if (const auto window = bridge.window()) window->minimize();
    return json();
  });
  table.add("toggle_maximize", {}, [&bridge](const CallArgs&) {
    toggle_maximize(bridge);
    return json();
  });
  table.add("close_window", {}, [&bridge](const CallArgs&) {
    if (const auto window = bridge.window()) window->destroy();
    return json();
  });
  table.add("get_window_state", {}, [&bridge](const CallArgs&) {
    return json{{"maximized", bridge.window_maximized()}};
  });
  // The host moves the window from the page's drag region; kept for pages that still call it.
  table.add("begin_window_drag", {}, [](const CallArgs&) { return json(true); });
  table.add("open_url", {"url"},
            [&bridge](const CallArgs& a) { return json(open_url(bridge, a[0])); });
}

}  // namespace hvk
