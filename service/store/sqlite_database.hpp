#pragma once

// The default store: one SQLite file in the data folder, in WAL mode, reached through a small pool
// of connections so that statements run side by side: readers never wait for one another nor for
// a writer. Writes from this process queue on one lock (SQLite admits one writer at a time; the
// busy timeout covers writers in other processes). Each statement is its own transaction: a
// caller that sends BEGIN and COMMIT through query() needs a pool of one connection.

#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <vector>

#include "service/store/database.hpp"

struct sqlite3;

namespace hvk::service {

class SqliteDatabase final : public Database {
 public:
  // Opens one connection now (failing here when the file cannot be opened) and more, up to
  // `connections`, when statements overlap.
  explicit SqliteDatabase(const std::filesystem::path& file, std::size_t connections = 8);
  ~SqliteDatabase() override;
  SqliteDatabase(const SqliteDatabase&) = delete;
  SqliteDatabase& operator=(const SqliteDatabase&) = delete;

  Dialect dialect() const override { return Dialect::SQLITE; }
  SqlRows query(std::string_view sql, const SqlParams& params = {}) override;
  int migrate(const std::vector<Migration>& migrations) override;

 private:
  class Lease;

  sqlite3* open() const;
  sqlite3* acquire();
  void release(sqlite3* db);

  std::filesystem::path file_;
  std::size_t limit_;
  std::mutex mutex_;  // guards the pool below
  std::condition_variable returned_;
  std::vector<sqlite3*> idle_;
  std::size_t open_ = 0;
  std::mutex writes_;
};

}  // namespace hvk::service
