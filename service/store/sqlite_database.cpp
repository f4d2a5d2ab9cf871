#include "service/store/sqlite_database.hpp"

#include <sqlite3.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace hvk::service {
namespace {

struct StatementCloser {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementCloser>;

[[noreturn]] void fail(sqlite3* db, const std::string& what) {
  throw std::runtime_error(what + ": " + sqlite3_errmsg(db));
}

void bind(sqlite3* db, sqlite3_stmt* stmt, const SqlParams& params) {
  for (std::size_t i = 0; i < params.size(); ++i) {
    // Placeholders are written $1, $2, ... for both databases; SQLite knows them by name.
    const std::string name = "$" + std::to_string(i + 1);
    const int index = sqlite3_bind_parameter_index(stmt, name.c_str());
    if (index == 0) continue;
    int rc = SQLITE_OK;
    const SqlValue& v = params[i];
    if (std::holds_alternative<std::monostate>(v)) {
      rc = sqlite3_bind_null(stmt, index);
    } else if (const auto* n = std::get_if<std::int64_t>(&v)) {
      rc = sqlite3_bind_int64(stmt, index, *n);
    } else if (const auto* s = std::get_if<std::string>(&v)) {
      rc = sqlite3_bind_text64(stmt, index, s->data(), s->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    } else {
      const std::string& b = std::get<Bytes>(v).data;
      rc = sqlite3_bind_blob64(stmt, index, b.data(), b.size(), SQLITE_TRANSIENT);
    }
    if (rc != SQLITE_OK) fail(db, "bind");
  }
}

}  // namespace

SqliteDatabase::SqliteDatabase(const std::filesystem::path& file) {
  if (sqlite3_open_v2(file.c_str(), &db_,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    const std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    throw std::runtime_error("cannot open " + file.string() + ": " + why);
  }
  sqlite3_busy_timeout(db_, 5000);
  exec_script("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;");
}

SqliteDatabase::~SqliteDatabase() {
  sqlite3_close(db_);
}

void SqliteDatabase::exec_script(const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    const std::string why = error ? error : "unknown error";
    sqlite3_free(error);
    throw std::runtime_error("sqlite: " + why);
  }
}

SqlRows SqliteDatabase::query(std::string_view sql, const SqlParams& params) {
  std::lock_guard lock(mutex_);
  return query_locked(sql, params);
}

SqlRows SqliteDatabase::query_locked(std::string_view sql, const SqlParams& params) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &raw, nullptr) != SQLITE_OK)
    fail(db_, "prepare");
  Statement stmt(raw);
  bind(db_, raw, params);
  SqlRows rows;
  for (;;) {
    const int rc = sqlite3_step(raw);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) fail(db_, "step");
    SqlRow row;
    const int columns = sqlite3_column_count(raw);
    for (int c = 0; c < columns; ++c) {
      const int type = sqlite3_column_type(raw, c);
      if (type == SQLITE_NULL) {
        row.emplace_back(std::nullopt);
      } else if (type == SQLITE_BLOB) {
        const auto* data = static_cast<const char*>(sqlite3_column_blob(raw, c));
        row.emplace_back(std::string(data ? data : "", sqlite3_column_bytes(raw, c)));
      } else {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(raw, c));
        row.emplace_back(std::string(text ? text : "", sqlite3_column_bytes(raw, c)));
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

int SqliteDatabase::migrate(const std::vector<Migration>& migrations) {
  std::lock_guard lock(mutex_);
  exec_script("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
  // An exclusive transaction per step keeps a second process from running the same step.
  int version = 0;
  for (const Migration& m : migrations) {
    exec_script("BEGIN IMMEDIATE");
    try {
      const SqlRows rows = query_locked("SELECT MAX(version) FROM schema_version", {});
      version = rows.empty() ? 0 : static_cast<int>(as_int(rows[0][0]));
      if (m.version > version) {
        exec_script(m.sqlite);
        query_locked("INSERT INTO schema_version (version) VALUES ($1)",
                     {static_cast<std::int64_t>(m.version)});
        version = m.version;
      }
      exec_script("COMMIT");
    } catch (...) {
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
  }
  return version;
}

}  // namespace hvk::service
