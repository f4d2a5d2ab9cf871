#include "backend/bridge/bridge.hpp"
#include "backend/bridge/operations.hpp"
#include "backend/bridge/resource_start_record.hpp"
#include "backend/catalog/cache_cleaner.hpp"
#include "backend/catalog/installed_index.hpp"
#include "backend/catalog/resource_search.hpp"

namespace hvk {
namespace {

json refusal(const char* error) {
  return json{{"ok", false}, {"error", error}};
}

json download_resource(Bridge& bridge, const json& kind, const json& title, const json& downurl) {
  const auto resource =
      kind.is_string() ? resource_kind_named(kind.get<std::string>()) : std::nullopt;
  if (!resource) return refusal("未知资源类型");
  if (!truthy(downurl)) return refusal("缺少下载链接");
  return resource_start_record(bridge.resource_downloads().start(
      {*resource, as_text(title), SiteResource{as_text(downurl)}}));
}

json list_installed(Bridge& bridge, const json& kind) {
  json names = json::array();
  for (const std::string& name : *bridge.installed_index().names(as_text(kind)))
    names.push_back(name);
  return names;
}

}  // namespace

void register_catalog_operations(Bridge& bridge, OperationTable& table) {
  for (const char* kind : {"mod", "map"}) {
    const std::string name = std::string("search_") + kind + "s";
    table.add(name, {Param("keyword", ""), Param("page", 1), Param("pages", 1)},
              [&bridge, kind](const CallArgs& a) {
                return search_resources(bridge.resource_site(), bridge.installed_index(), kind,
                                        a[0], a[1], a[2]);
              });
  }
  table.add("list_installed", {"kind"},
            [&bridge](const CallArgs& a) { return list_installed(bridge, a[0]); });
  table.add("download_resource", {"kind", "title", "downurl"},
            [&bridge](const CallArgs& a) { return download_resource(bridge, a[0], a[1], a[2]); });
  table.add("clear_game_cache", {"targets"}, [&bridge](const CallArgs& a) {
    json result = clear_game_cache(a[0], bridge.launcher()->game_root(), bridge.paths().home);
    if (result.contains("removed")) {
      bridge.installed_index().invalidate("mod");
      bridge.installed_index().invalidate("map");
    }
    return result;
  });
}

}  // namespace hvk
