/*
 * Registers reading the configuration and application info and changing the configuration, each
 * handled by the Bridge.
 */
#include "backend/bridge/bridge.hpp"
#include "backend/bridge/operations.hpp"
#include "backend/settings/config_limits.hpp"

namespace hvk {

void register_core_operations(Bridge& bridge, OperationTable& table) {
  table.add("get_config", {}, [&bridge](const CallArgs&) { return bridge.get_config(); });
  table.add("get_app_info", {}, [&bridge](const CallArgs&) { return bridge.get_app_info(); });
  table.add("update_config", {"updates"}, [&bridge](const CallArgs& a) {
    // The updates are checked against the current configuration first; a refusal throws, so
    // update_config is not reached with them.
    if (const auto refusal = config_update_refusal(bridge.get_config(), a[0]))
      throw OperationError(*refusal);
    bridge.update_config(a[0]);
    return json();
  });
}

}  // namespace hvk
