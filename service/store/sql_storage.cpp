/*
 * Turns storage calls into parameterised SQL and the rows that come back into records. The column
 * lists and the row converters agree by position alone, so a list, its converter and the record's
 * field order have to change together. The object caches no rows: concurrent requests meet in the
 * database, and uniqueness and one-time use are therefore settled inside single statements rather
 * than by a read followed by a write. The clock is never read here; callers pass the time, and
 * expiry is judged against it.
 */
#include "service/store/sql_storage.hpp"

#include <algorithm>
#include <semaphore>
#include <stdexcept>
#include <thread>

#include "service/store/catalog_query.hpp"
#include "service/store/folded_name.hpp"
#include "service/store/schema.hpp"

namespace hvk::service {
namespace {

// The order matters to user_of, which reads by index. session_user spells out the same six columns
// with a table prefix, because its join has created_at in both tables, so a change here has to be
// made there too.
constexpr const char* USER_COLUMNS = "id, username, password_hash, phone, email, created_at";
// mod_of reads these as r[0] to r[11]. A column put in the middle would shift every later field
// without a compile error wherever the types still match.
constexpr const char* MOD_COLUMNS =
    "id, title, kind, version, description, uploader_id, uploader, file_name, sha256, "
    "file_size, downloads, created_at";

UserRecord user_of(const SqlRow& r) {
  return {as_int(r[0]),    as_string(r[1]), as_string(r[2]),
          as_string(r[3]), as_string(r[4]), as_int(r[5])};
}

ModRecord mod_of(const SqlRow& r) {
  return {as_int(r[0]),    as_string(r[1]), as_string(r[2]), as_string(r[3]),
          as_string(r[4]), as_int(r[5]),    as_string(r[6]), as_string(r[7]),
          as_string(r[8]), as_int(r[9]),    as_int(r[10]),   as_int(r[11])};
}

FeedbackRecord feedback_of(const SqlRow& r) {
  return {as_int(r[0]), as_int(r[1]), as_int(r[2]), as_string(r[3]), as_string(r[4]), as_int(r[5])};
}

// For statements that yield one number, such as COUNT(*). An empty result counts as 0.
std::int64_t single_number(const SqlRows& rows) {
  return rows.empty() ? 0 : as_int(rows[0][0]);
}

// A keyword search may read thousands of rows (one of one or two characters, every row), so only
// as many run at once as there are cores: the others wait their turn asleep, and the cheap
// requests meanwhile (health, sign-in, a page of the listing) still find a core.
class SearchTurn {
 public:
  // Blocks until a slot is free. The destructor gives it back on every way out, exceptions
  // included; copying is deleted because a copy would release the same slot twice.
  SearchTurn() { slots().acquire(); }
  ~SearchTurn() { slots().release(); }
  SearchTurn(const SearchTurn&) = delete;
  SearchTurn& operator=(const SearchTurn&) = delete;

