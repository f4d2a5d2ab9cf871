#include "service/store/catalog_query.hpp"

#include "service/store/search_query.hpp"

namespace hvk::service {
namespace {

std::string next_placeholder(SqlParams& params, SqlValue value) {
  params.push_back(std::move(value));
  std::string placeholder = "$";
  placeholder += std::to_string(params.size());
  return placeholder;
}

// Each column LIKE the pattern. SQLite's LIKE already ignores ASCII case and its lower() knows
// only ASCII, so there lower() would change nothing but the cost; PostgreSQL's LIKE is
// case-sensitive, and its trigram indexes are built over these lower() expressions.
std::string keyword_condition(Dialect dialect, const std::string& pattern) {
  std::string condition;
  for (const char* column : {"title", "description", "uploader"}) {
    const std::string value =
        dialect == Dialect::POSTGRESQL ? "lower(" + std::string(column) + ")" : column;
    condition += (condition.empty() ? "(" : " OR ") + value + " LIKE " + pattern + " ESCAPE '\\'";
  }
  return condition + ")";
}

}  // namespace

CatalogQuery catalog_query(Dialect dialect, const ModQuery& query, SqlParams& params) {
  CatalogQuery sql{"mods", "", "id DESC"};
  // Only the conditions asked for, so that an unfiltered listing walks the key in order.
  std::string conditions;
  const auto add = [&conditions](const std::string& condition) {
    conditions += (conditions.empty() ? " WHERE " : " AND ") + condition;
  };
  if (!query.kind.empty()) add("kind = " + next_placeholder(params, query.kind));
  if (!query.keyword.empty()) {
    add(keyword_condition(dialect, next_placeholder(params, contains_pattern(query.keyword))));
    const auto phrase = trigram_phrase(query.keyword);
    if (dialect == Dialect::SQLITE && phrase) {
      // The index hands out candidates newest first, so a page stops reading once it is full.
      sql.from = "(SELECT rowid AS hit FROM mods_search WHERE mods_search MATCH " +
                 next_placeholder(params, *phrase) +
                 ") AS found CROSS JOIN mods ON mods.id = found.hit";
      sql.newest_first = "found.hit DESC";
    }
  }
  sql.where = conditions;
  return sql;
}

}  // namespace hvk::service
