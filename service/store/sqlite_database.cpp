/*
 * Runs SQL on a pool of SQLite connections. A query leases a connection, prepares and binds the
 * statement, takes the write lock if the statement writes, and copies out all rows before the
 * connection goes back. Two mutexes do separate jobs: mutex_ guards the pool's bookkeeping and is
 * held briefly, while writes_ is held for a whole write. The lease comes before writes_ in both
 * query and migrate, and that order has to stay the same.
 */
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

// Serves twice: as SQLite's own wait on a locked file and as the limit of the retries in
// enter_wal.
constexpr int BUSY_TIMEOUT_MS = 5000;

// Call it before anything else touches the connection, since sqlite3_errmsg describes the most
// recent call.
[[noreturn]] void fail(sqlite3* db, const std::string& what) {
  throw std::runtime_error(what + ": " + sqlite3_errmsg(db));
}

void exec_script(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    const std::string why = error ? error : "unknown error";
    sqlite3_free(error);
    throw std::runtime_error("sqlite: " + why);
  }
}

// WAL is kept in the file, so this matters once, when the file is new. Two openings of a new file
// may both switch it at once; SQLite then refuses one at once (each would wait for the other's
// lock) rather than after the busy timeout, and it tries again within that time.
void enter_wal(sqlite3* db) {
  constexpr int PAUSE_MS = 10;
  // Counts only the pauses: attempts come at 0, 10, ... 5000 ms, so at most 501. An error other
  // than SQLITE_BUSY ends the loop at once.
  for (int waited = 0;; waited += PAUSE_MS) {
    const int rc = sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) return;
    if (rc != SQLITE_BUSY || waited >= BUSY_TIMEOUT_MS) fail(db, "journal_mode=WAL");
    sqlite3_sleep(PAUSE_MS);
  }
}

void bind(sqlite3* db, sqlite3_stmt* stmt, const SqlParams& params) {
  for (std::size_t i = 0; i < params.size(); ++i) {
    // Placeholders are written $1, $2, ... for both databases; SQLite knows them by name.
    const std::string name = "$" + std::to_string(i + 1);
    // SQLite numbers such names by first appearance, not by their digits. In upload_usage $2 comes
    // first in the text and gets index 1, so binding by position would swap the user id and the
    // time. A name used several times has one index and is bound once.
    const int index = sqlite3_bind_parameter_index(stmt, name.c_str());
    // The statement does not mention this parameter, so it is skipped.
    if (index == 0) continue;
    int rc = SQLITE_OK;
    const SqlValue& v = params[i];
    if (std::holds_alternative<std::monostate>(v)) {
      rc = sqlite3_bind_null(stmt, index);
    } else if (const auto* n = std::get_if<std::int64_t>(&v)) {
      rc = sqlite3_bind_int64(stmt, index, *n);
    } else if (const auto* s = std::get_if<std::string>(&v)) {
      // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the parameters need not
      // outlive it. The explicit size keeps embedded zero bytes.
      rc = sqlite3_bind_text64(stmt, index, s->data(), s->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    } else {
      const std::string& b = std::get<Bytes>(v).data;
      rc = sqlite3_bind_blob64(stmt, index, b.data(), b.size(), SQLITE_TRANSIENT);
    }
    if (rc != SQLITE_OK) fail(db, "bind");
  }
}

SqlRow row_of(sqlite3_stmt* stmt) {
  SqlRow row;
  const int columns = sqlite3_column_count(stmt);
  for (int c = 0; c < columns; ++c) {
    // Read before the value is fetched, because fetching as text may convert the column and leave
    // its type undefined.
    const int type = sqlite3_column_type(stmt, c);
    if (type == SQLITE_NULL) {
      row.emplace_back(std::nullopt);
    } else if (type == SQLITE_BLOB) {
      const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt, c));
      row.emplace_back(std::string(data ? data : "", sqlite3_column_bytes(stmt, c)));
    } else {
      // Numbers arrive as text too: 42 becomes "42". The length must be asked for after the text,
      // so that it is that of the UTF-8 form. The copy is needed because the pointer is valid only
      // until the next step.
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
      row.emplace_back(std::string(text ? text : "", sqlite3_column_bytes(stmt, c)));
    }
  }
  return row;
}

