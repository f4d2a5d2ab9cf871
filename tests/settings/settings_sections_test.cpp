// Each section read from what a config.json may hold: its defaults, and values a hand-edited
// file may bring.

#include <gtest/gtest.h>

#include "backend/core/path_text.hpp"
#include "backend/settings/account_settings.hpp"
#include "backend/settings/download_settings.hpp"
#include "backend/settings/game_settings.hpp"
#include "backend/settings/tunnel_settings.hpp"
#include "backend/settings/window_settings.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_cipher.hpp"

namespace hvk {
namespace {

// Exercises the section readers of the settings code against a real store. Each test passes a
// small JSON object to stored(), which writes it as config.json in a temporary folder and builds a
// Config over it; the section reader then turns that store into a plain settings value, which is
// compared with the expected one. The fixture keeps a single Config, so each call to stored()
// replaces the one before, and a reference from an earlier call must not be used afterwards.
class SettingsSectionsTest : public ::testing::Test {
 protected:
  // A store loaded from a file holding `stored` over the defaults.
  Config& stored(const json& members) {
    // The file has to be in place before the store is built, or the store would find no members or
    // those of the previous case.
    test::write_file(dir_ / "config.json", members.dump());
    config_ = std::make_unique<Config>(dir_ / "config.json", test::test_cipher(dir_ / "key"),
                                       dir_ / "home");
    return *config_;
  }

  // Declared before config_, so the store is destroyed first and its folder is still there while
  // that happens.
  test::TempDir dir_;
  std::unique_ptr<Config> config_;
};

TEST_F(SettingsSectionsTest, Game) {
#ifdef _WIN32
  // The Windows default is a fixed path, while elsewhere it lies under the home folder that
  // stored() passes to Config.
  const std::string folder = "D:\\RustedWarfare";
#else
  const std::string folder = path_text(dir_ / "home" / "RustedWarfare");
#endif
  struct Case {
    json file;
    std::string install_path;
    std::string exe_name;
    bool diagnose;
    bool minimize;
  };
  // A missing key gives the default, but a null one does not: it empties the path and turns a flag
  // off. Flags go by whether the value is empty or zero, not by its meaning, so "no" reads as true
  // while "", 0 and [] read as false. The number 7 becomes the text "7".
  const Case cases[] = {
      {json::object(), folder, "RustedWarfare.exe", true, true},
      {{{"game_install_path", "/g"}, {"game_exe_name", 7}}, "/g", "7", true, true},
      {{{"game_install_path", nullptr}, {"fault_diagnose_enabled", ""}},
       "",
       "RustedWarfare.exe",
       false,
       true},
      {{{"fault_diagnose_enabled", "no"}, {"minimize_on_launch", nullptr}},
       folder,
       "RustedWarfare.exe",
       true,
       false},
      {{{"fault_diagnose_enabled", 0}, {"minimize_on_launch", json::array()}},
       folder,
       "RustedWarfare.exe",
       false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.dump());
    const GameSettings game = read_game_settings(stored(c.file));
    EXPECT_EQ(game.install_path, c.install_path);
    EXPECT_EQ(game.exe_name, c.exe_name);
    EXPECT_EQ(game.diagnose_enabled, c.diagnose);
    EXPECT_EQ(game.minimize_on_launch, c.minimize);
  }
}

TEST_F(SettingsSectionsTest, LaunchArgumentsAreStoredOnlyWhenTheyChange) {
  Config& config = stored({{"last_launch_args", 5}});
  // Asks the store anew at each call, so every check sees the value as it is then.
  const auto stored_args = [&] { return config.get("last_launch_args"); };
  remember_launch_args(config, "-x");
  EXPECT_EQ(stored_args(), "-x");
  // With the file gone, any write shows itself by bringing it back. Remembering the same "-x" must
  // leave it missing; the change to no arguments, stored as "", must recreate it.
  std::filesystem::remove(dir_ / "config.json");
  remember_launch_args(config, "-x");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "config.json"));
  remember_launch_args(config, std::nullopt);
  EXPECT_EQ(stored_args(), "");
  EXPECT_TRUE(std::filesystem::exists(dir_ / "config.json"));
}

TEST_F(SettingsSectionsTest, Download) {
  // The default link is taken from the reader itself, so the cases below hold whatever the address
  // is, as long as it isn't empty.
  const std::string archive = read_download_settings(stored(json::object())).game_primary_url;
  EXPECT_FALSE(archive.empty());
  // Without a key of its own the backup link falls back to the default archive, but null leaves it
  // empty.
  const std::tuple<json, std::string, std::string> cases[] = {
      {json::object(), archive, archive},
      {{{"game_download_primary", "http://a"}, {"game_download_backup", nullptr}}, "http://a", ""},
      {{{"game_download_backup", 3}}, archive, "3"},
  };
  for (const auto& [file, primary, backup] : cases) {
    const DownloadSettings links = read_download_settings(stored(file));
    EXPECT_EQ(links.game_primary_url, primary) << file.dump();
    EXPECT_EQ(links.game_backup_url, backup) << file.dump();
  }
}

