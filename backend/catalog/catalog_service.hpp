#pragma once

// What the page may do with the resource site's catalog and what is installed from it: search,
// the installed names of a kind, and clearing downloaded mods, maps and saves, over the places as
// they are at each call (the game folder follows the settings).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "backend/catalog/cache_cleaner.hpp"
#include "backend/catalog/installed_index.hpp"
#include "backend/catalog/resource_search.hpp"
#include "backend/catalog/rtsbox_api.hpp"
#include "backend/core/json.hpp"
#include "backend/core/outcome.hpp"
#include "backend/game/game_location.hpp"

namespace hvk {

class CatalogService {
 public:
  // The cache clearing looks in the game and in the Documents folders below `home`.
  CatalogService(const RtsboxAPI& site, InstalledIndex& installed, GameLocationSource game,
                 std::filesystem::path home)
      : site_(site), installed_(installed), game_(std::move(game)), home_(std::move(home)) {}

  // The site's result document, items marked (see search_resources): the page reads it as the
  // site sent it, so it stays JSON.
  json search(std::string_view kind, std::string_view keyword, std::optional<long> first_page,
              std::int64_t pages) const {
    return search_resources(site_, installed_, kind, keyword, first_page, pages);
  }

  // The installed names of the kind; throws when its folder cannot be listed.
  InstalledIndex::Names installed_names(std::string_view kind) const {
    return installed_.names(kind);
  }

  // Clears what is chosen; once done, the installed names are listed afresh.
  Outcome<CacheCleared> clear_cache(const CacheTargets& targets) const;

 private:
  const RtsboxAPI& site_;
  InstalledIndex& installed_;
  GameLocationSource game_;
  std::filesystem::path home_;
};

}  // namespace hvk
