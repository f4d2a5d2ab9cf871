/*
 * Offers the mod platform's catalogue, feedback, upload and download to the page. Arguments arrive
 * as loose JSON, are read into typed values here and go to ModPlatform, whose answers mostly pass
 * through answer_record. A download takes another path: it is checked here, handed to
 * ResourceDownloads and answered with a start record. Both services are held by reference and must
 * outlive the table.
 */
#include "backend/account/mod_platform.hpp"
#include "backend/bridge/operation_table.hpp"
#include "backend/bridge/operations.hpp"
#include "backend/bridge/resource_start_record.hpp"
#include "backend/bridge/result_record.hpp"
#include "backend/core/text.hpp"
#include "backend/download/resource_downloads.hpp"

namespace hvk {
namespace {

// Checks kind, id and title in that order and answers with the first failure, so nothing is
// started on bad input. With an unknown kind and an empty title, the page hears only about the
// kind.
json platform_mod_download(const ModPlatform& platform, ResourceDownloads& downloads,
                           const json& mod_id, const json& title, const json& kind) {
  // The string test comes first because get<std::string>() throws on other types; a kind of 7
  // therefore becomes nullopt and a BAD_INPUT record.
  const auto resource =
      kind.is_string() ? resource_kind_named(kind.get<std::string>()) : std::nullopt;
  if (!resource) return refusal_record(FailureKind::BAD_INPUT, "未知资源类型");
  const auto id = whole_number(mod_id);
  // Booleans are refused separately so that true can never pass as mod id 1.
  if (!id || mod_id.is_boolean()) return refusal_record(FailureKind::BAD_INPUT, "模组 ID 无效");
  const std::string title_text = as_text(title);
  if (title_text.empty()) return refusal_record(FailureKind::BAD_INPUT, "缺少模组标题");
  return resource_start_record(
      downloads.start({*resource, title_text, PlatformResource{*id, platform.platform_base()}}));
}

// A mod id the page gave: a whole number, never a boolean.
ModId mod_id_of(const json& value) {
  // Carries the value's printed form beside the number, so the original input is still at hand
  // when no whole number could be read.
  return ModId{value.is_boolean() ? std::nullopt : whole_number(value), dump_line(value)};
}

// A result page from 1; a value that does not read as a whole number fails the call.
std::int64_t page_number_of(const json& page) {
  // Null, false, 0 and "" all mean the first page, so asking for page 0 gives page 1; 3 stays 3.
  if (!truthy(page)) return 1;
  const auto n = whole_number(page);
  if (!n) throw OperationError("页码无效：" + dump_line(page));
  return *n;
}

std::string trimmed_text(const json& value) {
  // The copy is made within the same expression, while the temporary text from as_text still
  // lives.
  return std::string(trim(as_text(value)));
}

}  // namespace

void register_mod_platform_operations(OperationTable& table, const ModPlatform& ops,
                                      ResourceDownloads& downloads) {
  table.add("get_platform_status", {},
            [&ops](const CallArgs&) { return answer_record(ops.get_platform_status()); });
  table.add("search_platform_mods", {Param("keyword", ""), Param("kind", ""), Param("page", 1)},
            [&ops](const CallArgs& a) {
              // Read before the search call, so an unreadable page number throws OperationError
              // and the platform is never asked.
              const std::int64_t page = page_number_of(a[2]);
              return ops.search_platform_mods(as_text(a[0]), as_text(a[1]), page);
            });
  table.add("platform_mod_detail", {"mod_id"}, [&ops](const CallArgs& a) {
    return answer_record(ops.platform_mod_detail(mod_id_of(a[0])));
  });
  table.add("platform_mod_download", {"mod_id", "title", Param("kind", "mod")},
            [&ops, &downloads](const CallArgs& a) {
              return platform_mod_download(ops, downloads, a[0], a[1], a[2]);
            });
  table.add("platform_mod_feedback", {"mod_id", "content"}, [&ops](const CallArgs& a) {
    return answer_record(ops.platform_mod_feedback(mod_id_of(a[0]), as_text(a[1])));
  });
  table.add("platform_mod_feedbacks", {"mod_id"}, [&ops](const CallArgs& a) {
    return answer_record(ops.platform_mod_feedbacks(mod_id_of(a[0])));
  });
  table.add("platform_mod_upload",
            {"title", Param("kind", "mod"), Param("version", ""), Param("description", "")},
            [&ops](const CallArgs& a) {
              // Title, version and description lose their surrounding blanks; the kind is passed
              // on untrimmed.
              const ModUpload upload{.title = trimmed_text(a[0]),
                                     .kind = string_or_empty(a[1]),
                                     .version = trimmed_text(a[2]),
                                     .description = trimmed_text(a[3])};
              return answer_record(ops.platform_mod_upload(upload));
            });
}

}  // namespace hvk
