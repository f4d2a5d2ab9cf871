/*
 * Registers searching, listing installed resources, starting resource downloads and clearing the
 * game cache. The helpers first turn loosely typed page values into the types the services take.
 * Input they cannot read ends in a BAD_INPUT refusal, except for the page count, which throws
 * OperationError. Searches, listing and clearing go to the catalog, downloads to
 * ResourceDownloads.
 */
#include <algorithm>

#include "backend/bridge/operation_table.hpp"
#include "backend/bridge/operations.hpp"
#include "backend/bridge/resource_start_record.hpp"
#include "backend/bridge/result_record.hpp"
#include "backend/catalog/catalog_service.hpp"
#include "backend/download/resource_downloads.hpp"

namespace hvk {
namespace {

json download_resource(ResourceDownloads& downloads, const json& kind, const json& title,
                       const json& downurl) {
  // The type test guards get<std::string>(), which throws on other JSON types; a non-string kind
  // thus gets the same refusal as an unknown name.
  const auto resource =
      kind.is_string() ? resource_kind_named(kind.get<std::string>()) : std::nullopt;
  if (!resource) return refusal_record(FailureKind::BAD_INPUT, "未知资源类型");
  if (!truthy(downurl)) return refusal_record(FailureKind::BAD_INPUT, "缺少下载链接");
  return resource_start_record(
      downloads.start({*resource, as_text(title), SiteResource{as_text(downurl)}}));
}

// How many result pages to walk; a value that reads as no whole number fails the call.
std::int64_t search_page_count(const json& pages) {
  // An untruthy count means one page rather than an error, so this test comes before the number is
  // read.
  if (!truthy(pages)) return 1;
  const auto n = whole_number(pages);
  if (!n) throw OperationError("pages 必须是整数：" + dump_line(pages));
  return *n;
}

// The first page is taken only as a JSON whole number.
std::optional<long> first_search_page(const json& page) {
  // 2 is taken as page 2, while "2" and 2.0 give no value and leave the choice to the search.
  if (!page.is_number_integer()) return std::nullopt;
  return page.get<long>();
}

// "mods", "maps" and "saves" among the page's targets (one text or a list); nothing when the
// value is neither.
std::optional<CacheTargets> cache_targets_of(const json& given) {
  // A single text is wrapped so that "mods" and ["mods"] read alike. Unknown names are ignored:
  // ["x"] gives three false flags, not a refusal.
  const json list = given.is_string() ? json::array({given}) : given;
  if (!list.is_array()) return std::nullopt;
  return CacheTargets{.mods = std::find(list.begin(), list.end(), "mods") != list.end(),
                      .maps = std::find(list.begin(), list.end(), "maps") != list.end(),
                      .saves = std::find(list.begin(), list.end(), "saves") != list.end()};
}

json cache_cleared_record(const CacheCleared& cleared) {
  // Clearing can partly succeed, so "removed" is reported even beside errors; "kind" is added only
  // when there are some.
  const bool ok = cleared.errors.empty();
  json record{
      {"ok", ok},
      {"error", ok ? json() : json(cleared.errors)},
      {"removed", {{"mods", cleared.mods}, {"maps", cleared.maps}, {"saves", cleared.saves}}}};
  if (!ok) record["kind"] = to_string(cleared.error_kind);
  return record;
}

// Copies the names into a JSON array, so no installed names gives [] and not null.
json installed_names_record(const InstalledIndex::Names& names) {
  json list = json::array();
  for (const std::string& name : *names)
    list.push_back(name);
  return list;
}

}  // namespace

void register_catalog_operations(OperationTable& table, const CatalogService& catalog,
                                 ResourceDownloads& downloads) {
  // Registers search_mods and search_maps. Capturing kind by value copies a pointer to a string
  // literal, which lives as long as the program; capturing the loop variable by reference would
  // leave it dangling.
  for (const char* kind : {"mod", "map"}) {
    const std::string name = std::string("search_") + kind + "s";
    table.add(name, {Param("keyword", ""), Param("page", 1), Param("pages", 1)},
              [&catalog, kind](const CallArgs& a) {
                // Read before the search starts, so an unreadable page count fails the call
                // without any searching.
                const std::int64_t pages = search_page_count(a[2]);
                return catalog.search(kind, as_text(a[0]), first_search_page(a[1]), pages);
              });
  }
  table.add("list_installed", {"kind"}, [&catalog](const CallArgs& a) {
    return installed_names_record(catalog.installed_names(as_text(a[0])));
  });
  table.add("download_resource", {"kind", "title", "downurl"}, [&downloads](const CallArgs& a) {
    return download_resource(downloads, a[0], a[1], a[2]);
  });
  table.add("clear_game_cache", {"targets"}, [&catalog](const CallArgs& a) {
    const auto targets = cache_targets_of(a[0]);
    // Refuses a malformed value before anything is cleared.
    if (!targets) return refusal_record(FailureKind::BAD_INPUT, "参数格式错误");
    return outcome_record(catalog.clear_cache(*targets), cache_cleared_record);
  });
}

}  // namespace hvk
