/*
 * Builds the service from its options: opens a SQLite or PostgreSQL database, puts one SqlStorage
 * over it, chooses where mod files are kept, and hands these with a shared clock to the account,
 * captcha, mod and profile logic. Housekeeping later purges old rows through the same storage and
 * clock.
 */
#include "service/service_app.hpp"

#include <algorithm>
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
  // An empty URL means SQLite; any other text must carry a PostgreSQL scheme, so a mistyped URL
  // stops the start instead of falling back to a local file.
  if (o.database.empty())
    return std::make_shared<SqliteDatabase>(o.data_dir / "halvik.db", o.database_connections);
  if (names_postgres(o.database))
    return std::make_shared<PostgresDatabase>(o.database, o.database_connections);
  throw std::invalid_argument("--database must be a postgresql:// URL");
}

ModRules mod_rules(const ServiceOptions& o) {
  ModRules rules;
  rules.max_upload_bytes = o.max_upload_bytes;
  rules.uploads_per_day = o.uploads_per_day;
  rules.upload_bytes_per_day = o.upload_bytes_per_day;
  rules.upload_bytes_total = o.upload_bytes_total;
  return rules;
}

std::unique_ptr<BlobStore> open_files(const ServiceOptions& o, std::shared_ptr<Database> db) {
  // With PostgreSQL several instances share the catalog, so they share its files too.
  if (db->dialect() == Dialect::POSTGRESQL) return std::make_unique<SqlBlobStore>(std::move(db));
  return std::make_unique<FileBlobStore>(o.data_dir / "mods");
}

}  // namespace

// Members are built in the order the class declares them, and later ones hold references to
// earlier ones, so db_, storage_ and files_ must stay declared ahead of the logic that uses them.
ServiceApp::ServiceApp(const ServiceOptions& options, Clock clock)
    : options_(options),
      clock_(std::move(clock)),
      db_(open_database(options_)),
      storage_(std::make_unique<SqlStorage>(db_)),
      files_(open_files(options_, db_)),
      captchas_(*storage_, clock_, options_.captcha_lifetime_seconds,
                {options_.challenges_per_address, options_.challenges_total}),
      limiter_(*storage_, clock_, SignInLimits{}),
      registration_(*storage_, clock_, options_.registration),
      accounts_(*storage_, captchas_, limiter_, registration_, clock_,
                options_.token_lifetime_seconds),
      mods_(*storage_, *files_, clock_, mod_rules(options_)),
      profiles_(*storage_, clock_) {}

const char* ServiceApp::database_kind() const {
  return db_->dialect() == Dialect::POSTGRESQL ? "postgresql" : "sqlite";
}

void ServiceApp::housekeeping() {
  const std::int64_t now = clock_();
  std::int64_t last = last_housekeeping_.load();
  // When several threads arrive together, the exchange lets one through and the others return.
  // With last at 950, a call at 1000 returns and one at 1010 purges.
  if (now - last < 60 || !last_housekeeping_.compare_exchange_strong(last, now)) return;
  // Upload events live only while their upload is stored, so the longest window is enough.
  storage_->purge(now,
                  now - std::max(limiter_.limits().window_seconds, REGISTRATION_WINDOW_SECONDS));
}

}  // namespace hvk::service
