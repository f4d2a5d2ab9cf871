// The storage and account logic in this process, over a real database, with a clock the test
// moves: expiry and windows without waiting.
#include <atomic>
#include <functional>

#include "service/domain/accounts.hpp"
#include "service/domain/mods.hpp"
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

// Each test gets its own database for the backend under test. storage_ works over db_, and tests
// also query db_ directly to count rows that the storage interface does not show.
class StorageTest : public testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    db_ = fresh_database(GetParam(), dir_.path());
    // GTEST_SKIP returns from SetUp here, so storage_ stays null; GoogleTest then leaves the test
    // body out.
    if (!db_) GTEST_SKIP() << "PostgreSQL is not installed (Debian package postgresql)";
    storage_ = std::make_unique<SqlStorage>(db_);
  }

  // The returned function reads now_ at each call, so moving now_ shifts time for objects already
  // built. It holds `this`, so nothing that keeps it may outlive the fixture.
  Clock clock() {
    return [this] { return now_.load(); };
  }

  // Members are destroyed in reverse order: the storage and this handle on the database go before
  // the directory does, so dir_ must stay first.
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
  // One row per migration: had the second opening run or recorded any of them again, the count
  // would be higher.
  EXPECT_EQ(as_int(db_->query("SELECT COUNT(*) FROM schema_version")[0][0]),
            static_cast<std::int64_t>(schema_migrations().size()));
}

TEST_P(StorageTest, SessionsEndAtTheirExpiry) {
  Captchas captchas(*storage_, clock(), 300);
  SignInLimiter limiter(*storage_, clock(), {});
  RegistrationGate gate(*storage_, clock(), {});
  Accounts accounts(*storage_, captchas, limiter, gate, clock(), 3600);
  // Solves a fresh challenge from its text, as "7 - 3" gives "4". Any operator but '+' is taken as
  // a minus. Registration needs both the id and the answer.
  const auto solved = [&] {
    const json c = captchas.issue("10.0.0.1");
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
                                         {"captcha_answer", answer}},
                                        "10.0.0.1");
  const std::string header = "Bearer " + r["token"].get<std::string>();
  // The session lasts 3600 s: it still holds at 3599 and is refused at exactly 3600, so the expiry
  // second itself is already too late.
  now_ += 3599;
  EXPECT_EQ(accounts.authenticate(header).username, "alice");
  now_ += 1;
  // Caught by hand rather than with EXPECT_THROW because the kind of the refusal matters too. If
  // authenticate returns, ADD_FAILURE records that.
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
  storage_->put_captcha("a", "7", 1000, "10.0.0.1");
  storage_->put_captcha("b", "8", 1000, "10.0.0.2");
  EXPECT_EQ(storage_->take_captcha("a", 999), "7");
  EXPECT_EQ(storage_->take_captcha("a", 999), std::nullopt);
  // A time equal to the expiry counts as expired, as it does for sessions.
  EXPECT_EQ(storage_->take_captcha("b", 1000), std::nullopt);
  // Time 1 is well before the expiry of 1000, so only the removal of the row can explain the empty
  // result.
  EXPECT_EQ(storage_->take_captcha("b", 1), std::nullopt);  // gone with the late try
}

TEST_P(StorageTest, SignInAttemptsCountOnlyWithinTheWindow) {
  // The window is 60 s, with two attempts to a name. "alice" and "Alice" share one count even from
  // different addresses, so the third attempt throws, while "bob" still gets through from an
  // address already used.
  SignInLimiter limiter(*storage_, clock(), {60, 2, 100});
  limiter.begin("alice", "10.0.0.1");
  limiter.begin("Alice", "10.0.0.2");
  EXPECT_THROW(limiter.begin("alice", "10.0.0.3"), Refusal);
  EXPECT_NO_THROW(limiter.begin("bob", "10.0.0.1"));
  now_ += 61;
  // A good sign-in wipes the name's failures: two more may fail after it.
  limiter.succeeded(limiter.begin("alice", "10.0.0.3"));
  // If the successful attempt above still counted, the second of these two would be the third in
  // the window and would throw.
  limiter.begin("alice", "10.0.0.3");
  limiter.begin("alice", "10.0.0.3");
  EXPECT_THROW(limiter.begin("ALICE", "10.0.0.3"), Refusal);
}

TEST_P(StorageTest, UserNamesAreUniqueInAnyCase) {
  ASSERT_TRUE(storage_->create_user({0, "Alice", "h", "", "", 1}));
  EXPECT_FALSE(storage_->create_user({0, "alice", "h", "", "", 1}));
  // The lookup ignores ASCII case, but the record keeps the spelling it was created with.
  EXPECT_EQ(storage_->find_user("ALICE")->username, "Alice");
  EXPECT_EQ(storage_->count_users(), 1);
  // Only ASCII is folded: look-alikes from other scripts never reach the account (the service
  // refuses them as names before they get here).
  for (const char* lookalike : {"\u212Alice", "al\u0130ce", "ALİCE"})
    EXPECT_EQ(storage_->find_user(lookalike), std::nullopt) << lookalike;
  EXPECT_EQ(storage_->create_user({0, "\u212Alice", "h", "", "", 1})->username, "\u212Alice");
  EXPECT_EQ(storage_->find_user("alice")->username, "Alice");
}

