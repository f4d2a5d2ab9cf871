/*
 * Exercises the settings store through real files: loading, merging over defaults, migration,
 * saving, backup of broken files and sealing of secrets. Constructing a Config does the loading,
 * so a test writes the file first, opens, and then compares memory, disk and log. Changes stay in
 * memory until save, which goes through a temporary file so that a failure leaves the old one
 * whole. Secrets are plain in memory and sealed only on disk, with a key kept in a separate file.
 */
#include "backend/settings/config.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <thread>

#include "backend/core/endpoints.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/temp_dir.hpp"

namespace hvk {
namespace {

using test::read_file;
using test::write_file;

class ConfigTest : public ::testing::Test {
 protected:
  // Each call loads the file anew, so opening a second time shows what really reached the disk.
  // The cipher is shared, so sealed values stay readable between openings.
  std::unique_ptr<Config> open() { return std::make_unique<Config>(file(), cipher_, home()); }
  std::filesystem::path home() const { return dir_ / "home"; }
  json defaults() const { return default_config(home()); }
  std::filesystem::path file() const { return dir_ / "config.json"; }
  std::filesystem::path bak() const { return dir_ / "config.json.bak"; }
  json written() const { return json::parse(read_file(file())); }

  test::TempDir dir_;
  std::shared_ptr<platform::SecretCipher> cipher_ =
      platform::make_key_file_cipher(dir_ / "keys" / "secret.key");
};

TEST_F(ConfigTest, NoFileMeansDefaultsAndNothingWrittenUntilSave) {
  auto config = open();
  EXPECT_EQ(config->all(), defaults());
  EXPECT_FALSE(std::filesystem::exists(file()));
  config->save();
  EXPECT_EQ(read_file(file()), dump_file(defaults()));
  // The file form ends at the closing brace, with no newline after it.
  EXPECT_NE(read_file(file()).back(), '\n');
}

TEST_F(ConfigTest, MergesFileOverDefaults) {
  write_file(file(), R"({"zeta": 1, "close_behavior": "exit", "window": {"width": 1600},
    "appearance": {"theme": "dark", "home_modules": {"launch": false}},
    "frp": {"server_port": 7100}, "alpha": [2]})");
  auto config = open();
  EXPECT_EQ(config->get("close_behavior"), "exit");
  EXPECT_EQ(config->get("game_exe_name"), "RustedWarfare.exe");
  // Merging goes one level into window: the width comes from the file and the missing height from
  // the defaults.
  EXPECT_EQ(config->get("window"), (json{{"width", 1600}, {"height", 800}}));
  const json appearance = config->get("appearance");
  EXPECT_EQ(appearance["theme"], "dark");
  EXPECT_EQ(appearance["density"], "comfortable");
  // One level further down there is no merging. The home_modules object from the file replaces the
  // default one whole.
  EXPECT_EQ(appearance["home_modules"], (json{{"launch", false}}));
  // The frp record is taken whole from the file, so none of its default fields are filled in.
  EXPECT_EQ(config->get("frp"), (json{{"server_port", 7100}}));

  std::vector<std::string> keys;
  const json all = config->all();
  for (const auto& [key, value] : all.items())
    keys.push_back(key);
  // The file brings two keys the defaults lack. They are kept, after all the default keys and in
  // file order, which is why zeta comes before alpha.
  ASSERT_EQ(keys.size(), defaults().size() + 2);
  EXPECT_EQ(keys[defaults().size()], "zeta");
  EXPECT_EQ(keys[defaults().size() + 1], "alpha");

