#pragma once

// The tunnel's answers as the page reads them.

#include "backend/core/json.hpp"
#include "backend/tunnel/frp_config.hpp"
#include "backend/tunnel/frp_manager.hpp"
#include "backend/tunnel/frp_status.hpp"

namespace hvk {

// {"ok": true, "config": the nine settings}.
json frp_config_record(const FrpConfig& config);

// {"ok", "pid", "already_running"} for a client that ran already; {"ok", "pid", "frpc_path",
// "ini_path"} for one started.
json frp_started_record(const FrpStart& start);

// {"ok", "already_stopped"} when nothing ran; {"ok"} after a stop.
json frp_stopped_record(const FrpStop& stop);

// {"ok": true, "status": {...}}: seven fields, never `started_at`.
json frp_status_record(const FrpStatus& status);

}  // namespace hvk
