/*
 * Runs TunnelControl against a real Config and FrpManager in a temporary folder. An edit, a start
 * or a stop goes through control_ into config_, and the tests then compare the answer, the record
 * in memory and the file on disk. These can differ, because some empty values are stored as such
 * and replaced by defaults only when read. Several tests first put a record into config_ by hand
 * to set the starting state.
 */
#include "backend/tunnel/tunnel_control.hpp"

#include <gtest/gtest.h>

#include "backend/bridge/result_record.hpp"
#include "backend/bridge/tunnel_records.hpp"
#include "tests/support/stand_in_frpc.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_cipher.hpp"

namespace hvk {
namespace {

namespace fs = std::filesystem;

class TunnelControlTest : public ::testing::Test {
 protected:
  // Ends an frpc that a test left running, even a test cut short by a failed ASSERT. This body
  // runs before the members are destroyed, so manager_ still exists and dir_ has not been removed
  // yet.
  ~TunnelControlTest() override { manager_.stop(); }

  fs::path config_file() const { return paths_.config_file(); }
  json stored() const { return config_.get("frp"); }
  json on_disk() const { return json::parse(test::read_file(config_file()))["frp"]; }
  json effective() { return get_config()["config"]; }
  json edit(const json& updates) {
    return outcome_record(control_.set_frp_config(updates), frp_config_record);
  }
  // The answers in the page's form, which these expectations read best in.
  json get_config() { return frp_config_record(control_.get_frp_config()); }
  json start() { return outcome_record(control_.start_frp(), frp_started_record); }
  json stop() { return outcome_record(control_.stop_frp(), frp_stopped_record); }
  json status() { return frp_status_record(control_.get_frp_status()); }

