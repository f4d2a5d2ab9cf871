/*
 * Adds the first-run and close-behaviour operations to the table, each a thin lambda over a
 * settings function that takes the shared Config. The lambdas hold Config by reference, so it must
 * outlive the table. The two operations that only store something, acknowledging the disclaimer
 * and setting the close behaviour, answer with JSON null.
 */
#include "backend/bridge/operation_table.hpp"
#include "backend/bridge/operations.hpp"
#include "backend/settings/first_run.hpp"

namespace hvk {

void register_first_run_operations(OperationTable& table, Config& config) {
  table.add("get_purchase_tip", {}, [&config](const CallArgs&) {
    const PurchaseTip tip = next_purchase_tip(config);
    return json{{"show", tip.show}, {"total", tip.total}, {"url", tip.url}};
  });
  table.add("get_disclaimer_required", {},
            [&config](const CallArgs&) { return json(disclaimer_required(config)); });
  table.add("ack_disclaimer", {}, [&config](const CallArgs&) {
    acknowledge_disclaimer(config);
    return json();
  });
  table.add("set_close_behavior", {"behavior"}, [&config](const CallArgs& a) {
    // A value that is no text is no known behaviour.
    set_close_behavior(config, a[0].is_string() ? a[0].get_ref<const std::string&>() : "");
    return json();
  });
  table.add("get_close_behavior", {},
            [&config](const CallArgs&) { return close_behavior(config); });
}

}  // namespace hvk
