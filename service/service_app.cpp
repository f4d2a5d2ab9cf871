#include "service/service_app.hpp"

#include <stdexcept>

#include "service/store/postgres_database.hpp"
#include "service/store/sqlite_database.hpp"

namespace hvk::service {
namespace {

bool names_postgres(const std::string& url) {
  return url.starts_with("postgresql://") || url.starts_with("postgres://");
}

std::shared_ptr<Database> open_database(const ServiceOptions& o) {
  std::filesystem::create_directories(o.data_dir);
  if (o.database.empty())
    return std::make_shared<SqliteDatabase>(o.data_dir / "halvik.db", o.database_connections);
  if (names_postgres(o.database))
    return std::make_shared<PostgresDatabase>(o.database, o.database_connections);
  throw std::invalid_argument("--database must be a postgresql:// URL");
}

std::unique_ptr<BlobStore> open_files(const ServiceOptions& o, std::shared_ptr<Database> db) {
  // With PostgreSQL several instances share the catalogue, so they share its files too.
  if (db->dialect() == Dialect::POSTGRESQL) return std::make_unique<SqlBlobStore>(std::move(db));
  return std::make_unique<FileBlobStore>(o.data_dir / "mods");
}

}  // namespace

ServiceApp::ServiceApp(const ServiceOptions& options, Clock clock)
    : options_(options),
      clock_(std::move(clock)),
      db_(open_database(options_)),
      storage_(std::make_unique<SqlStorage>(db_)),
      files_(open_files(options_, db_)),
      captchas_(*storage_, clock_, options_.captcha_lifetime_seconds),
      limiter_(*storage_, clock_, SignInLimits{}),
      accounts_(*storage_, captchas_, limiter_, clock_, options_.token_lifetime_seconds),
      mods_(*storage_, *files_, clock_, ModRules{options_.max_upload_bytes, 100, 200}),
      profiles_(*storage_, clock_) {}

const char* ServiceApp::database_kind() const {
  return db_->dialect() == Dialect::POSTGRESQL ? "postgresql" : "sqlite";
}

void ServiceApp::housekeeping() {
  const std::int64_t now = clock_();
  std::int64_t last = last_housekeeping_.load();
  if (now - last < 60 || !last_housekeeping_.compare_exchange_strong(last, now)) return;
  storage_->purge(now, now - limiter_.limits().window_seconds);
}

}  // namespace hvk::service
