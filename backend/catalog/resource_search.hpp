#pragma once

// Deep search over the resource site: several pages, duplicates removed, every item marked with
// its folder name, version and whether it is installed.

#include <cstdint>
#include <optional>
#include <string_view>

#include "backend/catalog/installed_index.hpp"
#include "backend/catalog/rtsbox_api.hpp"
#include "backend/core/json.hpp"

namespace hvk {

inline constexpr long MAX_SEARCH_PAGES = 10;

// {"items": [...], "error": null or text}: the site's items as it sent them, marked. `first_page`
// is nothing when the page gave no whole number; `pages` is held to 1..MAX_SEARCH_PAGES.
json search_resources(const RtsboxAPI& api, InstalledIndex& installed, std::string_view kind,
                      std::string_view keyword, std::optional<long> first_page, std::int64_t pages);

}  // namespace hvk
