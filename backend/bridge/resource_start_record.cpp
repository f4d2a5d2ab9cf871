/*
 * Turns the outcome of a download start into the page's record: a started task leaves the switch
 * for the success record at the end, and the other outcomes return a refusal.
 */
#include "backend/bridge/resource_start_record.hpp"

#include "backend/bridge/result_record.hpp"

namespace hvk {

json resource_start_record(const ResourceStart& start) {
  switch (start.outcome) {
    case ResourceStart::Outcome::STARTED:
      break;
    case ResourceStart::Outcome::INSTALLED: {
      json record = refusal_record(FailureKind::DENIED, "已存在：" + start.folder);
      // Lets the page tell an installed resource from a busy one, as both are DENIED.
      record["installed"] = true;
      return record;
    }
    case ResourceStart::Outcome::BUSY:
      return refusal_record(FailureKind::DENIED, "同名资源正在下载：" + start.folder);
    case ResourceStart::Outcome::NO_TEMP_FOLDER:
      return refusal_record(start.error_kind, start.error);
  }
  return json{{"ok", true}, {"task_id", start.task_id}, {"folder", start.folder}};
}

}  // namespace hvk