TEST_F(SettingsSectionsTest, Window) {
  // A missing height keeps its default of 800 beside a given width of 1000. The close choice must
  // match exactly: "Exit" with a capital falls back to ASK, as do null and 1.
  const std::tuple<json, WindowSize, CloseChoice> cases[] = {
      {json::object(), {1280, 800}, CloseChoice::ASK},
      {{{"window", {{"width", 1000}}}, {"close_behavior", "exit"}}, {1000, 800}, CloseChoice::EXIT},
      {{{"window", nullptr}, {"close_behavior", "minimize"}}, {1280, 800}, CloseChoice::MINIMIZE},
      {{{"window", {{"height", "x"}}}, {"close_behavior", "Exit"}}, {1280, 800}, CloseChoice::ASK},
      {{{"close_behavior", nullptr}}, {1280, 800}, CloseChoice::ASK},
      {{{"close_behavior", 1}}, {1280, 800}, CloseChoice::ASK},
  };
  for (const auto& [file, size, on_close] : cases) {
    const WindowSettings window = read_window_settings(stored(file));
    EXPECT_EQ(window.size, size) << file.dump();
    EXPECT_EQ(window.on_close, on_close) << file.dump();
  }
}

TEST_F(SettingsSectionsTest, Account) {
  struct Case {
    json file;
    // Tells a missing key (nullopt) from a key that holds null (a null json).
    std::optional<json> base_url;
    double timeout;  // negative: unreadable
    std::string token;
    bool backup;
  };
  // Timeouts are held between 0.1 and 300 seconds: 0.01 becomes 0.1 and 1000 becomes 300. A
  // negative number or an empty list gives the default 5, the text "7" reads as 7 and true as 1.
  const Case cases[] = {
      {{{"account", {{"base_url", "http://x/"}, {"timeout", "7"}, {"token", "t"}}}},
       json("http://x/"),
       7,
       "t",
       true},
      {{{"account", "broken"}, {"account_backup_enabled", nullptr}}, std::nullopt, 5, "", false},
      {{{"account", {{"timeout", -1}}}}, std::nullopt, 5, "", true},
      {{{"account", {{"timeout", 1000}}}}, std::nullopt, 300, "", true},
      {{{"account", {{"timeout", 0.01}}}}, std::nullopt, 0.1, "", true},
      {{{"account", {{"timeout", true}, {"base_url", nullptr}}}}, json(), 1, "", true},
      {{{"account", {{"timeout", "soon"}}}}, std::nullopt, -1, "", true},
      {{{"account", {{"timeout", json::array()}}}}, std::nullopt, 5, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.dump());
    const AccountSettings account = read_account_settings(stored(c.file));
    EXPECT_EQ(account.base_url, c.base_url);
    // Reading the section succeeds even with a timeout such as "soon"; the exception comes only
    // when timeout_seconds() is asked for the number.
    if (c.timeout < 0)
      EXPECT_THROW(account.timeout_seconds(), std::invalid_argument);
    else
      EXPECT_DOUBLE_EQ(account.timeout_seconds(), c.timeout);
    EXPECT_EQ(account.token, c.token);
    EXPECT_EQ(account.signed_in(), !c.token.empty());
    EXPECT_EQ(account.backup_after_game, c.backup);
  }
}

TEST_F(SettingsSectionsTest, Tunnel) {
  const TunnelSettings defaults;
  EXPECT_EQ(read_tunnel_settings(stored(json::object())), defaults);
  EXPECT_EQ(read_tunnel_settings(stored({{"frp", "broken"}})), defaults);
  // Empty, zero, null and false values count as not given, so each of these fields must take its
  // default.
  EXPECT_EQ(read_tunnel_settings(stored({{"frp",
                                          {{"server_addr", ""},
                                           {"server_port", 0},
                                           {"proxy_name", nullptr},
                                           {"proxy_type", false},
                                           {"local_ip", ""},
                                           {"local_port", ""}}}})),
            defaults);

  // Starts from the defaults, so the comparison also proves that fields missing from the file stay
  // untouched.
  TunnelSettings given;
  given.enabled = true;
  given.server_port = 7001;
  given.local_port = 25565;
  given.auth_token = "42";
  // Values of a neighbouring type are converted: "yes" to true, "7001" to 7001, 25565.0 to 25565
  // and the number 42 to the text "42".
  EXPECT_EQ(read_tunnel_settings(stored({{"frp",
                                          {{"enabled", "yes"},
                                           {"server_port", "7001"},
                                           {"local_port", 25565.0},
                                           {"auth_token", 42}}}})),
            given);

  // A port that is filled in but can't be read as a number is an error, unlike the empty ones
  // above, which fall back to the default.
  for (const char* key : {"server_port", "local_port"})
    for (const json& bad : {json("x"), json::array({1}), json{{"port", 1}}})
      EXPECT_THROW(read_tunnel_settings(stored({{"frp", {{key, bad}}}})), FrpSettingsError)
          << key << " " << bad.dump();
}

}  // namespace
}  // namespace hvk