  config->save();
  EXPECT_EQ(written(), config->all());
  // The default order also holds on disk, though the file that was loaded began with zeta.
  EXPECT_EQ(written().items().begin().key(), "game_install_path");
}

TEST_F(ConfigTest, MigratesRetiredEndpointsAndSavesDuringLoad) {
  const std::string retired(endpoints::RETIRED_SERVER_ADDRESS);
  const std::string old_host(endpoints::RETIRED_DOWNLOAD_HOST);
  write_file(file(),
             json{{"game_download_primary", "http://" + retired + ":25654/new.zip"},
                  {"game_download_backup", "http://" + old_host + "/rw.zip"},
                  {"health_service", {{"base_url", "http://" + retired + ":13711"}}},
                  {"account", {{"base_url", "http://" + retired + ":48117/"}, {"timeout", 9}}},
                  {"frp", {{"server_addr", retired}, {"server_port", 7443}}}}
                 .dump());
  // Must be in place before open, because the migration and its log lines happen during
  // construction.
  test::LogCapture log;
  auto config = open();
  const json fresh = defaults();
  EXPECT_EQ(config->get("game_download_primary"), fresh["game_download_primary"]);
  // The backup address is replaced by the default of the primary one, not by a backup default.
  EXPECT_EQ(config->get("game_download_backup"), fresh["game_download_primary"]);
  EXPECT_EQ(config->get("health_service")["base_url"], fresh["health_service"]["base_url"]);
  // Only the address is replaced inside the record. The user's timeout of 9 survives.
  EXPECT_EQ(config->get("account"),
            (json{{"base_url", fresh["account"]["base_url"]}, {"timeout", 9}}));
  // The port moves together with the server address: 7443 belonged to the old server and becomes
  // 7000.
  EXPECT_EQ(config->get("frp"),
            (json{{"server_addr", fresh["frp"]["server_addr"]}, {"server_port", 7000}}));
  // The test never calls save, so the migrated values can only have been written during the load.
  EXPECT_EQ(written(), config->all());
  for (const char* line :
       {"[INFO] backend.config: 配置迁移：game_download_primary 由旧地址覆盖为新地址",
        "[INFO] backend.config: 配置迁移：game_download_backup 由旧地址覆盖为新地址",
        "[INFO] backend.config: 配置迁移：health_service.base_url 由旧地址覆盖为新地址",
        "[INFO] backend.config: 配置迁移：account.base_url 由旧地址覆盖为新地址",
        "[INFO] backend.config: 配置迁移：frp server 由旧地址覆盖为新地址"})
    EXPECT_TRUE(log.contains(line)) << line;
}

// An address counts as retired only in its known form. The same host with another port, or with a
// suffix after it, is the user's own choice and stays.
TEST_F(ConfigTest, CurrentEndpointsAreNotRewritten) {
  const std::string retired(endpoints::RETIRED_SERVER_ADDRESS);
  const std::string original = json{{"game_download_primary", "http://" + retired + ":8080/x.zip"},
                                    {"frp", {{"server_addr", retired + ".nip.io"}}}}
                                   .dump();
  write_file(file(), original);
  auto config = open();
  EXPECT_EQ(config->get("game_download_primary"), "http://" + retired + ":8080/x.zip");
  // The original is compact JSON while a save writes the indented form, so equal text proves that
  // nothing was written.
  EXPECT_EQ(read_file(file()), original);
}

// The four contents are a byte order mark before valid JSON, a top level that is no object,
// invalid UTF-8 inside a string, and a truncated object.
TEST_F(ConfigTest, UnreadableFilesMoveAsideAndDefaultsApply) {
  const std::string cases[] = {
      "\xEF\xBB\xBF{\"close_behavior\": \"exit\"}",
      "[1, 2]",
      "{\"close_behavior\": \"\xFF\xFE\"}",
      "{\"close_behavior\": ",
  };
  for (const std::string& content : cases) {
    // A backup left from the previous case would push this one to config.json.bak.1, and the check
    // below would read the wrong file.
    std::filesystem::remove(bak());
    write_file(file(), content);
    test::LogCapture log;
    auto config = open();
    EXPECT_EQ(config->all(), defaults());
    // The broken file is moved, not copied, and no defaults are written in its place before a
    // save.
    EXPECT_FALSE(std::filesystem::exists(file()));
    EXPECT_EQ(read_file(bak()), content);
    EXPECT_TRUE(log.contains("[WARNING] backend.config: 配置文件解析失败（")) << log.text();
  }
}

TEST_F(ConfigTest, ExistingBackupIsKeptAndTheBrokenFileGoesBesideIt) {
  write_file(bak(), "older");
  write_file(dir_ / "config.json.bak.1", "older still");
  write_file(file(), "[]");
  test::LogCapture log;
  auto config = open();
  EXPECT_EQ(config->all(), defaults());
  EXPECT_EQ(read_file(bak()), "older");
  EXPECT_EQ(read_file(dir_ / "config.json.bak.1"), "older still");
  // The plain backup name and number 1 are taken, so the first free number is 2. Older backups are
  // never overwritten.
  EXPECT_EQ(read_file(dir_ / "config.json.bak.2"), "[]");
  EXPECT_FALSE(std::filesystem::exists(file()));
  EXPECT_TRUE(
      log.contains("[WARNING] backend.config: 配置文件解析失败（顶层不是 JSON 对象；"
                   "config.json.bak 已存在，原文件已移到 config.json.bak.2），"
                   "已备份并回退默认值"))
      << log.text();
  // A later save creates a fresh config.json and leaves the moved file as it was.
  config->save();
  EXPECT_EQ(written(), defaults());
  EXPECT_EQ(read_file(dir_ / "config.json.bak.2"), "[]");
}

TEST_F(ConfigTest, ABrokenFileThatCannotMoveStaysAndTheLogSaysSo) {
  write_file(bak(), "older");
  // Together with the unnumbered backup, this takes every name that is tried, so the broken file
  // has nowhere to go.
  for (int n = 1; n <= 99; ++n)
    write_file(dir_ / ("config.json.bak." + std::to_string(n)), "taken");
  write_file(file(), "[]");
  test::LogCapture log;
  auto config = open();
  EXPECT_EQ(config->all(), defaults());
  // Loading still succeeds with defaults. The broken file stays in place, and the log warns that
  // the next save will overwrite it.
  EXPECT_EQ(read_file(file()), "[]");
  EXPECT_TRUE(log.contains("；无法移走原文件，下次保存时将被覆盖）")) << log.text();
}

TEST_F(ConfigTest, FailedSaveLeavesOldFileAndMemory) {
  auto config = open();
  config->set("close_behavior", "exit");
  config->save();
  const std::string before = read_file(file());

  config->set("close_behavior", "minimize");
  std::filesystem::create_directory(dir_ /
                                    "config.json.tmp");  // the temporary file cannot be written
  test::LogCapture log;
  // The failure is logged and not thrown. Afterwards disk and memory differ: the file still says
  // exit while this run goes on with minimize.
  config->save();
  EXPECT_TRUE(log.contains("[WARNING] backend.config: 保存配置失败："));
  EXPECT_EQ(read_file(file()), before);
  EXPECT_EQ(config->get("close_behavior"), "minimize");
}

TEST_F(ConfigTest, ASaveThatRunsOutOfSpaceRemovesItsTemporaryFile) {
  auto config = open();
  config->set("close_behavior", "exit");
  config->save();
  const std::string before = read_file(file());

  // A child process whose files may not grow past 4 KiB stands in for a full disk.
  const auto save_on_a_full_disk = [&] {
    ::signal(SIGXFSZ, SIG_IGN);
    // By default SIGXFSZ ends the process at the first write past the limit. With it ignored, the
    // write returns an error that save can handle.
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = 4096;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // At 64 KiB this is sixteen times the limit, so the write must fail partway, after the
    // temporary file has been opened.
    config->set("filler", std::string(64 * 1024, 'x'));
    test::LogCapture log;
    config->save();
    // The log is captured inside the child, and only the exit code carries the verdict back: 0
    // when the warning was seen.
    std::exit(log.contains("[WARNING] backend.config: 保存配置失败：") ? 0 : 1);
  };
  // The statement runs in a child process, so neither the file size limit nor the filler value
  // touches the other tests. The disk is shared, which lets the checks below see what the child
  // left.
  EXPECT_EXIT(save_on_a_full_disk(), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(read_file(file()), before);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "config.json.tmp"));
}