TEST_P(StorageTest, TheLimitsMigrationFoldsTheNamesOfExistingUsers) {
  // A database as the first release left it, with users in it.
  const auto old =
      GetParam() == Backend::SQLITE
          ? std::shared_ptr<Database>(std::make_shared<SqliteDatabase>(dir_ / "old.db"))
          : std::shared_ptr<Database>(
                std::make_shared<PostgresDatabase>(shared_postgres()->fresh_database(), 1));
  // Only the first migration runs here; the rest are left for SqlStorage to apply when it opens
  // the database below.
  ASSERT_EQ(old->migrate({schema_migrations().at(0)}), 1);
  // These inserts go round the storage class and give no name_key, so the keys checked below must
  // come from the upgrade.
  for (const char* name : {"Alice_1", "玩家Bob", "K\u00C4se"})
    old->query("INSERT INTO users (username, password_hash, created_at) VALUES ($1, 'h', 1)",
               {std::string(name)});
  SqlStorage upgraded(old);
  // A lower bound rather than an exact version, so that adding migrations does not break this
  // test.
  EXPECT_GE(upgraded.schema_version(), 2);
  EXPECT_EQ(upgraded.find_user("alice_1")->username, "Alice_1");
  EXPECT_EQ(upgraded.find_user("玩家bob")->username, "玩家Bob");
  // Uniqueness covers the upgraded rows too: "ALICE_1" folds to the key that "Alice_1" was given.
  EXPECT_FALSE(upgraded.create_user({0, "ALICE_1", "h", "", "", 1}));
  // Only ASCII is folded, whatever the database's own lower() would do.
  EXPECT_EQ(as_string(old->query("SELECT name_key FROM users WHERE username = $1",
                                 {std::string("K\u00C4se")})
                          .at(0)
                          .at(0)),
            "k\u00C4se");
}

// Reads a stored file back in pieces of `piece` bytes.
std::string read_in_pieces(BlobReader& file, std::size_t piece) {
  // The offset moves by `piece`, not by the bytes returned, so a short read before the end shows
  // up as missing bytes. The last read may ask past the end: 1029 bytes in pieces of 256 end with
  // a read at 1024 that yields 5. A `piece` of 0 would never finish.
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
  // A made-up key, not the hash of the bytes: the test relies on the stores taking the digest as
  // given.
  const std::string digest(64, 'a');
  SqlBlobStore in_database(db_);
  FileBlobStore in_folder(dir_ / "mods");
  // Both stores must behave alike behind the BlobStore interface, so they go through the same
  // checks.
  for (BlobStore* store : std::initializer_list<BlobStore*>{&in_database, &in_folder}) {
    store->put(digest, bytes);
    store->put(digest, "ignored: the same digest is kept once");
    const auto file = store->open(digest);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->size(), bytes.size());
    for (const std::size_t piece : {1u, 7u, 256u, 5000u})
      EXPECT_EQ(read_in_pieces(*file, piece), bytes) << piece;
    // Of the 100 bytes asked for only the 9 from 1020 to 1028 exist. A read starting right at the
    // end gives an empty string, not an error.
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
  // Integer division turns seconds into a day number, so a mark belongs to a calendar day in UTC
  // and not to a sliding 24 hours.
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
  // Five marks were accepted above; only yesterday's is dropped, which leaves today's three and
  // tomorrow's one.
  EXPECT_EQ(as_int(db_->query("SELECT COUNT(*) FROM download_marks")[0][0]), 4);
  // Today's mark outlives the purge, so the same download is still not counted twice.
  EXPECT_FALSE(storage_->mark_download(first, "10.0.0.1", today));
}

// A ".rwmod" of about `size` bytes that does not compress, distinct for each `seed`.
std::string incompressible_mod(const TempDir& dir, std::size_t size, int seed) {
  std::string noise;
  // A different starting state for each seed gives different contents, and unsigned arithmetic
  // wraps by definition, so the bytes are the same on every run.
  std::uint32_t state = 2654435761u * static_cast<std::uint32_t>(seed + 1);
  while (noise.size() < size) {
    state = state * 1664525u + 1013904223u;
    // The top byte is taken because the low bits of such a generator repeat after short periods,
    // which could let the archive compress and fall below the intended size.
    noise.push_back(static_cast<char>(state >> 24));
  }
  const auto path = dir / ("noise" + std::to_string(seed) + ".rwmod");
  make_zip(path, {{"data.bin", noise}});
  return read_file(path);
}

