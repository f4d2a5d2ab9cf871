#include "backend/account/platform_operations.hpp"
#include "backend/bridge/bridge.hpp"
#include "backend/bridge/operations.hpp"
#include "backend/bridge/resource_download.hpp"
#include "backend/catalog/resource_names.hpp"
#include "backend/core/digest.hpp"
#include "backend/core/path_text.hpp"

namespace hvk {
namespace {

json refusal(const char* error) {
  return json{{"ok", false}, {"error", error}};
}

json platform_mod_download(Bridge& bridge, const json& mod_id, const json& title,
                           const json& kind) {
  if (kind != "mod" && kind != "map") return refusal("未知资源类型");
  const auto id = whole_number(mod_id);
  if (!id || mod_id.is_boolean()) return refusal("模组 ID 无效");
  const std::string title_text = as_text(title);
  if (title_text.empty()) return refusal("缺少模组标题");

  const std::string kind_text = kind.get<std::string>();
  const std::string folder = sanitize_folder_name(title_text);
  const std::filesystem::path root = bridge.resource_root(kind_text);
  // Every catalogue entry is one .rwmod file, maps included.
  const std::filesystem::path target = root / text_path(folder + ".rwmod");
  std::error_code ec;
  if (std::filesystem::exists(std::filesystem::symlink_status(target, ec)) ||
      std::filesystem::is_directory(root / text_path(folder), ec))
    return json{{"ok", false}, {"error", "已存在：" + folder}, {"installed", true}};

  const std::string url = bridge.platform_operations().platform_base() +
                          "/api/modsDownload?mod_id=" + std::to_string(*id);
  const std::string task_id =
      "pl_" + kind_text + "_" +
      md5_hex("platform:" + kind_text + ":" + std::to_string(*id)).substr(0, 10);
  if (!start_resource_download(
          bridge, {task_id, kind_text, title_text, folder, url, target, ".rwmod", "平台"}))
    return json{{"ok", false}, {"error", "同名资源正在下载：" + folder}};
  return json{{"ok", true}, {"task_id", task_id}, {"folder", folder}};
}

}  // namespace

void register_platform_operations(Bridge& bridge, OperationTable& table) {
  PlatformOperations& ops = bridge.platform_operations();
  table.add("get_platform_status", {},
            [&ops](const CallArgs&) { return ops.get_platform_status(); });
  table.add("search_platform_mods", {Param("keyword", ""), Param("kind", ""), Param("page", 1)},
            [&ops](const CallArgs& a) { return ops.search_platform_mods(a[0], a[1], a[2]); });
  table.add("platform_mod_detail", {"mod_id"},
            [&ops](const CallArgs& a) { return ops.platform_mod_detail(a[0]); });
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
