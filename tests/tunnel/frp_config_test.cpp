/*
 * Checks the text that FrpConfig writes for the tunnel client and the JSON form it gives the page.
 * One test pins the exact bytes; others run the text through an independent TOML parser, so that
 * quoting is judged by what a reader gets back. The line ending is passed in by the caller, and
 * both kinds are covered.
 */
#include "backend/tunnel/frp_config.hpp"

#include <gtest/gtest.h>
#include <toml++/toml.h>

#include <sstream>

namespace hvk {
namespace {

// Text that does not parse fails the test but yields an empty table, so the checks that follow
// still run and report what is missing.
toml::table parse(const std::string& text) {
  try {
    return toml::parse(text);
  } catch (const toml::parse_error& e) {
    ADD_FAILURE() << "not TOML: " << e.description() << "\n" << text;
    return {};
  }
}

// An absent path and a value that is not a string both give "<missing>", which keeps the failure
// readable instead of throwing.
std::string text_at(const toml::table& table, std::string_view path) {
  return table.at_path(path).value<std::string>().value_or("<missing>");
}

TEST(FrpConfig, DefaultLayoutIsEightLinesEndingInOneLineFeed) {
  const std::string text = FrpConfig{}.to_ini("\n");
  EXPECT_EQ(text,
            "serverAddr = \"frp.halvik.example\"\n"
            "serverPort = 7000\n"
            "\n"
            "[[proxies]]\n"
            "name = \"rw-game\"\n"
            "type = \"tcp\"\n"
            "localIP = \"127.0.0.1\"\n"
            "localPort = 5123\n");

  const toml::table parsed = parse(text);
  EXPECT_EQ(text_at(parsed, "serverAddr"), DEFAULT_FRPC.server_addr);
  EXPECT_EQ(parsed.at_path("serverPort").value<std::int64_t>(), 7000);
  EXPECT_FALSE(parsed.contains("auth"));
  const toml::array* proxies = parsed["proxies"].as_array();
  ASSERT_NE(proxies, nullptr);
  ASSERT_EQ(proxies->size(), 1u);
  const toml::table& proxy = *proxies->get(0)->as_table();
  // Exactly four keys, so an extra setting in the proxy entry fails even if the named ones are
  // right.
  EXPECT_EQ(proxy.size(), 4u);
  EXPECT_EQ(text_at(proxy, "name"), "rw-game");
  EXPECT_EQ(text_at(proxy, "type"), "tcp");
  EXPECT_EQ(text_at(proxy, "localIP"), "127.0.0.1");
  EXPECT_EQ(proxy.at_path("localPort").value<std::int64_t>(), 5123);
}

TEST(FrpConfig, TokenAddsAuthLinesRightAfterThePort) {
  FrpConfig cfg;
  cfg.auth_token = "abc";
  std::istringstream lines(cfg.to_ini("\n"));
  std::vector<std::string> got;
  for (std::string line; std::getline(lines, line);)
    got.push_back(line);
  // The default eight lines plus two for the token. getline adds no empty line after the final
  // line feed.
  ASSERT_EQ(got.size(), 10u);
  EXPECT_EQ(got[1], "serverPort = 7000");
  EXPECT_EQ(got[2], "auth.method = \"token\"");
  EXPECT_EQ(got[3], "auth.token = \"abc\"");
  EXPECT_EQ(got[4], "");
  EXPECT_EQ(got[5], "[[proxies]]");
}

TEST(FrpConfig, EveryTextComesBackExactlyThroughATomlParser) {
  // Quotes, control characters, line breaks, non-ASCII text and outer blanks each need the writer
  // to escape or preserve them. The third value looks like a proxy entry of its own and must
  // remain plain text.
  const std::string nasty[] = {
      R"(quote " and backslash \ and \" both)",
      "controls \x01\x08\t\n\x0c\r\x1f\x7f end",
      "line\n[[proxies]]\nname = \"evil\"",
      "密钥 ünïcode",
      "   blanks kept   ",
  };
  for (const std::string& value : nasty) {
    FrpConfig cfg;
    cfg.auth_token = value;
    cfg.server_addr = value;
    cfg.proxy_name = value;
    cfg.local_ip = value;
    for (const std::string_view line_end : {"\n", "\r\n"}) {
      const std::string text = cfg.to_ini(line_end);
      const toml::table parsed = parse(text);
      EXPECT_EQ(text_at(parsed, "auth.token"), value);
      EXPECT_EQ(text_at(parsed, "auth.method"), "token");
      EXPECT_EQ(text_at(parsed, "serverAddr"), value);
      EXPECT_EQ(text_at(parsed, "proxies[0].name"), value);
      EXPECT_EQ(text_at(parsed, "proxies[0].localIP"), value);
      // A second entry would mean that a value had ended its string early and been read as
      // structure.
      EXPECT_EQ(parsed["proxies"].as_array()->size(), 1u);
      EXPECT_TRUE(text.ends_with(std::string("localPort = 5123") + std::string(line_end)));
    }
  }
}

TEST(FrpConfig, WindowsLineEndsReplaceEveryLineFeed) {
  FrpConfig cfg;
  cfg.auth_token = "t";
  std::string expected;
  // The expected text is the line-feed form with each "\n" turned into "\r\n", so the two forms
  // may differ in nothing else.
  for (const char c : cfg.to_ini("\n"))
    expected += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_EQ(cfg.to_ini("\r\n"), expected);
}

TEST(FrpConfig, InvalidUtf8BecomesReplacementCharacters) {
  FrpConfig cfg;
  // The literal is split because "\xffb" would be read as one longer hex escape.
  cfg.auth_token =
      "a\xff"
      "b";
  EXPECT_EQ(text_at(parse(cfg.to_ini("\n")), "auth.token"),
            "a\xEF\xBF\xBD"
            "b");
}

// Writing does not check ranges: -1 and 70000 pass through unchanged, and FrpManager refuses such
// ports at start.
TEST(FrpConfig, PortsAreWrittenAsTheyAre) {
  FrpConfig cfg;
  cfg.server_port = -1;
  cfg.local_port = 70000;
  const toml::table parsed = parse(cfg.to_ini("\n"));
  EXPECT_EQ(parsed.at_path("serverPort").value<std::int64_t>(), -1);
  EXPECT_EQ(parsed.at_path("proxies[0].localPort").value<std::int64_t>(), 70000);
}

TEST(FrpConfig, PageFormHasTheNineFieldsInOrder) {
  FrpConfig cfg;
  cfg.enabled = true;
  cfg.auth_token = "t";
  // Comparing the dumped line rather than parsed JSON also fixes the order of the fields.
  EXPECT_EQ(dump_line(cfg.to_json()),
            R"({"enabled": true, "server_addr": "frp.halvik.example", "server_port": 7000, )"
            R"("auth_token": "t", "proxy_name": "rw-game", "proxy_type": "tcp", )"
            R"("local_ip": "127.0.0.1", "local_port": 5123, "frpc_path": ""})");
}

}  // namespace
}  // namespace hvk
