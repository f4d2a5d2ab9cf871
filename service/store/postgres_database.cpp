/*
 * Runs SQL through libpq on a bounded pool of connections. query() borrows one with acquire(),
 * sends the statement with run(), copies the result out with rows_of() and hands the connection
 * back through release(), also when something throws. migrate() keeps a single connection for its
 * whole run, because its lock and transactions belong to that session. The mutex guards idle_ and
 * open_; open_ counts connections lent out or being opened as well as idle ones, which keeps it
 * within pool_size_.
 */
#include "service/store/postgres_database.hpp"

#include <libpq-fe.h>

#include <memory>
#include <stdexcept>

namespace hvk::service {
namespace {

constexpr Oid BYTEA_OID = 17;
// Any fixed number: the lock that lets one instance at a time change the schema.
constexpr std::int64_t MIGRATION_LOCK = 4123;

struct ResultCloser {
  void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultCloser>;

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  throw std::runtime_error("bad bytea text");
}

// bytea in text form is "\x" and two hexadecimal digits a byte.
std::string unhex_bytea(const char* text, int length) {
  if (length < 2 || text[0] != '\\' || text[1] != 'x') throw std::runtime_error("bad bytea text");
  std::string out;
  out.reserve(static_cast<std::size_t>(length - 2) / 2);
  // Two digits make one byte: "4a" gives 4 * 16 + 10 = 74.
  for (int i = 2; i + 1 < length; i += 2)
    out.push_back(static_cast<char>(hex_digit(text[i]) * 16 + hex_digit(text[i + 1])));
  return out;
}

Result run(PGconn* conn, std::string_view sql, const SqlParams& params) {
  std::vector<std::string> texts(params.size());
  std::vector<const char*> values(params.size(), nullptr);
  std::vector<int> lengths(params.size(), 0);
  std::vector<int> formats(params.size(), 0);
  for (std::size_t i = 0; i < params.size(); ++i) {
    const SqlValue& v = params[i];
    if (const auto* n = std::get_if<std::int64_t>(&v)) {
      texts[i] = std::to_string(*n);
    } else if (const auto* s = std::get_if<std::string>(&v)) {
      texts[i] = *s;
    } else if (const auto* b = std::get_if<Bytes>(&v)) {
      texts[i] = b->data;
      formats[i] = 1;
    } else {
      continue;  // null
    }
    // texts was sized up front, so these pointers hold until the call; a null parameter keeps its
    // nullptr, which libpq sends as NULL.
    values[i] = texts[i].data();
    lengths[i] = static_cast<int>(texts[i].size());
  }
  const std::string text(sql);
  // The server infers the parameter types, and the final 0 asks for text results, the form
  // rows_of() decodes.
  Result result(PQexecParams(conn, text.c_str(), static_cast<int>(params.size()), nullptr,
                             values.data(), lengths.data(), formats.data(), 0));
  const auto status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
    const std::string why = std::string("postgresql: ") + PQerrorMessage(conn);
    if (PQstatus(conn) != CONNECTION_OK) throw StoreUnavailable(why);
    throw std::runtime_error(why);
  }
  return result;
}

SqlRows rows_of(PGresult* result) {
  SqlRows rows;
  const int n = PQntuples(result);
  const int columns = PQnfields(result);
  rows.reserve(static_cast<std::size_t>(n));
  for (int r = 0; r < n; ++r) {
    SqlRow row;
    for (int c = 0; c < columns; ++c) {
      if (PQgetisnull(result, r, c)) {
        row.emplace_back(std::nullopt);
      } else if (PQftype(result, c) == BYTEA_OID) {
        row.emplace_back(unhex_bytea(PQgetvalue(result, r, c), PQgetlength(result, r, c)));
      } else {
        row.emplace_back(std::string(PQgetvalue(result, r, c), PQgetlength(result, r, c)));
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace

PostgresDatabase::PostgresDatabase(std::string url, std::size_t pool_size)
    : url_(std::move(url)), pool_size_(pool_size == 0 ? 1 : pool_size) {
  // Fail at start, not at the first request, when the server cannot be reached.
  release(acquire());
}

PostgresDatabase::~PostgresDatabase() {
  for (PGconn* c : idle_)
    PQfinish(c);
}

PGconn* PostgresDatabase::connect() const {
  PGconn* conn = PQconnectdb(url_.c_str());
  // PQstatus reports a null connection as bad too; a failed one must still be freed, after its
  // message is copied.
  if (PQstatus(conn) != CONNECTION_OK) {
    const std::string why = conn ? PQerrorMessage(conn) : "out of memory";
    PQfinish(conn);
    throw StoreUnavailable("cannot connect to PostgreSQL: " + why);
  }
  Result quiet(PQexec(conn, "SET client_min_messages TO warning"));
  return conn;
}

PGconn* PostgresDatabase::acquire() {
  std::unique_lock lock(mutex_);
  // With a pool of 2 and both lent out, a third caller sleeps here until release() returns one or
  // drops a broken one.
  returned_.wait(lock, [this] { return !idle_.empty() || open_ < pool_size_; });
  if (!idle_.empty()) {
    PGconn* conn = idle_.back();
    idle_.pop_back();
    return conn;
  }
  // The slot is claimed before unlocking, so callers connecting at the same time cannot overshoot
  // the pool, and a slow connect does not block release().
  ++open_;
  lock.unlock();
  try {
    return connect();
  } catch (...) {
    // Gives the slot back and wakes a waiter, which could otherwise sleep on although it may now
    // connect.
    lock.lock();
    --open_;
    returned_.notify_one();
    throw;
  }
}

void PostgresDatabase::release(PGconn* conn) {
  std::lock_guard lock(mutex_);
  if (PQstatus(conn) == CONNECTION_OK) {
    idle_.push_back(conn);
  } else {
    // A broken connection is dropped; the next caller opens a fresh one.
    PQfinish(conn);
    --open_;
  }
  returned_.notify_one();
}

SqlRows PostgresDatabase::query(std::string_view sql, const SqlParams& params) {
  PGconn* conn = acquire();
  try {
    SqlRows rows = rows_of(run(conn, sql, params).get());
    release(conn);
    return rows;
  } catch (...) {
    release(conn);
    throw;
  }
}

int PostgresDatabase::migrate(const std::vector<Migration>& migrations) {
  PGconn* conn = acquire();
  int version = 0;
  try {
    // This session lock outlives COMMIT and ROLLBACK, so it is released explicitly before the
    // connection goes back to the pool.
    run(conn, "SELECT pg_advisory_lock($1)", {MIGRATION_LOCK});
    try {
      run(conn, "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)", {});
      for (const Migration& m : migrations) {
        // Read under the lock, since another instance may have just finished these steps. An empty
        // table gives one null, read as 0; at version 2, steps 1 and 2 are skipped and 3 runs.
        const SqlRows rows =
            rows_of(run(conn, "SELECT MAX(version) FROM schema_version", {}).get());
        version = rows.empty() ? 0 : static_cast<int>(as_int(rows[0][0]));
        if (m.version <= version) continue;
        run(conn, "BEGIN", {});
        try {
          // PQexec, because a step may hold several statements and PQexecParams accepts only one.
          Result script(PQexec(conn, m.postgresql.c_str()));
          if (PQresultStatus(script.get()) != PGRES_COMMAND_OK)
            throw std::runtime_error(std::string("postgresql: ") + PQerrorMessage(conn));
          // Commits together with the step's own changes, so the recorded version and the schema
          // move as one.
          run(conn, "INSERT INTO schema_version (version) VALUES ($1)",
              {static_cast<std::int64_t>(m.version)});
          run(conn, "COMMIT", {});
        } catch (...) {
          // Plain PQexec does not throw, so the error that stopped the step is the one passed on.
          Result ignored(PQexec(conn, "ROLLBACK"));
          throw;
        }
        version = m.version;
      }
    } catch (...) {
      Result ignored(PQexecParams(conn, "SELECT pg_advisory_unlock(4123)", 0, nullptr, nullptr,
                                  nullptr, nullptr, 0));
      throw;
    }
    run(conn, "SELECT pg_advisory_unlock($1)", {MIGRATION_LOCK});
  } catch (...) {
    release(conn);
    throw;
  }
  release(conn);
  return version;
}

}  // namespace hvk::service
