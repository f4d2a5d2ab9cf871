#pragma once

// The diagnosis area's answers as the page reads them.

#include "backend/core/json.hpp"
#include "backend/diagnose/diagnosis_report.hpp"
#include "backend/diagnose/game_monitor.hpp"
#include "backend/session/game_session.hpp"

namespace hvk {

// {"kind", "title", "message", "detail" (null when none), "time"}.
json alert_record(const Alert& alert);

// {"enabled", "monitoring", "last_alert" (null before the first)}.
json diagnose_status_record(const DiagnoseStatus& status);

// {"checked_at", "items": [{"id", "label", "status", "message"}...], "summary"}.
json diagnosis_report_record(const DiagnosisReport& report);

}  // namespace hvk
