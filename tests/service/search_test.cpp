// Keyword search over real databases. The indexed search answers exactly what the plain LIKE scan
// of the catalog answers (same rows, same order, same total), the SQLite index follows every
// change of the catalog, both databases' indexes really serve the search, and SQLite runs
// statements side by side instead of one at a time.
#include <sqlite3.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "service/store/postgres_database.hpp"
#include "service/store/schema.hpp"
#include "service/store/sql_storage.hpp"
#include "service/store/sqlite_database.hpp"
#include "tests/service/service_fixture.hpp"

namespace hvk::test {
namespace {

using namespace hvk::service;

struct Entry {
  std::string title;
  std::string description;
  std::string uploader;
  std::string kind = "mod";
};

// Titles, descriptions and uploaders that give every query below something to find or to miss:
// Chinese of one to four characters, mixed case, non-ASCII letters whose case SQLite's LIKE keeps
// but the trigram index folds, LIKE wildcards, quotes and FTS5 operators.
const std::vector<Entry>& catalog() {
  static const std::vector<Entry> entries = {
      {"坦克大战", "经典坦克对战地图", "老王", "map"},
      {"沙漠风暴 Desert Storm", "大型沙漠地图，支持 8 人", "sandfox", "map"},
      {"坦克", "", "小明"},
      {"Tank Pack", "Heavy TANKS and light tanks", "Alice"},
      {"tAnK mIxEd", "", "bob"},
      {"100% Fun", "50% off_sale", "carol"},
      {"under_score_mod", "a_b", "dave"},
      {"back\\slash mod", "path C:\\games\\rw", "eve"},
      {"O'Brien's \"quoted\" units", "she said \"hi\"", "frank"},
      {"AND OR NOT", "NEAR(tank air, 2)", "grace"},
      {"star* power", "prefix* and ^caret", "heidi", "map"},
      {"column: title", "(brackets) {braces} + - :", "ivan"},
      {"Äpfel und Öl", "äpfel klein", "judy"},
      {"\u212Aelvin tank", "the sign folds to k in the index only", "kyle"},
      {"İstanbul map", "", "leo", "map"},
      {"Ｆｕｌｌ ＴＡＮＫ", "fullwidth letters", "mallory"},
      {"空军 AIR force", "空中支援", "坦克兵"},
      {"aaa aaaa", "", "nancy"},
      {"Uploaded elsewhere", "", "tankman"},
      {"ab", "xy", "zz"},
  };
  return entries;
}

struct Query {
  std::string keyword;
  // Finds something on both databases, so that the comparison is not of two empty answers.
  // (Beyond ASCII, case is the databases' own: SQLite keeps it, PostgreSQL's lower() folds it.)
  bool finds;
};

const std::vector<Query>& queries() {
  static const std::vector<Query> table = {
      {"坦", true},
      {"坦克", true},
      {"坦克大", true},
      {"坦克大战", true},
      {"沙漠风暴", true},
      {"风暴 D", true},
      {"地图", true},
      {"t", true},
      {"ta", true},
      {"tan", true},
      {"TANK", true},
      {"tAnK", true},
      {"Tank Pack", true},
      {"ab", true},
      {"%", true},
      {"%%", false},
      {"50%", true},
      {"0% f", true},
      {"_", true},
      {"a_b", true},
      {"__", false},
      {"\\", true},
      {"\\slash", true},
      {"C:\\games", true},
      {"'", true},
      {"O'Brien", true},
      {"\"", true},
      {"\"quoted\"", true},
      {"\"hi\"", true},
      {"\"\"", false},
      {"AND", true},
      {"AND OR", true},
      {"OR NOT", true},
      {"NEAR", true},
      {"NEAR(tank", true},
      {"*", true},
      {"star*", true},
      {"^caret", true},
      {"column:", true},
      {"title:", false},
      {"(brackets)", true},
      {"{braces} +", true},
      {"- :", true},
      {"äpfel", true},
      {"ÄPFEL", false},
      {"Öl u", false},
      {"kelvin", false},
      {"\u212Aelvin", false},
      {"İstanbul", false},
      {"istanbul", false},
      {"ｔａｎｋ", false},
      {"ＴＡＮＫ", false},
      {"tank air", true},
      {"aaa", true},
      {"aaaa", true},
      {"空军", true},
      {"坦克兵", true},
      {"tankman", true},
      {std::string("ta\0nk", 5), false},
      {"x'; DROP TABLE mods; --", false},
      {"no such thing", false},
  };
  return table;
}

// The pattern of the scan the service ran before it had an index: ASCII letters lower-cased,
// % _ \ escaped.
std::string scan_pattern(const std::string& keyword) {
  std::string pattern = "%";
  for (const char c : keyword) {
    if (c == '%' || c == '_' || c == '\\') pattern += '\\';
    pattern += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return pattern + "%";
}

class SearchTest : public testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    db_ = fresh_database(GetParam(), dir_.path(), &url_);
    if (!db_) GTEST_SKIP() << "PostgreSQL is not installed (Debian package postgresql)";
  }

