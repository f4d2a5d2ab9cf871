#pragma once

// The one way the service talks SQL: statements with numbered parameters ($1, $2, ...) whose
// values are always bound, never pasted into the text. SQLite and PostgreSQL both implement it.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace hvk::service {

// Raw bytes, bound as a BLOB (SQLite) or a binary bytea parameter (PostgreSQL).
struct Bytes {
  std::string data;
};

using SqlValue = std::variant<std::monostate, std::int64_t, std::string, Bytes>;
using SqlParams = std::vector<SqlValue>;
// Every column as text (null stays null); byte columns come back as their raw bytes.
using SqlRow = std::vector<std::optional<std::string>>;
using SqlRows = std::vector<SqlRow>;

// The database cannot be reached (down, or the connection broke): nothing can be served from it.
class StoreUnavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class Dialect { SQLITE, POSTGRESQL };

// One step of the schema: the statements that take it from `version - 1` to `version`.
struct Migration {
  int version;
  std::string sqlite;
  std::string postgresql;
};

class Database {
 public:
  virtual ~Database() = default;
  virtual Dialect dialect() const = 0;
  // Runs one statement; safe to call from many threads at once. Throws std::runtime_error.
  virtual SqlRows query(std::string_view sql, const SqlParams& params = {}) = 0;
  // Brings the schema up to the last migration, each step in one transaction, once even when
  // several service instances start together. Returns the version reached.
  virtual int migrate(const std::vector<Migration>& migrations) = 0;
};

// Reads a column as a number (0 for null).
std::int64_t as_int(const std::optional<std::string>& column);
std::string as_string(const std::optional<std::string>& column);

}  // namespace hvk::service