TEST_P(StorageTest, UploadQuotasHoldPerDayAndInAll) {
  FileBlobStore files(dir_ / "mods");
  const std::int64_t size = 10'000;
  std::vector<std::string> archives;
  for (int i = 0; i < 6; ++i)
    archives.push_back(incompressible_mod(dir_, size, i));
  for (const std::string& a : archives)
    ASSERT_NEAR(static_cast<double>(a.size()), size, 400.0);
  ModRules rules;
  rules.max_upload_bytes = 100'000;
  rules.uploads_per_day = 2;
  // 50,000 bytes a day is far more than two archives need, so the limit on the number of uploads
  // is the one that refuses first.
  rules.upload_bytes_per_day = 5 * size;
  // 45,000 bytes in all. With each archive within 400 bytes of 10,000, four take at most 41,600
  // and fit, while five take at least 48,000 and do not.
  rules.upload_bytes_total = 9 * size / 2;
  Mods mods(*storage_, files, clock(), rules);
  const UserRecord alice = *storage_->create_user({0, "alice", "h", "", "", 1});
  const UserRecord bob = *storage_->create_user({0, "bob", "h", "", "", 1});
  // Turns the outcome into text: empty when the work went through, "429 " and the message for
  // TOO_MANY, "other " and the message for the remaining kinds. Any other exception escapes and
  // fails the test.
  const auto refusal = [](const std::function<void()>& work) -> std::string {
    try {
      work();
    } catch (const Refusal& e) {
      return (e.kind() == RefusalKind::TOO_MANY ? "429 " : "other ") + std::string(e.what());
    }
    return "";
  };
  const auto up = [&](const UserRecord& who, int i) {
    return refusal([&] {
      mods.upload(who, {"m" + std::to_string(i), "mod", "", "", "m.rwmod"},
                  archives.at(static_cast<std::size_t>(i)));
    });
  };
  EXPECT_EQ(up(alice, 0), "");
  EXPECT_EQ(up(alice, 1), "");
  // The third of the day, refused by the transport's early question and by the upload itself.
  EXPECT_THAT(refusal([&] { mods.may_upload(alice, size); }),
              testing::StartsWith("429 24 小时内上传次数"));
  EXPECT_THAT(up(alice, 2), testing::StartsWith("429 24 小时内上传次数"));
  EXPECT_EQ(refusal([&] { mods.may_upload(bob, size); }), "");
  // One byte over max_upload_bytes is refused as a different kind from a used-up quota.
  EXPECT_THAT(refusal([&] { mods.may_upload(bob, 100'001); }), testing::StartsWith("other"));
  // A day later two more fit the day, but not the total of 4.5 archives.
  now_ += 24 * 3600 + 1;
  // The archive refused the day before goes through now, under the same title.
  EXPECT_EQ(up(alice, 2), "");
  EXPECT_EQ(up(alice, 3), "");
  now_ += 24 * 3600 + 1;
  // The daily count has room again, so only the total can refuse this fifth archive.
  EXPECT_THAT(up(alice, 4), testing::StartsWith("429 上传总量"));
  EXPECT_EQ(storage_->count_mods_by(alice.id), 4);

  // Bytes a day: the second archive would pass 1.5 archives' worth.
  rules.uploads_per_day = 100;
  // 15,000 bytes a day: the first archive of about 10,000 fits and the second would bring the day
  // to about 20,000. The count limit was raised to 100 so that it cannot be the one to refuse.
  rules.upload_bytes_per_day = 3 * size / 2;
  Mods by_bytes(*storage_, files, clock(), rules);
  EXPECT_EQ(refusal([&] {
              by_bytes.upload(bob, {"b0", "map", "", "", "b.rwmod"}, archives.at(0));
            }),
            "");
  EXPECT_THAT(refusal([&] {
                by_bytes.upload(bob, {"b1", "map", "", "", "b.rwmod"}, archives.at(5));
              }),
              testing::StartsWith("429 24 小时内上传总量"));
  EXPECT_EQ(storage_->count_mods_by(bob.id), 1);
  // Nothing of a refused or finished upload stays counted as in flight.
  EXPECT_EQ(as_int(db_->query("SELECT COUNT(*) FROM limit_events")[0][0]), 0);
}

HVK_SERVICE_SUITE(StorageTest);

TEST(ContainsPattern, EscapesLikeWildcards) {
  EXPECT_EQ(contains_pattern("Ab"), "%ab%");
  // `%`, `_` and the backslash itself each get a backslash in front, so LIKE matches them
  // literally. Only the outer two `%` stay wildcards: 50%_a\b becomes %50\%\_a\\b%.
  EXPECT_EQ(contains_pattern("50%_a\\b"), "%50\\%\\_a\\\\b%");
}

}  // namespace
}  // namespace hvk::test
