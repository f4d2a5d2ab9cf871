#include "backend/catalog/catalog_service.hpp"

namespace hvk {

Outcome<CacheCleared> CatalogService::clear_cache(const CacheTargets& targets) const {
  const CachePlaces places = places_();
  auto cleared = clear_game_cache(targets, places.game_root, places.home);
  if (cleared) {
    installed_.invalidate("mod");
    installed_.invalidate("map");
  }
  return cleared;
}

}  // namespace hvk
