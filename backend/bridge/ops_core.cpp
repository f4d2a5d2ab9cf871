#include "backend/bridge/bridge.hpp"
#include "backend/bridge/operations.hpp"

namespace hvk {

void register_core_operations(Bridge& bridge, OperationTable& table) {
  table.add("get_config", {}, [&bridge](const CallArgs&) { return bridge.get_config(); });
  table.add("get_app_info", {}, [&bridge](const CallArgs&) { return bridge.get_app_info(); });
  table.add("update_config", {"updates"}, [&bridge](const CallArgs& a) {
    bridge.update_config(a[0]);
    return json();
  });
}

}  // namespace hvk
