#pragma once

// The store for a community that outgrows one machine: a PostgreSQL database named by a
// connection URL, shared by any number of service instances. Each instance keeps a small pool of
// connections.

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "service/store/database.hpp"

struct pg_conn;

namespace hvk::service {

class PostgresDatabase final : public Database {
 public:
  PostgresDatabase(std::string url, std::size_t pool_size);
  ~PostgresDatabase() override;
  PostgresDatabase(const PostgresDatabase&) = delete;
  PostgresDatabase& operator=(const PostgresDatabase&) = delete;

  Dialect dialect() const override { return Dialect::POSTGRESQL; }
  SqlRows query(std::string_view sql, const SqlParams& params = {}) override;
  int migrate(const std::vector<Migration>& migrations) override;

 private:
  pg_conn* acquire();
  void release(pg_conn* conn);
  pg_conn* connect() const;

  std::string url_;
  std::size_t pool_size_;
  std::mutex mutex_;
  std::condition_variable returned_;
  std::vector<pg_conn*> idle_;
  std::size_t open_ = 0;
};

}  // namespace hvk::service
