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

// One folding of user names, kept in `name_key` by the service (input_rules.hpp: name_key); rows
// from before get theirs here. Challenges record the asking address, so live ones can be capped
// per address. One table of counted events serves every rate and quota; it replaces the table of
// sign-in failures, whose rows (at most a window old) are not worth carrying over.
std::string limits_schema(const std::string& key, const std::string& fold_username) {
  return R"(
ALTER TABLE users ADD COLUMN name_key TEXT NOT NULL DEFAULT '';
UPDATE users SET name_key = )" +
         fold_username + R"(;
DROP INDEX users_name;
CREATE UNIQUE INDEX users_name_key ON users (name_key);
ALTER TABLE captchas ADD COLUMN address TEXT NOT NULL DEFAULT '';
CREATE INDEX captchas_address ON captchas (address, expires_at);
DROP TABLE sign_in_failures;
CREATE TABLE limit_events (
  id )" + key +
         R"(,
  subject TEXT NOT NULL,
  at BIGINT NOT NULL,
  amount BIGINT NOT NULL DEFAULT 1
);
CREATE INDEX limit_events_subject ON limit_events (subject, at);
CREATE INDEX limit_events_at ON limit_events (at);
CREATE INDEX mods_uploader ON mods (uploader_id, created_at);
)";
}

// Who fetched which mod on which day, so that a download counts once per address and day; a
// day's marks go when it ends (housekeeping).
constexpr const char* DOWNLOAD_MARKS = R"(
CREATE TABLE IF NOT EXISTS download_marks (
  mod_id BIGINT NOT NULL REFERENCES mods (id) ON DELETE CASCADE,
  address TEXT NOT NULL,
  day BIGINT NOT NULL,
  PRIMARY KEY (mod_id, address, day)
);
CREATE INDEX IF NOT EXISTS download_marks_day ON download_marks (day);
)";

// Downloads read mod files in pieces: stored uncompressed, PostgreSQL reads a piece without
// decompressing everything before it (mod archives are compressed already).
std::string postgres_download_marks() {
  return std::string(DOWNLOAD_MARKS) +
         "ALTER TABLE mod_files ALTER COLUMN content SET STORAGE EXTERNAL;\n";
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
      // SQLite's lower() folds ASCII only; PostgreSQL's follows the locale, so it is spelled out.
      {2, limits_schema("INTEGER PRIMARY KEY AUTOINCREMENT", "lower(username)"),
       limits_schema("BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY",
                     "translate(username, 'ABCDEFGHIJKLMNOPQRSTUVWXYZ', "
                     "'abcdefghijklmnopqrstuvwxyz')")},
      {3, DOWNLOAD_MARKS, postgres_download_marks()},
      {4, SQLITE_SEARCH_INDEX, POSTGRESQL_SEARCH_INDEX},
  };
  return migrations;
}

}  // namespace hvk::service
