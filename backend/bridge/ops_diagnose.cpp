#include "backend/bridge/bridge.hpp"
#include "backend/bridge/operations.hpp"
#include "backend/diagnose/diagnosis_report.hpp"

namespace hvk {
namespace {

json get_diagnose_status(const Bridge& bridge) {
  const auto alert = bridge.monitor()->last_alert();
  return json{{"enabled", truthy(bridge.config().get("fault_diagnose_enabled"))},
              {"monitoring", bridge.monitor()->running()},
              {"last_alert", alert ? alert->to_json() : json()}};
}

void set_diagnose_enabled(const Bridge& bridge, const json& enabled) {
  const bool on = truthy(enabled);
  {
    const auto hold = bridge.config().hold();
    bridge.config().set("fault_diagnose_enabled", on);
    bridge.config().save();
  }
  // Switching on starts nothing: the next launch begins monitoring.
  if (!on) bridge.monitor()->stop();
}

json run_diagnosis(const Bridge& bridge) {
  const auto& options = bridge.options();
  const auto launcher = bridge.launcher();
  const auto probes = DiagnosisProbes::like(
      options.monitor_environment.value_or(bridge.system_monitor_environment(launcher)));
  const auto monitor = bridge.monitor();
  return run_diagnosis(*launcher, monitor.get(), probes);
}

}  // namespace

void register_diagnose_operations(Bridge& bridge, OperationTable& table) {
  table.add("get_diagnose_status", {},
            [&bridge](const CallArgs&) { return get_diagnose_status(bridge); });
  table.add("set_diagnose_enabled", {"enabled"}, [&bridge](const CallArgs& a) {
    set_diagnose_enabled(bridge, a[0]);
    return json();
  });
  table.add("run_diagnosis", {}, [&bridge](const CallArgs&) { return run_diagnosis(bridge); });
}

}  // namespace hvk
