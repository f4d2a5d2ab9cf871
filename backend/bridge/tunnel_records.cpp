/*
 * Shapes the tunnel's results into records for the page. All of them say "ok" true, since refusals
 * are written elsewhere by outcome_record.
 */
#include "backend/bridge/tunnel_records.hpp"

namespace hvk {

json frp_config_record(const FrpConfig& config) {
  return json{{"ok", true}, {"config", config.to_json()}};
}

json frp_started_record(const FrpStart& start) {
  // A client that was already running is a success, not an error; its record leaves out both
  // paths.
  if (start.already_running)
    return json{{"ok", true}, {"pid", start.pid}, {"already_running", true}};
  return json{{"ok", true},
              {"pid", start.pid},
              {"frpc_path", start.frpc_path},
              {"ini_path", start.ini_path}};
}

json frp_stopped_record(const FrpStop& stop) {
  // Stopping when nothing runs also succeeds, with a flag to tell the cases apart.
  if (stop.already_stopped) return json{{"ok", true}, {"already_stopped", true}};
  return json{{"ok", true}};
}

json frp_status_record(const FrpStatus& status) {
  // The inner list becomes an object because each of its elements is a pair that begins with a
  // string.
  return json{{"ok", true},
              {"status",
               {{"installed", status.installed},
                {"frpc_path", status.frpc_path},
                {"running", status.running},
                {"pid", status.pid},
                {"config_path", status.config_path},
                {"last_error", status.last_error},
                {"last_log_lines", status.last_log_lines}}}};
}

}  // namespace hvk
