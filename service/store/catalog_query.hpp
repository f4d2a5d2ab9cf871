#pragma once

// The SQL of a catalog listing: which rows a kind and a keyword select, newest first. The
// keyword always matches exactly as the plain LIKE scan decides (lower-cased title, description
// or uploader LIKE the contains pattern); SQLite's trigram index only narrows the rows that
// condition looks at, and PostgreSQL's trigram indexes serve the condition itself.

#include <string>

#include "service/store/database.hpp"
#include "service/store/storage.hpp"

namespace hvk::service {

struct CatalogQuery {
  std::string from;          // the table expression the mod columns come from
  std::string where;         // " WHERE ..." or empty
  std::string newest_first;  // the ORDER BY terms
};

// Appends the query's values to `params`, numbered after those already there.
CatalogQuery catalog_query(Dialect dialect, const ModQuery& query, SqlParams& params);

}  // namespace hvk::service
