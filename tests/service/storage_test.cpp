// The storage and account logic in this process, over a real database, with a clock the test
// moves: expiry and windows without waiting.
#include <atomic>

#include "service/domain/accounts.hpp"
#include "service/domain/refusal.hpp"
#include "service/store/blob_store.hpp"
#include "service/store/postgres_database.hpp"
#include "service/store/schema.hpp"
#include "service/store/sql_storage.hpp"
#include "service/store/sqlite_database.hpp"
#include "tests/service/service_fixture.hpp"

namespace hvk::test {
namespace {

using namespace hvk::service;

class StorageTest : public testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    if (GetParam() == Backend::SQLITE) {
      db_ = std::make_shared<SqliteDatabase>(dir_ / "s.db");
    } else {
      PostgresServer* pg = shared_postgres();
      if (!pg) GTEST_SKIP() << "PostgreSQL is not installed (Debian package postgresql)";
      db_ = std::make_shared<PostgresDatabase>(pg->fresh_database(), 2);
    }
    storage_ = std::make_unique<SqlStorage>(db_);
  }

  Clock clock() {
    return [this] { return now_.load(); };
  }

  TempDir dir_;
  std::shared_ptr<Database> db_;
  std::unique_ptr<SqlStorage> storage_;
  std::atomic<std::int64_t> now_{1'700'000'000};
};

TEST_P(StorageTest, MigrationsRunOnceAndAreRecorded) {
  const int last = schema_migrations().back().version;
  EXPECT_EQ(storage_->schema_version(), last);
  // A second opening of the same database finds the schema in place.
  SqlStorage again(db_);
  EXPECT_EQ(again.schema_version(), last);
  EXPECT_EQ(as_int(db_->query("SELECT COUNT(*) FROM schema_version")[0][0]),
            static_cast<std::int64_t>(schema_migrations().size()));
}

TEST_P(StorageTest, SessionsEndAtTheirExpiry) {
  Captchas captchas(*storage_, clock(), 300);
  SignInLimiter limiter(*storage_, clock(), {});
  Accounts accounts(*storage_, captchas, limiter, clock(), 3600);
  const auto solved = [&] {
    const json c = captchas.issue();
    int a = 0, b = 0;
    char op = 0;
    std::sscanf(c["question"].get<std::string>().c_str(), "%d %c %d", &a, &op, &b);
    return std::pair<std::string, std::string>(c["captcha_id"],
                                               std::to_string(op == '+' ? a + b : a - b));
  };
  const auto [id, answer] = solved();
  const json r = accounts.register_user({{"username", "alice"},
                                         {"password", "long enough"},
                                         {"captcha_id", id},
                                         {"captcha_answer", answer}});
  const std::string header = "Bearer " + r["token"].get<std::string>();
  now_ += 3599;
  EXPECT_EQ(accounts.authenticate(header).username, "alice");
  now_ += 1;
  try {
    accounts.authenticate(header);
    ADD_FAILURE() << "an expired token was accepted";
  } catch (const Refusal& e) {
    EXPECT_EQ(e.kind(), RefusalKind::NOT_SIGNED_IN);
  }
  // Housekeeping removes it for good.
  storage_->purge(now_, now_);
  EXPECT_EQ(as_int(db_->query("SELECT COUNT(*) FROM sessions")[0][0]), 0);
}

TEST_P(StorageTest, ChallengesExpireAndAreUsedOnce) {
  storage_->put_captcha("a", "7", 1000);
  storage_->put_captcha("b", "8", 1000);
  EXPECT_EQ(storage_->take_captcha("a", 999), "7");
  EXPECT_EQ(storage_->take_captcha("a", 999), std::nullopt);
  EXPECT_EQ(storage_->take_captcha("b", 1000), std::nullopt);
  EXPECT_EQ(storage_->take_captcha("b", 1), std::nullopt);  // gone with the late try
}

TEST_P(StorageTest, FailuresCountOnlyWithinTheWindow) {
  SignInLimiter limiter(*storage_, clock(), {60, 2, 100});
  limiter.failed("alice", "10.0.0.1");
  limiter.failed("Alice", "10.0.0.2");
  EXPECT_THROW(limiter.check("alice", "10.0.0.3"), Refusal);
  EXPECT_NO_THROW(limiter.check("bob", "10.0.0.1"));
  now_ += 61;
  EXPECT_NO_THROW(limiter.check("alice", "10.0.0.3"));
}

TEST_P(StorageTest, UserNamesAreUniqueInAnyCase) {
  ASSERT_TRUE(storage_->create_user({0, "Alice", "h", "", "", 1}));
  EXPECT_FALSE(storage_->create_user({0, "alice", "h", "", "", 1}));
  EXPECT_EQ(storage_->find_user("ALICE")->username, "Alice");
  EXPECT_EQ(storage_->count_users(), 1);
}

// Reads a stored file back in pieces of `piece` bytes.
std::string read_in_pieces(BlobReader& file, std::size_t piece) {
  std::string out;
  for (std::uint64_t at = 0; at < file.size(); at += piece)
    out += file.read(at, piece);
  return out;
}

TEST_P(StorageTest, ModFilesKeepEveryByteAndAreReadInPieces) {
  // All 256 byte values, over a length no piece size divides.
  std::string bytes;
  for (int i = 0; i < 256 * 4 + 5; ++i)
    bytes.push_back(static_cast<char>(i));
  const std::string digest(64, 'a');
  SqlBlobStore in_database(db_);
  FileBlobStore in_folder(dir_ / "mods");
  for (BlobStore* store : std::initializer_list<BlobStore*>{&in_database, &in_folder}) {
    store->put(digest, bytes);
    store->put(digest, "ignored: the same digest is kept once");
    const auto file = store->open(digest);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->size(), bytes.size());
    for (const std::size_t piece : {1u, 7u, 256u, 5000u})
      EXPECT_EQ(read_in_pieces(*file, piece), bytes) << piece;
    EXPECT_EQ(file->read(1020, 100), bytes.substr(1020));  // cut at the end
    EXPECT_EQ(file->read(bytes.size(), 10), "");
    EXPECT_EQ(store->open(std::string(64, 'b')), nullptr);
  }
}