TEST_F(ConfigTest, SaveCreatesMissingFolders) {
  Config config(dir_ / "a" / "b" / "config.json", cipher_, home());
  config.save();
  EXPECT_TRUE(std::filesystem::exists(dir_ / "a" / "b" / "config.json"));
}

TEST_F(ConfigTest, SecretsAreProtectedAtRestAndPlainInMemory) {
  // A secret stored in plain text is accepted as it is and becomes sealed at the next save.
  write_file(file(), R"({"frp": {"auth_token": "plain-frp-secret"}})");
  {
    auto config = open();
    EXPECT_EQ(config->get("frp")["auth_token"], "plain-frp-secret");
    json account = config->get("account");
    account["token"] = "账户-token-123";
    // The record from get is a copy, so the new token counts only once it is set back.
    config->set("account", account);
    config->save();
  }
  const std::string text = read_file(file());
  EXPECT_EQ(text.find("plain-frp-secret"), std::string::npos);
  // Searches for the ASCII tail, which reads the same whether or not the characters before it are
  // escaped in the file.
  EXPECT_EQ(text.find("token-123"), std::string::npos);
  EXPECT_TRUE(
      platform::SecretCipher::is_protected(written()["account"]["token"].get<std::string>()));
  EXPECT_EQ(written()["account"]["username"], "");

  auto reopened = open();
  EXPECT_EQ(reopened->all()["account"]["token"], "账户-token-123");
  EXPECT_EQ(reopened->get("frp")["auth_token"], "plain-frp-secret");

  struct stat info {};
  ASSERT_EQ(::stat((dir_ / "keys" / "secret.key").c_str(), &info), 0);
  // The mask drops the file type bits and leaves the permissions: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(info.st_mode & 0777, 0600);
}