 private:
  static std::counting_semaphore<256>& slots() {
    // One count for the whole process, shared by every SqlStorage in it. hardware_concurrency()
    // may return 0 when the number is unknown, and the clamp turns that into 1, since a semaphore
    // with no slots would block the first search for good. The upper bound is the semaphore's own
    // maximum: 8 cores give 8 slots, 400 give 256.
    static std::counting_semaphore<256> turns(
        static_cast<std::ptrdiff_t>(std::clamp(std::thread::hardware_concurrency(), 1u, 256u)));
    return turns;
  }
};

}  // namespace

SqlStorage::SqlStorage(std::shared_ptr<Database> db) : db_(std::move(db)) {
  // Uses db_, not db, which has been moved from by now. When a migration throws, no object comes
  // into being, so no method can run on a half-updated schema.
  schema_version_ = db_->migrate(schema_migrations());
}

// The name is stored as typed, with its folded form beside it as the key. A conflict makes the
// INSERT return no row instead of failing, so of two simultaneous registrations of one name the
// loser simply gets nothing. The id in the argument is ignored; the returned record carries the
// one the database gave.
std::optional<UserRecord> SqlStorage::create_user(const UserRecord& user) {
  const SqlRows rows = db_->query(
      std::string("INSERT INTO users (username, name_key, password_hash, phone, email, created_at) "
                  "VALUES ($1, $2, $3, $4, $5, $6) ON CONFLICT DO NOTHING RETURNING ") +
          USER_COLUMNS,
      {user.username, folded_name(user.username), user.password_hash, user.phone, user.email,
       user.created_at});
  if (rows.empty()) return std::nullopt;
  return user_of(rows[0]);
}

// Folds the name just as create_user does; the two must keep using the same folding, or existing
// accounts could no longer be found. The record's username keeps the case it was registered with,
// which may differ from the argument.
std::optional<UserRecord> SqlStorage::find_user(const std::string& username) {
  const SqlRows rows =
      db_->query(std::string("SELECT ") + USER_COLUMNS + " FROM users WHERE name_key = $1",
                 {folded_name(username)});
  if (rows.empty()) return std::nullopt;
  return user_of(rows[0]);
}

std::int64_t SqlStorage::count_users() {
  return single_number(db_->query("SELECT COUNT(*) FROM users"));
}

void SqlStorage::create_session(const std::string& token_hash, std::int64_t user_id,
                                std::int64_t now, std::int64_t expires_at) {
  db_->query(
      "INSERT INTO sessions (token_hash, user_id, created_at, expires_at) VALUES ($1, $2, $3, $4)",
      {token_hash, user_id, now, expires_at});
}

// A session ends at the very second of expires_at: with 1000 stored it is found at 999 and not at
// 1000. An expired row is only passed over here; purge removes it.
std::optional<UserRecord> SqlStorage::session_user(const std::string& token_hash,
                                                   std::int64_t now) {
  const SqlRows rows = db_->query(
      "SELECT u.id, u.username, u.password_hash, u.phone, u.email, u.created_at "
      "FROM sessions s JOIN users u ON u.id = s.user_id "
      "WHERE s.token_hash = $1 AND s.expires_at > $2",
      {token_hash, now});
  if (rows.empty()) return std::nullopt;
  return user_of(rows[0]);
}

void SqlStorage::end_session(const std::string& token_hash) {
  db_->query("DELETE FROM sessions WHERE token_hash = $1", {token_hash});
}

void SqlStorage::put_captcha(const std::string& id, const std::string& answer,
                             std::int64_t expires_at, const std::string& address) {
  db_->query("INSERT INTO captchas (id, answer, expires_at, address) VALUES ($1, $2, $3, $4)",
             {id, answer, expires_at, address});
}

std::optional<std::string> SqlStorage::take_captcha(const std::string& id, std::int64_t now) {
  // Deleted in the same statement that reads it, so two requests cannot both use it.
  const SqlRows rows =
      db_->query("DELETE FROM captchas WHERE id = $1 RETURNING answer, expires_at", {id});
  // By now the row is gone, whatever this test says, so an expired challenge is used up as well.
  // An unknown id and an expired one look the same to the caller.
  if (rows.empty() || as_int(rows[0][1]) <= now) return std::nullopt;
  return as_string(rows[0][0]);
}

// One pass over the unexpired rows gives both numbers. SUM over no rows is NULL, hence the
// COALESCE; COUNT gives 0 by itself.
LiveCaptchas SqlStorage::live_captchas(const std::string& address, std::int64_t now) {
  const SqlRows rows = db_->query(
      "SELECT COALESCE(SUM(CASE WHEN address = $1 THEN 1 ELSE 0 END), 0), COUNT(*) "
      "FROM captchas WHERE expires_at > $2",
      {address, now});
  if (rows.empty()) return {};
  return {as_int(rows[0][0]), as_int(rows[0][1])};
}

// The id returned is what remove_event needs to take back this one event. at() throws if the
// statement gave no row, where [] would read out of bounds.
std::int64_t SqlStorage::add_event(const std::string& subject, std::int64_t at,
                                   std::int64_t amount) {
  return as_int(db_->query("INSERT INTO limit_events (subject, at, amount) VALUES ($1, $2, $3) "
                           "RETURNING id",
                           {subject, at, amount})
                    .at(0)
                    .at(0));
}

// An event at exactly `since` is left out. With since = 100 and events of amount 2 at 100, 3 at
// 101 and 4 at 150, the tally is a count of 2 and an amount of 7.
EventTally SqlStorage::tally_events(const std::string& subject, std::int64_t since) {
  const SqlRows rows = db_->query(
      "SELECT COUNT(*), COALESCE(SUM(amount), 0) FROM limit_events WHERE subject = $1 AND at > $2",
      {subject, since});
  if (rows.empty()) return {};
  return {as_int(rows[0][0]), as_int(rows[0][1])};
}

void SqlStorage::remove_event(std::int64_t id) {
  db_->query("DELETE FROM limit_events WHERE id = $1", {id});
}

void SqlStorage::clear_events(const std::string& subject) {
  db_->query("DELETE FROM limit_events WHERE subject = $1", {subject});
}

// The session and captcha conditions are the exact opposite of those the reading methods use (>
// there, <= here), so no row that still counts is dropped. The deletes are separate statements: if
// one throws, the later ones are skipped, and a later call picks up what was left.
void SqlStorage::purge(std::int64_t now, std::int64_t events_before) {
  db_->query("DELETE FROM sessions WHERE expires_at <= $1", {now});
  db_->query("DELETE FROM captchas WHERE expires_at <= $1", {now});
  db_->query("DELETE FROM limit_events WHERE at <= $1", {events_before});
  // Integer division gives the current UTC day: 200000 / 86400 is 2, so marks of days 0 and 1 go
  // and those of day 2 stay. Callers of mark_download must number days the same way.
  db_->query("DELETE FROM download_marks WHERE day < $1", {now / SECONDS_PER_DAY});
}

// Downloads start at a literal 0, whatever the argument holds, and its id is ignored too. The
// record returned is read back from the new row.
ModRecord SqlStorage::add_mod(const ModRecord& mod) {
  const SqlRows rows = db_->query(
      std::string("INSERT INTO mods (title, kind, version, description, uploader_id, uploader, "
                  "file_name, sha256, file_size, downloads, created_at) "
                  "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, 0, $10) RETURNING ") +
          MOD_COLUMNS,
      {mod.title, mod.kind, mod.version, mod.description, mod.uploader_id, mod.uploader,
       mod.file_name, mod.sha256, mod.file_size, mod.created_at});
  return mod_of(rows.at(0));
}

// Runs two statements over the same condition: one for the total, one for the page. They are not
// tied together, so a mod added between them can make the total differ from what the page shows.
ModPage SqlStorage::list_mods(const ModQuery& query) {
  SqlParams params;
  const CatalogQuery sql = catalog_query(db_->dialect(), query, params);
  // Left empty for a plain listing, which never waits. For a keyword the slot is held until the
  // method returns, covering both statements.
  std::optional<SearchTurn> turn;
  if (!query.keyword.empty()) turn.emplace();
  ModPage page;
  page.total = single_number(db_->query("SELECT COUNT(*) FROM " + sql.from + sql.where, params));
  // Taken before limit and offset are appended, as their placeholder numbers follow from it: with
  // two parameters already in the list they become $3 and $4. The count above runs first and so
  // gets only the parameters its own text uses.
  const std::size_t n = params.size();
  params.emplace_back(query.limit);
  params.emplace_back(query.offset);
  const SqlRows rows = db_->query(std::string("SELECT ") + MOD_COLUMNS + " FROM " + sql.from +
                                      sql.where + " ORDER BY " + sql.newest_first + " LIMIT $" +
                                      std::to_string(n + 1) + " OFFSET $" + std::to_string(n + 2),
                                  params);
  for (const SqlRow& r : rows)
    page.items.push_back(mod_of(r));
  return page;
}

std::optional<ModRecord> SqlStorage::find_mod(std::int64_t id) {
  const SqlRows rows =
      db_->query(std::string("SELECT ") + MOD_COLUMNS + " FROM mods WHERE id = $1", {id});
  if (rows.empty()) return std::nullopt;
  return mod_of(rows[0]);
}

// The addition happens inside the database, so simultaneous downloads are not lost as they could
// be with a read and a later write. An unknown id changes nothing and raises no error.
void SqlStorage::count_download(std::int64_t id) {
  db_->query("UPDATE mods SET downloads = downloads + 1 WHERE id = $1", {id});
}

// RETURNING gives a row only when one was inserted, so a non-empty result means the first time.
// The counter in mods is not touched; that is left to count_download.
bool SqlStorage::mark_download(std::int64_t mod_id, const std::string& address, std::int64_t day) {
  // The key decides: of two requests at once, only one inserts the row.
  return !db_->query(
                 "INSERT INTO download_marks (mod_id, address, day) VALUES ($1, $2, $3) "
                 "ON CONFLICT DO NOTHING RETURNING mod_id",
                 {mod_id, address, day})
              .empty();
}

std::int64_t SqlStorage::count_mods(const std::string& kind) {
  return single_number(
      db_->query("SELECT COUNT(*) FROM mods WHERE ($1 = '' OR kind = $1)", {kind}));
}

std::int64_t SqlStorage::count_mods_by(std::int64_t uploader_id) {
  return single_number(
      db_->query("SELECT COUNT(*) FROM mods WHERE uploader_id = $1", {uploader_id}));
}

// The time limit sits inside the sums and not in the WHERE, because the last sum needs all of the
// user's mods. With since = 100, a 10-byte mod from 90 and a 5-byte one from 120 give 1 upload, 5
// recent bytes and 15 in all.
UploadUsage SqlStorage::upload_usage(std::int64_t uploader_id, std::int64_t since) {
  const SqlRows rows = db_->query(
      "SELECT COALESCE(SUM(CASE WHEN created_at > $2 THEN 1 ELSE 0 END), 0), "
      "COALESCE(SUM(CASE WHEN created_at > $2 THEN file_size ELSE 0 END), 0), "
      "COALESCE(SUM(file_size), 0) FROM mods WHERE uploader_id = $1",
      {uploader_id, since});
  if (rows.empty()) return {};
  return {as_int(rows[0][0]), as_int(rows[0][1]), as_int(rows[0][2])};
}

FeedbackRecord SqlStorage::add_feedback(const FeedbackRecord& feedback) {
  const SqlRows rows = db_->query(
      "INSERT INTO feedbacks (mod_id, user_id, username, content, created_at) "
      "VALUES ($1, $2, $3, $4, $5) RETURNING id, mod_id, user_id, username, content, created_at",
      {feedback.mod_id, feedback.user_id, feedback.username, feedback.content,
       feedback.created_at});
  return feedback_of(rows.at(0));
}

// Descending ids put the latest entries first, so the limit cuts off the oldest.
std::vector<FeedbackRecord> SqlStorage::list_feedbacks(std::int64_t mod_id, std::int64_t limit) {
  std::vector<FeedbackRecord> out;
  for (const SqlRow& r :
       db_->query("SELECT id, mod_id, user_id, username, content, created_at FROM feedbacks "
                  "WHERE mod_id = $1 ORDER BY id DESC LIMIT $2",
                  {mod_id, limit}))
    out.push_back(feedback_of(r));
  return out;
}

std::int64_t SqlStorage::count_feedbacks(std::int64_t mod_id) {
  return single_number(db_->query("SELECT COUNT(*) FROM feedbacks WHERE mod_id = $1", {mod_id}));
}

// Inserts or overwrites in one statement; `excluded` is the row that was about to be inserted. The
// last call wins even if its updated_at is older, as the times are not compared.
void SqlStorage::put_profile(std::int64_t user_id, const ProfileRecord& profile) {
  db_->query(
      "INSERT INTO profiles (user_id, preferences_xml, mods_json, updated_at) "
      "VALUES ($1, $2, $3, $4) ON CONFLICT (user_id) DO UPDATE SET "
      "preferences_xml = excluded.preferences_xml, mods_json = excluded.mods_json, "
      "updated_at = excluded.updated_at",
      {user_id, profile.preferences_xml, profile.mods_json, profile.updated_at});
}

std::optional<ProfileRecord> SqlStorage::get_profile(std::int64_t user_id) {
  const SqlRows rows = db_->query(
      "SELECT preferences_xml, mods_json, updated_at FROM profiles WHERE user_id = $1", {user_id});
  if (rows.empty()) return std::nullopt;
  return ProfileRecord{as_string(rows[0][0]), as_string(rows[0][1]), as_int(rows[0][2])};
}

// Reports only the first problem found: the indexes are checked before the locale. It asks the
// database anew on each call.
std::string SqlStorage::search_index_problem() {
  if (db_->dialect() != Dialect::POSTGRESQL) return "";
  const std::int64_t indexes = single_number(db_->query(
      "SELECT COUNT(*) FROM pg_indexes WHERE schemaname = current_schema() AND tablename = 'mods' "
      "AND indexname IN ('mods_title_trgm', 'mods_description_trgm', 'mods_uploader_trgm')"));
  // Index names are unique within a schema, so the count is 3 only when all three exist. An index
  // added to the name list must raise this number as well.
  if (indexes < 3)
    return "the pg_trgm indexes are missing (the extension could not be created): keyword "
           "searches read the whole catalogue";
  const SqlRows ctype =
      db_->query("SELECT datctype FROM pg_database WHERE datname = current_database()");
  const std::string locale = ctype.empty() ? "" : as_string(ctype[0][0]);
  // Only these two exact names are caught; a locale such as C.UTF-8 passes.
  if (locale == "C" || locale == "POSIX")
    return "the database's LC_CTYPE is " + locale +
           ": pg_trgm skips characters beyond ASCII, so Chinese keywords read the whole catalogue";
  return "";
}

}  // namespace hvk::service