  void open_storage() {
    storage_ = std::make_unique<SqlStorage>(db_);
    owner_ = storage_->create_user({0, "owner", "h", "", "", 1})->id;
  }

  std::int64_t add(const Entry& e) {
    return storage_
        ->add_mod(
            {0, e.title, e.kind, "v1", e.description, owner_, e.uploader, "f.rwmod", "00", 1, 0, 1})
        .id;
  }

  // What the plain scan finds, newest first: the answer the search must give.
  std::vector<std::int64_t> scan(const std::string& keyword, const std::string& kind = "") {
    SqlParams params{scan_pattern(keyword)};
    std::string sql =
        "SELECT id FROM mods WHERE (lower(title) LIKE $1 ESCAPE '\\' OR lower(description) LIKE $1 "
        "ESCAPE '\\' OR lower(uploader) LIKE $1 ESCAPE '\\')";
    if (!kind.empty()) {
      params.emplace_back(kind);
      sql += " AND kind = $2";
    }
    std::vector<std::int64_t> ids;
    for (const SqlRow& row : db_->query(sql + " ORDER BY id DESC", params))
      ids.push_back(as_int(row[0]));
    return ids;
  }

  std::vector<std::int64_t> search(const std::string& keyword, const std::string& kind = "",
                                   std::int64_t offset = 0, std::int64_t limit = 100) {
    std::vector<std::int64_t> ids;
    for (const ModRecord& mod : storage_->list_mods({keyword, kind, offset, limit}).items)
      ids.push_back(mod.id);
    return ids;
  }

