#include "backend/bridge/operation_table.hpp"
#include "backend/bridge/operations.hpp"
#include "backend/tunnel/tunnel_control.hpp"

namespace hvk {

void register_tunnel_operations(OperationTable& table, TunnelControl& tunnel) {
  table.add("get_frp_config", {}, [&tunnel](const CallArgs&) { return tunnel.get_frp_config(); });
  table.add("set_frp_config", {"updates"},
            [&tunnel](const CallArgs& a) { return tunnel.set_frp_config(a[0]); });
  table.add("start_frp", {}, [&tunnel](const CallArgs&) { return tunnel.start_frp(); });
  table.add("stop_frp", {}, [&tunnel](const CallArgs&) { return tunnel.stop_frp(); });
  table.add("get_frp_status", {}, [&tunnel](const CallArgs&) { return tunnel.get_frp_status(); });
}

}  // namespace hvk
