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

TEST_P(StorageTest, ModFilesKeepEveryByte) {
  // The file store of the PostgreSQL set-up keeps bytes in the database: all 256 values survive.
  std::string bytes;
  for (int i = 0; i < 256 * 4; ++i)
    bytes.push_back(static_cast<char>(i));
  SqlBlobStore blobs(db_);
  blobs.put("ab", bytes);
  blobs.put("ab", "ignored: the same digest is kept once");
  EXPECT_EQ(blobs.get("ab"), bytes);
  EXPECT_EQ(blobs.get("cd"), std::nullopt);
}

HVK_SERVICE_SUITE(StorageTest);

TEST(ContainsPattern, EscapesLikeWildcards) {
  EXPECT_EQ(contains_pattern("Ab"), "%ab%");
  EXPECT_EQ(contains_pattern("50%_a\\b"), "%50\\%\\_a\\\\b%");
}

}  // namespace
}  // namespace hvk::test