  TempDir dir_;
  std::string url_;
  std::shared_ptr<Database> db_;
  std::unique_ptr<SqlStorage> storage_;
  std::int64_t owner_ = 0;
};

TEST_P(SearchTest, AnswersExactlyWhatTheScanAnswers) {
  open_storage();
  // Enough "tank" rows for several pages, of both kinds.
  for (int i = 0; i < 45; ++i)
    add({"Tank filler " + std::to_string(i), "", "filler", i % 3 == 0 ? "map" : "mod"});
  for (const Entry& e : catalog())
    add(e);
  for (int i = 0; i < 5; ++i)
    add({"later tank " + std::to_string(i), "", "filler"});

  for (const Query& q : queries()) {
    SCOPED_TRACE("keyword \"" + q.keyword + "\"");
    if (q.finds) {
      EXPECT_FALSE(scan(q.keyword).empty());
    }
    for (const std::string kind : {"", "mod", "map"}) {
      SCOPED_TRACE("kind \"" + kind + "\"");
      const std::vector<std::int64_t> expected = scan(q.keyword, kind);
      const ModPage first = storage_->list_mods({q.keyword, kind, 0, 20});
      EXPECT_EQ(first.total, static_cast<std::int64_t>(expected.size()));
      std::vector<std::int64_t> ids;
      for (const ModRecord& mod : first.items)
        ids.push_back(mod.id);
      EXPECT_EQ(ids, std::vector<std::int64_t>(
                         expected.begin(),
                         expected.begin() + std::min<std::size_t>(20, expected.size())));
      // Later pages, and a page that starts in the middle of the first.
      for (const auto& [offset, limit] : {std::pair{20, 20}, std::pair{40, 20}, std::pair{3, 5}}) {
        const auto from = std::min<std::size_t>(offset, expected.size());
        const auto to = std::min<std::size_t>(offset + limit, expected.size());
        EXPECT_EQ(search(q.keyword, kind, offset, limit),
                  std::vector<std::int64_t>(expected.begin() + from, expected.begin() + to))
            << "offset " << offset;
      }
    }
  }
}

TEST_P(SearchTest, FollowsEveryChangeOfTheCatalog) {
  // A catalog from before the index: the step that adds it takes in the rows already there.
  db_->migrate({schema_migrations().front()});
  db_->query("INSERT INTO users (username, password_hash, created_at) VALUES ('old', 'h', 1)");
  db_->query(
      "INSERT INTO mods (title, kind, uploader_id, uploader, file_name, sha256, file_size, "
      "created_at) SELECT 'Legacy desert', 'map', id, 'old', 'f.rwmod', '00', 1, 1 FROM users");
  open_storage();
  const auto consistent = [this] {
    // On SQLite, the index must hold exactly what the rows hold (checked by FTS5 itself).
    if (GetParam() == Backend::SQLITE)
      db_->query("INSERT INTO mods_search (mods_search, rank) VALUES ('integrity-check', 1)");
  };
  const std::int64_t legacy = as_int(db_->query("SELECT id FROM mods")[0][0]);
  EXPECT_EQ(search("legacy"), std::vector{legacy});
  consistent();

  const std::int64_t added = add({"Fresh jungle", "vines", "newcomer"});
  EXPECT_EQ(search("jungle"), std::vector{added});
  EXPECT_EQ(search("newcomer"), std::vector{added});

  db_->query("UPDATE mods SET title = 'Renamed swamp', description = 'mud' WHERE id = $1", {added});
  EXPECT_EQ(search("swamp"), std::vector{added});
  EXPECT_EQ(search("mud"), std::vector{added});
  EXPECT_TRUE(search("jungle").empty());
  EXPECT_TRUE(search("vines").empty());
  consistent();

  // Counting downloads leaves what is searched as it was.
  storage_->count_download(added);
  EXPECT_EQ(search("swamp"), std::vector{added});
  consistent();

  db_->query("DELETE FROM mods WHERE id = $1", {legacy});
  EXPECT_TRUE(search("legacy").empty());
  EXPECT_TRUE(search("desert").empty());
  consistent();
}

HVK_SERVICE_SUITE(SearchTest);

// The SQLite search reads its candidates from the index: a row the index does not hold is not
// found by a keyword the index serves (three characters or more), while shorter keywords still
// scan the table and find it.
TEST(SqliteSearch, KeywordsOfThreeOrMoreCharactersComeFromTheIndex) {
  TempDir dir;
  auto db = std::make_shared<SqliteDatabase>(dir / "s.db");
  SqlStorage storage(db);
  const auto owner = storage.create_user({0, "owner", "h", "", "", 1});
  const ModRecord hidden =
      storage.add_mod({0, "坦克大战", "mod", "", "", owner->id, "owner", "f.rwmod", "00", 1, 0, 1});
  db->query(
      "INSERT INTO mods_search (mods_search, rowid, title, description, uploader) "
      "VALUES ('delete', $1, $2, $3, $4)",
      {hidden.id, hidden.title, hidden.description, hidden.uploader});
  EXPECT_EQ(storage.list_mods({"坦克大", "", 0, 20}).total, 0);
  EXPECT_EQ(storage.list_mods({"坦克", "", 0, 20}).total, 1);
}

// PostgreSQL answers the search's LIKE condition from the trigram indexes, once the planner is
// told not to read the table from end to end (on a handful of rows it otherwise would).
TEST(PostgresSearch, TrigramIndexesServeTheKeywordCondition) {
  PostgresServer* pg = shared_postgres();
  if (!pg) GTEST_SKIP() << "PostgreSQL is not installed (Debian package postgresql)";
  const std::string url = pg->fresh_database();
  SqlStorage storage(std::make_shared<PostgresDatabase>(url, 1));
  EXPECT_EQ(storage.search_index_problem(), "");
  PostgresDatabase probe(url, 1);
  probe.query("SET enable_seqscan = off");
  std::string plan;
  for (const SqlRow& row :
       probe.query("EXPLAIN SELECT COUNT(*) FROM mods WHERE (lower(title) LIKE $1 ESCAPE '\\' OR "
                   "lower(description) LIKE $1 ESCAPE '\\' OR lower(uploader) LIKE $1 ESCAPE '\\')",
                   {std::string("%坦克大战%")}))
    plan += as_string(row[0]) + "\n";
  for (const char* index : {"mods_title_trgm", "mods_description_trgm", "mods_uploader_trgm"})
    EXPECT_THAT(plan, testing::HasSubstr(index));
}

// A database owner without the right to add extensions still gets a working service: the step
// completes without the indexes, the search scans, and the service can say why.
TEST(PostgresSearch, WithoutPgTrgmTheSearchStillWorks) {
  PostgresServer* pg = shared_postgres();
  if (!pg) GTEST_SKIP() << "PostgreSQL is not installed (Debian package postgresql)";
  const std::string url = pg->fresh_database();
  PostgresDatabase admin(url, 1);
  admin.query(
      "DO $$ BEGIN CREATE ROLE halvik_plain LOGIN; "
      "EXCEPTION WHEN duplicate_object THEN NULL; END $$");
  admin.query("GRANT USAGE, CREATE ON SCHEMA public TO halvik_plain");
  const std::string suffix = "&user=halvik";
  ASSERT_TRUE(url.ends_with(suffix));
  auto db = std::make_shared<PostgresDatabase>(url + "_plain", 1);

  SqlStorage storage(db);
  EXPECT_EQ(storage.schema_version(), schema_migrations().back().version);
  EXPECT_THAT(storage.search_index_problem(), testing::HasSubstr("pg_trgm"));
  const auto owner = storage.create_user({0, "owner", "h", "", "", 1});
  storage.add_mod({0, "坦克大战", "mod", "", "", owner->id, "owner", "f.rwmod", "00", 1, 0, 1});
  EXPECT_EQ(storage.list_mods({"坦克大", "", 0, 20}).total, 1);
  EXPECT_EQ(storage.list_mods({"TANK", "", 0, 20}).total, 0);
}

// A statement held open inside SQLite, through a function every connection this process opens
// knows: the test sees it start and decides when it ends.
class HeldStatement {
 public:
  HeldStatement() {
    current_ = this;
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(&install));
  }
  ~HeldStatement() {
    release();
    sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&install));
    current_ = nullptr;
  }
  HeldStatement(const HeldStatement&) = delete;
  HeldStatement& operator=(const HeldStatement&) = delete;

  static constexpr const char* SQL = "SELECT held_statement()";

  void wait_until_entered() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return entered_; });
  }
  void release() {
    const std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  static int install(sqlite3* db, char**, const sqlite3_api_routines*) {
    return sqlite3_create_function_v2(db, "held_statement", 0, SQLITE_UTF8, nullptr, &hold, nullptr,
                                      nullptr, nullptr);
  }
  static void hold(sqlite3_context* context, int, sqlite3_value**) {
    HeldStatement& self = *current_;
    std::unique_lock lock(self.mutex_);
    self.entered_ = true;
    self.changed_.notify_all();
    self.changed_.wait(lock, [&self] { return self.released_; });
    sqlite3_result_int(context, 1);
  }

  static inline HeldStatement* current_ = nullptr;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool entered_ = false;
  bool released_ = false;
};

