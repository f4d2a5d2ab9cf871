#include "service/store/schema.hpp"

namespace hvk::service {
namespace {

// The tables common to both databases; only the key column and the byte type differ.
std::string first_schema(const std::string& key, const std::string& bytes) {
  return R"(
CREATE TABLE users (
  id )" + key +
         R"(,
  username TEXT NOT NULL,
  password_hash TEXT NOT NULL,
  phone TEXT NOT NULL DEFAULT '',
  email TEXT NOT NULL DEFAULT '',
  created_at BIGINT NOT NULL
);
CREATE UNIQUE INDEX users_name ON users (lower(username));
CREATE TABLE sessions (
  token_hash TEXT PRIMARY KEY,
  user_id BIGINT NOT NULL REFERENCES users (id) ON DELETE CASCADE,
  created_at BIGINT NOT NULL,
  expires_at BIGINT NOT NULL
);
CREATE INDEX sessions_expiry ON sessions (expires_at);
CREATE TABLE captchas (
  id TEXT PRIMARY KEY,
  answer TEXT NOT NULL,
  expires_at BIGINT NOT NULL
);
CREATE INDEX captchas_expiry ON captchas (expires_at);
CREATE TABLE sign_in_failures (
  subject TEXT NOT NULL,
  at BIGINT NOT NULL
);
CREATE INDEX sign_in_failures_subject ON sign_in_failures (subject, at);
CREATE TABLE mods (
  id )" + key +
         R"(,
  title TEXT NOT NULL,
  kind TEXT NOT NULL,
  version TEXT NOT NULL DEFAULT '',
  description TEXT NOT NULL DEFAULT '',
  uploader_id BIGINT REFERENCES users (id) ON DELETE SET NULL,
  uploader TEXT NOT NULL,
  file_name TEXT NOT NULL,
  sha256 TEXT NOT NULL,
  file_size BIGINT NOT NULL,
  downloads BIGINT NOT NULL DEFAULT 0,
  created_at BIGINT NOT NULL
);
CREATE INDEX mods_kind ON mods (kind, id);
CREATE TABLE feedbacks (
  id )" + key +
         R"(,
  mod_id BIGINT NOT NULL REFERENCES mods (id) ON DELETE CASCADE,
  user_id BIGINT REFERENCES users (id) ON DELETE SET NULL,
  username TEXT NOT NULL,
  content TEXT NOT NULL,
  created_at BIGINT NOT NULL
);
CREATE INDEX feedbacks_mod ON feedbacks (mod_id, id);
CREATE TABLE profiles (
  user_id BIGINT PRIMARY KEY REFERENCES users (id) ON DELETE CASCADE,
  preferences_xml TEXT NOT NULL,
  mods_json TEXT NOT NULL,
  updated_at BIGINT NOT NULL
);
CREATE TABLE mod_files (
  sha256 TEXT PRIMARY KEY,
  content )" +
         bytes + R"( NOT NULL
);
)";
}

// Keyword search, SQLite: a trigram index over the searched columns that reads them from mods
// (external content), filled from the rows already there and kept in step by triggers. Only
// these columns (and the key) update it, so a download count does not touch the index.
constexpr const char* SQLITE_SEARCH_INDEX = R"(
CREATE VIRTUAL TABLE mods_search USING fts5 (
  title, description, uploader, content = 'mods', content_rowid = 'id', tokenize = 'trigram'
);
INSERT INTO mods_search (mods_search) VALUES ('rebuild');
CREATE TRIGGER mods_search_added AFTER INSERT ON mods BEGIN
  INSERT INTO mods_search (rowid, title, description, uploader)
  VALUES (new.id, new.title, new.description, new.uploader);
END;
CREATE TRIGGER mods_search_removed AFTER DELETE ON mods BEGIN
  INSERT INTO mods_search (mods_search, rowid, title, description, uploader)
  VALUES ('delete', old.id, old.title, old.description, old.uploader);
END;
CREATE TRIGGER mods_search_changed AFTER UPDATE OF id, title, description, uploader ON mods BEGIN
  INSERT INTO mods_search (mods_search, rowid, title, description, uploader)
  VALUES ('delete', old.id, old.title, old.description, old.uploader);
  INSERT INTO mods_search (rowid, title, description, uploader)
  VALUES (new.id, new.title, new.description, new.uploader);
END;
)";

// Keyword search, PostgreSQL: trigram indexes over the very expressions the search compares.
// pg_trgm is a trusted extension (PostgreSQL 13 on), so a database owner may add it; where that
// is refused, the step still completes, without the indexes, and the search scans as before.
constexpr const char* POSTGRESQL_SEARCH_INDEX = R"(
DO $$
BEGIN
  CREATE EXTENSION IF NOT EXISTS pg_trgm;
  CREATE INDEX mods_title_trgm ON mods USING gin (lower(title) gin_trgm_ops);
  CREATE INDEX mods_description_trgm ON mods USING gin (lower(description) gin_trgm_ops);
  CREATE INDEX mods_uploader_trgm ON mods USING gin (lower(uploader) gin_trgm_ops);
EXCEPTION WHEN OTHERS THEN
  RAISE WARNING 'keyword search indexes not created: %', SQLERRM;
END
$$;
)";

}  // namespace

const std::vector<Migration>& schema_migrations() {
  static const std::vector<Migration> migrations = {
      {1, first_schema("INTEGER PRIMARY KEY AUTOINCREMENT", "BLOB"),
       first_schema("BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY", "BYTEA")},
      {4, SQLITE_SEARCH_INDEX, POSTGRESQL_SEARCH_INDEX},
  };
  return migrations;
}

}  // namespace hvk::service
