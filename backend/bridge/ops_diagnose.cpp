/*
 * Registers the page's diagnosis operations on the game session and shapes their answers with the
 * diagnosis records.
 */
#include "backend/bridge/diagnose_records.hpp"
#include "backend/bridge/operation_table.hpp"
#include "backend/bridge/operations.hpp"
#include "backend/session/game_session.hpp"

namespace hvk {

void register_diagnose_operations(OperationTable& table, const GameSession& game) {
  table.add("get_diagnose_status", {},
            [&game](const CallArgs&) { return diagnose_status_record(game.diagnose_status()); });
  table.add("set_diagnose_enabled", {"enabled"}, [&game](const CallArgs& a) {
    // Any JSON value is accepted and reduced to on or off by truthy(); the page gets null back.
    game.set_diagnose_enabled(truthy(a[0]));
    return json();
  });
  table.add("run_diagnosis", {},
            [&game](const CallArgs&) { return diagnosis_report_record(game.diagnose()); });
}

}  // namespace hvk