TEST_F(ConfigTest, SecretThatCannotBeRecoveredBecomesEmpty) {
  {
    auto config = open();
    config->set("frp", json{{"auth_token", "s3cret"}});
    config->save();
  }
  json stored = written();
  std::string value = stored["frp"]["auth_token"];
  char& middle = value[value.size() - 12];  // inside the sealed bytes, clear of Base64 padding
  // Swaps A for B and anything else for A, so the character always changes and the text remains
  // valid Base64. The damage must then be found when the value is unsealed.
  middle = middle == 'A' ? 'B' : 'A';
  stored["frp"]["auth_token"] = value;
  write_file(file(), stored.dump());

  test::LogCapture log;
  auto config = open();
  // One altered character costs the whole secret, but the load goes on and the field still exists
  // as an empty string.
  EXPECT_EQ(config->get("frp")["auth_token"], "");
  EXPECT_TRUE(log.contains("[WARNING] backend.config:"));
  EXPECT_FALSE(log.contains("s3cret"));

  // A different key (another user) cannot read it either.
  write_file(file(), written().dump());
  Config other(file(), platform::make_key_file_cipher(dir_ / "other.key"), home());
  EXPECT_EQ(other.get("frp")["auth_token"], "");
}

TEST_F(ConfigTest, ADamagedKeyFileLosesOnlyTheSecret) {
  std::filesystem::create_directories(dir_ / "keys");
  // The cipher was made before this file, so the test relies on the key being read when a secret
  // is sealed, not when the cipher is built.
  write_file(dir_ / "keys" / "secret.key", "too short");
  auto config = open();
  config->set("close_behavior", "exit");
  json frp = config->get("frp");
  frp["auth_token"] = "tunnel-secret-77";
  config->set("frp", frp);

  test::LogCapture log;
  config->save();
  const std::string text = read_file(file());
  EXPECT_EQ(text.find("tunnel-secret-77"), std::string::npos);
  EXPECT_EQ(written()["close_behavior"], "exit");
  // A secret that cannot be sealed is written as an empty string, never in plain text. The other
  // fields of the same record are saved as usual.
  EXPECT_EQ(written()["frp"]["auth_token"], "");
  EXPECT_EQ(written()["frp"]["proxy_name"], "rw-game");
  EXPECT_TRUE(log.contains("[WARNING] backend.config: 配置中的 frp.auth_token 无法加密（"))
      << log.text();
  EXPECT_FALSE(log.contains("tunnel-secret-77"));
  // This run still has it.
  EXPECT_EQ(config->get("frp")["auth_token"], "tunnel-secret-77");
}

TEST_F(ConfigTest, AccessorsHandOutCopiesAndDottedKeysArePlain) {
  auto config = open();
  json window = config->get("window");
  window["width"] = 1;
  EXPECT_EQ(config->get("window")["width"], 1280);

  // The dot has no meaning in a key: this adds a top-level entry named window.width and leaves the
  // width inside window at 1280.
  config->set("window.width", 99);
  EXPECT_EQ(config->get("window.width"), 99);
  EXPECT_EQ(config->get("window")["width"], 1280);

  EXPECT_EQ(config->get("missing", "fallback"), "fallback");
  config->set("nothing", nullptr);
  // The fallback serves only for absent keys. A stored null counts as present and is returned as
  // null.
  EXPECT_TRUE(config->get("nothing", "fallback").is_null());
  EXPECT_TRUE(config->contains("nothing"));
  EXPECT_FALSE(config->contains("missing"));
  EXPECT_THROW(config->at("missing"), ConfigKeyError);
  EXPECT_EQ(config->at("close_behavior"), "ask");

  config->update(json{{"close_behavior", "exit"}, {"purchase_tip_count", 2}});
  EXPECT_EQ(config->get("close_behavior"), "exit");
  EXPECT_EQ(config->get("purchase_tip_count"), 2);
  // Neither set nor update writes to disk, so without a save there is still no file.
  EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(ConfigTest, ReadChangePutBackUnderTheLockLosesNothing) {
  auto config = open();
  constexpr int ROUNDS = 500;
  const auto bump = [&](const char* name) {
    for (int i = 0; i < ROUNDS; ++i) {
      // Held over the read, the change and the write. Without it both threads could read a=5, b=7,
      // and the one that writes b=8 last would put back a=5 over the other's a=6. The calls to get
      // and set must therefore work while their own thread holds the lock.
      const auto hold = config->hold();
      json record = config->get("account");
      record[name] = record.value(name, 0) + 1;
      config->set("account", record);
    }
  };
  std::thread a(bump, "a");
  std::thread b(bump, "b");
  a.join();
  b.join();
  // Both threads change the same record, so a single lost update would leave one of the counts
  // below 500.
  EXPECT_EQ(config->get("account")["a"], ROUNDS);
  EXPECT_EQ(config->get("account")["b"], ROUNDS);
}

}  // namespace
}  // namespace hvk
