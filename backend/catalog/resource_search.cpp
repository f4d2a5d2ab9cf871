/*
 * Gathers several result pages into one list, then marks each item. walk_pages() lets failures
 * escape and search_resources() turns them into an empty list with an error text and kind, so
 * items from pages before the failing one are discarded. The installed names are fetched once,
 * after the search, and an exception from that lookup reaches the caller.
 */
#include "backend/catalog/resource_search.hpp"

#include <algorithm>
#include <set>

#include "backend/catalog/resource_names.hpp"
#include "backend/core/operation_error.hpp"
#include "backend/platform/failure_kinds.hpp"

namespace hvk {
namespace {

json walk_pages(const RtsboxAPI& api, std::string_view kind, std::string_view keyword,
                std::optional<long> page, long pages) {
  if (!page) throw OperationError("页码必须是整数");
  const long first = *page;
  json items = json::array();
  std::set<std::string> seen;
  for (long p = first; p < first + pages; ++p) {
    const json batch = kind == "mod" ? api.search_mods(keyword, p) : api.search_maps(keyword, p);
    // An empty page is taken as the end of the results, which spares the remaining requests.
    if (batch.empty()) break;
    for (const json& item : batch) {
      if (!item.is_object()) continue;
      // Title and download address together identify an item, so items sharing just a title all
      // stay. Dumping them as an array keeps the border between the two values distinct, which
      // plain joining would not.
      const std::string key =
          dump_line(json::array({member(item, "title"), member(item, "downurl")}));
      if (seen.insert(key).second) items.push_back(item);
    }
  }
  return items;
}

}  // namespace

json search_resources(const RtsboxAPI& api, InstalledIndex& installed, std::string_view kind,
                      std::string_view keyword, std::optional<long> first_page,
                      std::int64_t pages) {
  // Clamped while still 64 bits wide, so narrowing to long cannot wrap: 0 becomes 1 and 5000000000
  // becomes 10.
  const auto count = static_cast<long>(std::clamp<std::int64_t>(pages, 1, MAX_SEARCH_PAGES));
  json items;
  try {
    items = walk_pages(api, kind, keyword, first_page, count);
  } catch (const RtsboxAPIError& e) {
    // This text is already meant for the user, so it goes out without the prefix used below.
    return json{{"items", json::array()}, {"error", e.what()}, {"kind", to_string(e.kind())}};
  } catch (const std::exception& e) {
    return json{{"items", json::array()},
                {"error", std::string("搜索失败：") + e.what()},
                {"kind", to_string(platform::failure_kind_of(e))}};
  }

  const InstalledIndex::Names names = installed.names(kind);
  for (json& item : items) {
    const json title = member(item, "title");
    const std::string text = as_text(title);
    const std::string folder = title.is_null() ? "untitled" : sanitize_folder_name(text);
    item["kind"] = kind == "mod" ? "mod" : "map";
    item["folder"] = folder;
    // An exact comparison: the item counts as installed when a folder name or file stem equals its
    // sanitized title.
    item["installed"] = names->contains(folder);
    item["version"] = extract_version(text);
  }
  return json{{"items", std::move(items)}, {"error", nullptr}};
}

}  // namespace hvk
