#pragma once

// The default store: one SQLite file in the data folder, in WAL mode, shared by the service's
// threads through one connection at a time.

#include <filesystem>
#include <mutex>

#include "service/store/database.hpp"

struct sqlite3;

namespace hvk::service {

class SqliteDatabase final : public Database {
 public:
  explicit SqliteDatabase(const std::filesystem::path& file);
  ~SqliteDatabase() override;
  SqliteDatabase(const SqliteDatabase&) = delete;
  SqliteDatabase& operator=(const SqliteDatabase&) = delete;

  Dialect dialect() const override { return Dialect::SQLITE; }
  SqlRows query(std::string_view sql, const SqlParams& params = {}) override;
  int migrate(const std::vector<Migration>& migrations) override;

 private:
  void exec_script(const std::string& sql);
  SqlRows query_locked(std::string_view sql, const SqlParams& params);

  std::mutex mutex_;
  sqlite3* db_ = nullptr;
};

}  // namespace hvk::service
