/*
 * Exposes the tunnel's settings, start, stop and status to the page, with TunnelControl doing the
 * work and the record functions shaping the answers. Changing settings, starting and stopping can
 * be refused and so go through outcome_record; the two reads write their record directly. The
 * control is held by reference and must outlive the table.
 */
#include "backend/bridge/operation_table.hpp"
#include "backend/bridge/operations.hpp"
#include "backend/bridge/result_record.hpp"
#include "backend/bridge/tunnel_records.hpp"
#include "backend/tunnel/tunnel_control.hpp"

namespace hvk {

void register_tunnel_operations(OperationTable& table, TunnelControl& tunnel) {
  table.add("get_frp_config", {},
            [&tunnel](const CallArgs&) { return frp_config_record(tunnel.get_frp_config()); });
  table.add("set_frp_config", {"updates"}, [&tunnel](const CallArgs& a) {
    return outcome_record(tunnel.set_frp_config(a[0]), frp_config_record);
  });
  table.add("start_frp", {}, [&tunnel](const CallArgs&) {
    return outcome_record(tunnel.start_frp(), frp_started_record);
  });
  table.add("stop_frp", {}, [&tunnel](const CallArgs&) {
    return outcome_record(tunnel.stop_frp(), frp_stopped_record);
  });
  table.add("get_frp_status", {},
            [&tunnel](const CallArgs&) { return frp_status_record(tunnel.get_frp_status()); });
}

}  // namespace hvk
