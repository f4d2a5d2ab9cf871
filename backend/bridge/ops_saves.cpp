#include "backend/bridge/bridge.hpp"
#include "backend/bridge/operations.hpp"
#include "backend/core/path_text.hpp"
#include "backend/game/game_folders.hpp"
#include "backend/saves/backup_folders.hpp"
#include "backend/saves/save_backup.hpp"
#include "backend/saves/save_listing.hpp"
#include "backend/saves/save_restore.hpp"

namespace hvk {
namespace {

SavePlaces save_places(const Bridge& bridge) {
  return SavePlaces{.game_root = bridge.launcher()->game_root(),
                    .home = bridge.paths().home,
                    .app_dir = bridge.paths().app_dir};
}

json open_saves_dir(const Bridge& bridge) {
  const auto places = save_places(bridge);
  const auto dirs = find_saves_dirs(places.game_root, places.home);
  if (dirs.empty()) return json{{"ok", false}, {"error", "未找到存档目录，请先运行一次游戏"}};
  const std::string folder = path_text(dirs.front());
  try {
    bridge.options().open_with_default_app(folder);
  } catch (const std::exception& e) {
    return json{{"ok", false}, {"error", std::string("打开目录失败：") + e.what()}};
  }
  return json{{"ok", true}, {"path", folder}};
}

}  // namespace

void register_saves_operations(Bridge& bridge, OperationTable& table) {
  table.add_wire("list_saves", {}, [&bridge](const CallArgs&) {
    return WireAnswer{list_saves(save_places(bridge)).to_wire_text()};
  });
  table.add("backup_saves", {{"paths", nullptr}},
            [&bridge](const CallArgs& a) { return backup_saves(save_places(bridge), a[0]); });
  table.add("list_save_backups", {},
            [&bridge](const CallArgs&) { return list_save_backups(save_places(bridge)); });
  table.add("restore_save_backup", {"name"}, [&bridge](const CallArgs& a) {
    return restore_save_backup(save_places(bridge), a[0]);
  });
  table.add("delete_saves", {"paths"},
            [&bridge](const CallArgs& a) { return delete_saves(save_places(bridge), a[0]); });
  table.add("delete_save_backup", {"name"},
            [&bridge](const CallArgs& a) { return delete_save_backup(save_places(bridge), a[0]); });
  table.add("open_saves_dir", {}, [&bridge](const CallArgs&) { return open_saves_dir(bridge); });
}

}  // namespace hvk