TEST_P(StorageTest, DownloadsAreMarkedOncePerModAddressAndDay) {
  const UserRecord alice = *storage_->create_user({0, "alice", "h", "", "", 1});
  const auto mod = [&](const std::string& title) {
    return storage_
        ->add_mod(
            {0, title, "mod", "", "", alice.id, "alice", "a.rwmod", std::string(64, 'a'), 10, 0, 1})
        .id;
  };
  const std::int64_t first = mod("first");
  const std::int64_t second = mod("second");
  const std::int64_t today = now_ / SECONDS_PER_DAY;
  EXPECT_TRUE(storage_->mark_download(first, "10.0.0.1", today));
  EXPECT_FALSE(storage_->mark_download(first, "10.0.0.1", today));
  EXPECT_TRUE(storage_->mark_download(first, "10.0.0.2", today));
  EXPECT_TRUE(storage_->mark_download(second, "10.0.0.1", today));
  EXPECT_TRUE(storage_->mark_download(first, "10.0.0.1", today + 1));
  EXPECT_TRUE(storage_->mark_download(first, "10.0.0.1", today - 1));
  // Housekeeping drops the days gone by, and only those.
  storage_->purge(now_, now_);
  EXPECT_EQ(as_int(db_->query("SELECT COUNT(*) FROM download_marks WHERE day < $1", {today})[0][0]),
            0);
  EXPECT_EQ(as_int(db_->query("SELECT COUNT(*) FROM download_marks")[0][0]), 4);
  EXPECT_FALSE(storage_->mark_download(first, "10.0.0.1", today));
}

HVK_SERVICE_SUITE(StorageTest);

TEST(ContainsPattern, EscapesLikeWildcards) {
  EXPECT_EQ(contains_pattern("Ab"), "%ab%");
  EXPECT_EQ(contains_pattern("50%_a\\b"), "%50\\%\\_a\\\\b%");
}

}  // namespace
}  // namespace hvk::test