// Runs one statement on `db`. A statement that writes takes `writes` first, unless the caller
// already holds it (null).
SqlRows run(sqlite3* db, std::string_view sql, const SqlParams& params, std::mutex* writes) {
  sqlite3_stmt* raw = nullptr;
  // Compiles only the first statement in the text; scripts of several go through exec_script. The
  // length is passed because a string_view need not end in a zero byte.
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, nullptr) != SQLITE_OK)
    fail(db, "prepare");
  Statement stmt(raw);
  bind(db, raw, params);
  std::unique_lock<std::mutex> writing;
  // Whether a statement writes is known only once it is prepared. INSERT ... RETURNING yields rows
  // yet is not read-only, so it takes the lock. The lock is held until all rows are collected.
  if (writes && !sqlite3_stmt_readonly(raw)) writing = std::unique_lock(*writes);
  SqlRows rows;
  for (;;) {
    const int rc = sqlite3_step(raw);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) fail(db, "step");
    rows.push_back(row_of(raw));
  }
  return rows;
}

}  // namespace

// A pooled connection for one caller, handed back however the caller leaves.
class SqliteDatabase::Lease {
 public:
  // If acquire() throws, the lease never exists, its destructor does not run, and nothing is
  // handed back.
  explicit Lease(SqliteDatabase& pool) : pool_(pool), db_(pool.acquire()) {}
  ~Lease() { pool_.release(db_); }
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;
  sqlite3* get() const { return db_; }

 private:
  SqliteDatabase& pool_;
  sqlite3* db_;
};

// A limit of 0 becomes 1, as acquire() would otherwise wait forever. The destructor does not run
// when a constructor throws, so the first connection is closed by hand on failure.
SqliteDatabase::SqliteDatabase(const std::filesystem::path& file, std::size_t connections)
    : file_(file), limit_(connections == 0 ? 1 : connections) {
  sqlite3* first = open();
  try {
    enter_wal(first);
  } catch (...) {
    sqlite3_close(first);
    throw;
  }
  open_ = 1;
  idle_.push_back(first);
}

SqliteDatabase::~SqliteDatabase() {
  // Only idle connections are closed, so every query must have finished before the object is
  // destroyed.
  for (sqlite3* db : idle_)
    sqlite3_close(db);
}

sqlite3* SqliteDatabase::open() const {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file_.c_str(), &db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    // SQLite usually provides a handle even when opening fails; it holds the message and still has
    // to be closed.
    const std::string why = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    throw std::runtime_error("cannot open " + file_.string() + ": " + why);
  }
  try {
    sqlite3_busy_timeout(db, BUSY_TIMEOUT_MS);
    // Both settings belong to the connection and not the file, so each new one needs them.
    exec_script(db, "PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;");
  } catch (...) {
    sqlite3_close(db);
    throw;
  }
  return db;
}

sqlite3* SqliteDatabase::acquire() {
  std::unique_lock lock(mutex_);
  returned_.wait(lock, [this] { return !idle_.empty() || open_ < limit_; });
  if (!idle_.empty()) {
    sqlite3* db = idle_.back();
    idle_.pop_back();
    return db;
  }
  // The place is reserved before unlocking, so other threads cannot exceed the limit while this
  // one opens the file without holding the mutex. If opening fails, the place is given back and
  // one waiter is woken to try in turn.
  ++open_;
  lock.unlock();
  try {
    return open();
  } catch (...) {
    lock.lock();
    --open_;
    returned_.notify_one();
    throw;
  }
}

void SqliteDatabase::release(sqlite3* db) {
  {
    std::lock_guard lock(mutex_);
    idle_.push_back(db);
  }
  returned_.notify_one();
}

SqlRows SqliteDatabase::query(std::string_view sql, const SqlParams& params) {
  const Lease lease(*this);
  return run(lease.get(), sql, params, &writes_);
}

int SqliteDatabase::migrate(const std::vector<Migration>& migrations) {
  const Lease lease(*this);
  sqlite3* db = lease.get();
  // Held for the whole migration, which is why run() gets null below: locking a std::mutex twice
  // on one thread is undefined.
  const std::lock_guard writing(writes_);
  exec_script(db, "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
  // An exclusive transaction per step keeps a second process from running the same step.
  int version = 0;
  for (const Migration& m : migrations) {
    exec_script(db, "BEGIN IMMEDIATE");
    try {
      const SqlRows rows = run(db, "SELECT MAX(version) FROM schema_version", {}, nullptr);
      version = rows.empty() ? 0 : static_cast<int>(as_int(rows[0][0]));
      // With version 3 stored and steps 1 to 5, the first three commit without change, then 4 and
      // 5 run and are recorded. Steps must be in ascending order: one listed after a higher
      // version would be skipped.
      if (m.version > version) {
        exec_script(db, m.sqlite);
        run(db, "INSERT INTO schema_version (version) VALUES ($1)",
            {static_cast<std::int64_t>(m.version)}, nullptr);
        version = m.version;
      }
      exec_script(db, "COMMIT");
    } catch (...) {
      // The result is ignored so that the original exception is the one that reaches the caller.
      sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
  }
  return version;
}

}  // namespace hvk::service
