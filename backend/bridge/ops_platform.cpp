/*
 * Registers the mod platform operations and the player data backup operations, taking their
 * services from the Bridge. Most handlers pass the page's JSON straight to PlatformOperations or
 * PlayerDataBackup and return the answer unchanged. Only the download is checked here, because it
 * also needs the bridge's resource downloads.
 */
#include "backend/account/platform_operations.hpp"
#include "backend/bridge/bridge.hpp"
#include "backend/bridge/operations.hpp"
#include "backend/bridge/resource_start_record.hpp"

namespace hvk {
namespace {

// Carries just "ok" and "error"; unlike refusal_record, it has no "kind" for the page to read.
json refusal(const char* error) {
  return json{{"ok", false}, {"error", error}};
}

// The first failed check of kind, id and title decides the answer, and start is reached only when
// all three hold.
json platform_mod_download(Bridge& bridge, const json& mod_id, const json& title,
                           const json& kind) {
  const auto resource =
      kind.is_string() ? resource_kind_named(kind.get<std::string>()) : std::nullopt;
  if (!resource) return refusal("未知资源类型");
  const auto id = whole_number(mod_id);
  // A boolean is turned away even if it reads as a number, so true is not taken for id 1.
  if (!id || mod_id.is_boolean()) return refusal("模组 ID 无效");
  const std::string title_text = as_text(title);
  if (title_text.empty()) return refusal("缺少模组标题");
  // The platform's base address is read at each download and travels with the id in the
  // PlatformResource.
  return resource_start_record(bridge.resource_downloads().start(
      {*resource, title_text,
       PlatformResource{*id, bridge.platform_operations().platform_base()}}));
}

}  // namespace

void register_platform_operations(Bridge& bridge, OperationTable& table) {
  // This reference is taken once and kept by the handlers, so the bridge must keep the same object
  // for as long as the table is used.
  PlatformOperations& ops = bridge.platform_operations();
  table.add("get_platform_status", {},
            [&ops](const CallArgs&) { return ops.get_platform_status(); });
  table.add("search_platform_mods", {Param("keyword", ""), Param("kind", ""), Param("page", 1)},
            [&ops](const CallArgs& a) { return ops.search_platform_mods(a[0], a[1], a[2]); });
  table.add("platform_mod_detail", {"mod_id"},
            [&ops](const CallArgs& a) { return ops.platform_mod_detail(a[0]); });
  // Captures the whole bridge, since the download needs both its resource downloads and its
  // platform operations.
  table.add(
      "platform_mod_download", {"mod_id", "title", Param("kind", "mod")},
      [&bridge](const CallArgs& a) { return platform_mod_download(bridge, a[0], a[1], a[2]); });
  table.add("platform_mod_feedback", {"mod_id", "content"},
            [&ops](const CallArgs& a) { return ops.platform_mod_feedback(a[0], a[1]); });
  table.add("platform_mod_feedbacks", {"mod_id"},
            [&ops](const CallArgs& a) { return ops.platform_mod_feedbacks(a[0]); });
  table.add("platform_mod_upload",
            {"title", Param("kind", "mod"), Param("version", ""), Param("description", "")},
            [&ops](const CallArgs& a) { return ops.platform_mod_upload(a[0], a[1], a[2], a[3]); });

  PlayerDataBackup& backup = bridge.player_data_backup();
  table.add("account_backup_status", {},
            [&backup](const CallArgs&) { return backup.account_backup_status(); });
  table.add("account_backup_now", {},
            [&backup](const CallArgs&) { return backup.account_backup_now(); });
  table.add("account_restore", {}, [&backup](const CallArgs&) { return backup.account_restore(); });
}

}  // namespace hvk