  // The order of these members matters: the later ones are built from those above them, and
  // destruction runs the other way, so the folder outlives everything that uses it.
  test::TempDir dir_;
  AppPaths paths_ = AppPaths::under(dir_ / "app", dir_ / "home");
  Config config_{paths_.config_file(), test::test_cipher(dir_ / "home" / "key"), paths_.home};
  FrpManager manager_{paths_};
  TunnelControl control_{config_, manager_};
};

TEST_F(TunnelControlTest, ReadingFillsEmptyValuesWithDefaults) {
  const json defaults = FrpConfig{}.to_json();
  struct Case {
    json record;
    json expected_changes;
  };
  // A non-empty string counts as true, even "false"; a fraction is cut, so 5200.9 gives 5200; and
  // a port of 0 or empty text gives way to the default. Reading does not check the range, so -3
  // and 70000 come back as they are.
  const Case cases[] = {
      {json(), json::object()},
      {json::object(), json::object()},
      {"not a record", json::object()},
      {{{"server_port", 7001}}, {{"server_port", 7001}}},
      {{{"enabled", "false"}}, {{"enabled", true}}},
      {{{"enabled", 0}, {"server_addr", ""}, {"proxy_name", nullptr}, {"local_ip", false}},
       json::object()},
      {{{"server_port", " +7002 "}, {"local_port", 5200.9}},
       {{"server_port", 7002}, {"local_port", 5200}}},
      {{{"server_port", 0}, {"local_port", ""}}, json::object()},
      {{{"server_port", -3}, {"local_port", 70000}}, {{"server_port", -3}, {"local_port", 70000}}},
      {{{"server_addr", 12}, {"auth_token", " t "}, {"frpc_path", "/x/frpc"}},
       {{"server_addr", "12"}, {"auth_token", " t "}, {"frpc_path", "/x/frpc"}}},
      {{{"proxy_type", "udp"}, {"extra", 1}}, {{"proxy_type", "udp"}}},
  };
  for (const Case& c : cases) {
    config_.set("frp", c.record);
    json expected = defaults;
    for (const auto& [key, value] : c.expected_changes.items())
      expected[key] = value;
    EXPECT_EQ(get_config(), (json{{"ok", true}, {"config", expected}})) << c.record;
  }
}

TEST_F(TunnelControlTest, StoredPortThatIsNoNumberFailsEveryReadingOperation) {
  for (const char* key : {"server_port", "local_port"}) {
    // The bad value is put in directly, since an edit would refuse it. Reading it throws instead
    // of answering with an error record.
    config_.set("frp", json{{key, "70a"}});
    EXPECT_THROW(get_config(), FrpSettingsError) << key;
    EXPECT_THROW(status(), FrpSettingsError) << key;
    EXPECT_THROW(start(), FrpSettingsError) << key;
  }
}

TEST_F(TunnelControlTest, EditingNormalisesEachKeyAndSaves) {
  // Text is trimmed except for the token, whose blanks are kept; proxy_type is also put in lower
  // case, and the unknown key leaves no trace.
  const json answer = edit(json{{"enabled", "false"},
                                {"server_addr", "  frp.example.org \t"},
                                {"server_port", " 7001 "},
                                {"auth_token", " tok "},
                                {"proxy_name", "  room "},
                                {"proxy_type", " UDP "},
                                {"local_ip", " 10.0.0.2 "},
                                {"local_port", 6000.7},
                                {"frpc_path", " /opt/frpc "},
                                {"unknown", "ignored"}});
  const json record = {{"enabled", true},         {"server_addr", "frp.example.org"},
                       {"server_port", 7001},     {"auth_token", " tok "},
                       {"proxy_name", "room"},    {"proxy_type", "udp"},
                       {"local_ip", "10.0.0.2"},  {"local_port", 6000},
                       {"frpc_path", "/opt/frpc"}};
  EXPECT_EQ(answer, (json{{"ok", true}, {"config", record}}));
  EXPECT_EQ(stored(), record);
  json saved = on_disk();
  // The token is protected at rest.
  EXPECT_NE(saved["auth_token"], " tok ");
  saved["auth_token"] = " tok ";
  EXPECT_EQ(saved, record);
}

TEST_F(TunnelControlTest, EmptyValuesAreStoredAndShownAsDefaults) {
  // An edit treats empty values in two ways. An empty proxy_type or a null proxy_name is replaced
  // at once by "tcp" or "rw-game", while the others are stored empty or as 0 and become defaults
  // when read. A local_port of 0 is therefore accepted although the allowed range starts at 1.
  const json answer = edit(json{{"server_addr", ""},
                                {"local_port", 0},
                                {"proxy_type", ""},
                                {"proxy_name", nullptr},
                                {"local_ip", "   "},
                                {"auth_token", false},
                                {"frpc_path", 0}});
  const json record = stored();
  EXPECT_EQ(record["server_addr"], "");
  EXPECT_EQ(record["local_port"], 0);
  EXPECT_EQ(record["proxy_type"], "tcp");
  EXPECT_EQ(record["proxy_name"], "rw-game");
  EXPECT_EQ(record["local_ip"], "");
  EXPECT_EQ(record["auth_token"], "");
  EXPECT_EQ(record["frpc_path"], "");
  EXPECT_EQ(answer["config"], FrpConfig{}.to_json());
}

TEST_F(TunnelControlTest, RefusedEditIsDroppedWholeAndNothingIsWritten) {
  struct Case {
    json updates;
    const char* error;
  };
  // Some cases pair a good value with a bad one, and the good one must not be kept either. 1.5e300
  // is answered as no number, while 1e10 counts as a number out of range.
  const Case cases[] = {
      {"text", "参数错误"},
      {json::array({1}), "参数错误"},
      {{{"server_addr", "new.example"}, {"server_port", "70a"}}, "server_port 必须是数字"},
      {{{"server_port", nullptr}}, "server_port 必须是数字"},
      {{{"enabled", true}, {"proxy_type", "http"}}, "proxy_type 必须是 tcp 或 udp"},
      {{{"proxy_type", "udp"}, {"local_port", "5O"}}, "local_port 必须是数字"},
      {{{"local_port", 1.5e300}}, "local_port 必须是数字"},
      {{{"server_addr", "new.example"}, {"server_port", 65536}},
       "server_port 必须在 1 到 65535 之间"},
      {{{"server_port", "-1"}}, "server_port 必须在 1 到 65535 之间"},
      {{{"local_port", 1e10}}, "local_port 必须在 1 到 65535 之间"},
      {{{"proxy_type", "udp"}, {"local_port", -5123}}, "local_port 必须在 1 到 65535 之间"},
  };
  const json before = stored();
  for (const Case& c : cases) {
    EXPECT_EQ(edit(c.updates), (json{{"ok", false}, {"error", c.error}, {"kind", "bad_input"}}))
        << c.updates;
    EXPECT_EQ(stored(), before) << c.updates;
  }
  EXPECT_FALSE(fs::exists(config_file()));
}

// The edit names proxy_type first, yet the error is about the port: the order of the checks does
// not follow the order of the keys given.
TEST_F(TunnelControlTest, KeysAfterARefusedOneAreNotLookedAt) {
  // The port is refused before the bad type is reached.
  EXPECT_EQ(edit(json{{"proxy_type", "http"}, {"server_port", "x"}})["error"],
            "server_port 必须是数字");
}

TEST_F(TunnelControlTest, EmptyEditSavesTheRecordUnchanged) {
  config_.set("frp", json{{"server_port", 7100}});
  EXPECT_EQ(edit(json::object())["config"]["server_port"], 7100);
  // Defaults are not written along with an edit: the file holds just the key that was set.
  EXPECT_EQ(on_disk(), (json{{"server_port", 7100}}));
}

TEST_F(TunnelControlTest, EditStartsARecordWhenThereIsNone) {
  config_.set("frp", nullptr);
  edit(json{{"local_port", 6001}});
  EXPECT_EQ(stored(), (json{{"local_port", 6001}}));
}

TEST_F(TunnelControlTest, StartAndStopRememberTheStateOnSuccessOnly) {
  config_.set("frp", json{{"server_addr", "127.0.0.1"}});
  // No frpc is installed yet, so the start fails and "enabled" must not be written.
  EXPECT_EQ(start()["ok"], false);
  EXPECT_EQ(stored(), (json{{"server_addr", "127.0.0.1"}}));

  test::write_stand_in_frpc(paths_.app_dir / "binaries" / "frpc" / "frpc");
  const json started = start();
  ASSERT_EQ(started["ok"], true) << started;
  EXPECT_EQ(on_disk()["enabled"], true);

  // The flag is turned off while the process keeps running. The second start answers with the same
  // pid and still sets the flag again.
  config_.set("frp", json{{"server_addr", "127.0.0.1"}, {"enabled", false}});
  EXPECT_EQ(start(), (json{{"ok", true}, {"pid", started["pid"]}, {"already_running", true}}));
  EXPECT_EQ(stored()["enabled"], true);

  EXPECT_EQ(stop(), (json{{"ok", true}}));
  EXPECT_EQ(on_disk()["enabled"], false);
  // With nothing running and no record, stop() still counts as a success and creates a record with
  // "enabled" false.
  config_.set("frp", nullptr);
  EXPECT_EQ(stop(), (json{{"ok", true}, {"already_stopped", true}}));
  EXPECT_EQ(on_disk(), (json{{"enabled", false}}));
}

TEST_F(TunnelControlTest, StatusShowsSevenFieldsWithoutTheStartTime) {
  // Nothing is installed or started in a new fixture, so the fields have their empty forms.
  const json answer = status();
  EXPECT_EQ(answer, (json{{"ok", true},
                          {"status",
                           {{"installed", false},
                            {"frpc_path", ""},
                            {"running", false},
                            {"pid", 0},
                            {"config_path", ""},
                            {"last_error", ""},
                            {"last_log_lines", json::array()}}}}));
  EXPECT_EQ(dump_line(answer["status"]).find("started_at"), std::string::npos);
}

}  // namespace
}  // namespace hvk