TEST(SqliteConnections, StatementsRunWhileAnotherIsStillRunning) {
  TempDir dir;
  HeldStatement held;
  auto db = std::make_shared<SqliteDatabase>(dir / "s.db");
  SqlStorage storage(db);
  std::thread holder([&db] { db->query(HeldStatement::SQL); });
  held.wait_until_entered();

  // With one connection behind one lock these would wait for the held statement to end.
  auto others = std::async(std::launch::async, [&storage] {
    const auto owner = storage.create_user({0, "owner", "h", "", "", 1});
    storage.add_mod({0, "Desert", "map", "", "", owner->id, "owner", "f.rwmod", "00", 1, 0, 1});
    return storage.list_mods({"desert", "", 0, 20}).total + storage.count_users();
  });
  // Not a speed limit: only the bound after which they are taken to wait for the held one.
  const bool finished = others.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  held.release();
  holder.join();
  EXPECT_TRUE(finished) << "statements waited for one still running";
  EXPECT_EQ(others.get(), 2);
}

TEST(SqliteConnections, TwoOpeningsAtOnceMigrateOnce) {
  TempDir dir;
  const auto open = [&dir] {
    return SqlStorage(std::make_shared<SqliteDatabase>(dir / "s.db")).schema_version();
  };
  auto first = std::async(std::launch::async, open);
  auto second = std::async(std::launch::async, open);
  EXPECT_EQ(first.get(), schema_migrations().back().version);
  EXPECT_EQ(second.get(), schema_migrations().back().version);
  SqliteDatabase db(dir / "s.db");
  EXPECT_EQ(as_int(db.query("SELECT COUNT(*) FROM schema_version")[0][0]),
            static_cast<std::int64_t>(schema_migrations().size()));
}

}  // namespace
}  // namespace hvk::test
