/*
 * Flattens the diagnosis structs into JSON for the page, with the status record nesting the alert
 * record. An absent optional becomes null rather than a missing key, so the page can read the same
 * keys every time.
 */
#include "backend/bridge/diagnose_records.hpp"

namespace hvk {

json alert_record(const Alert& alert) {
  return json{{"kind", alert.kind},
              {"title", alert.title},
              {"message", alert.message},
              {"detail", alert.detail ? json(*alert.detail) : json()},
              {"time", alert.time}};
}

json diagnose_status_record(const DiagnoseStatus& status) {
  return json{{"enabled", status.enabled},
              {"monitoring", status.monitoring},
              {"last_alert", status.last_alert ? alert_record(*status.last_alert) : json()}};
}

json diagnosis_report_record(const DiagnosisReport& report) {
  // Starting from an explicit array makes a report without items give [] instead of null; the
  // items keep the report's order.
  json items = json::array();
  for (const DiagnosisItem& item : report.items)
    items.push_back(json{{"id", item.id},
                         {"label", item.label},
                         {"status", to_string(item.status)},
                         {"message", item.message}});
  return json{
      {"checked_at", report.checked_at}, {"items", std::move(items)}, {"summary", report.summary}};
}

}  // namespace hvk
