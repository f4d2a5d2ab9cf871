#include "backend/bridge/bridge.hpp"
#include "backend/bridge/operations.hpp"
#include "backend/tunnel/tunnel_control.hpp"

namespace hvk {

void register_tunnel_operations(Bridge& bridge, OperationTable& table) {
  const auto control = [&bridge] { return TunnelControl(bridge.config(), bridge.frp_manager()); };
  table.add("get_frp_config", {},
            [control](const CallArgs&) { return control().get_frp_config(); });
  table.add("set_frp_config", {"updates"},
            [control](const CallArgs& a) { return control().set_frp_config(a[0]); });
  table.add("start_frp", {}, [control](const CallArgs&) { return control().start_frp(); });
  table.add("stop_frp", {}, [control](const CallArgs&) { return control().stop_frp(); });
  table.add("get_frp_status", {},
            [control](const CallArgs&) { return control().get_frp_status(); });
}

}  // namespace hvk
