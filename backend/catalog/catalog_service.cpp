/*
 * Runs the cache clearing and, unless it was refused, drops both installed-name sets so they are
 * rebuilt.
 */
#include "backend/catalog/catalog_service.hpp"

namespace hvk {

Outcome<CacheCleared> CatalogService::clear_cache(const CacheTargets& targets) const {
  auto cleared = clear_game_cache(targets, game_(), home_);
  if (cleared) {
    installed_.invalidate("mod");
    installed_.invalidate("map");
  }
  return cleared;
}

}  // namespace hvk
