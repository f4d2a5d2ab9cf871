#pragma once

// Deep search over the resource site: several pages, duplicates removed, every item marked with
// its folder name, version and whether it is installed.

#include <string_view>

#include "backend/catalog/installed_index.hpp"
#include "backend/catalog/rtsbox_api.hpp"
#include "backend/core/json.hpp"

namespace hvk {

inline constexpr long kMaxSearchPages = 10;

// {"items": [...], "error": null or text}. Throws when `pages` cannot be read as a whole number.
json search_resources(const RtsboxAPI& api, InstalledIndex& installed, std::string_view kind,
                      const json& keyword, const json& page, const json& pages);

}  // namespace hvk
