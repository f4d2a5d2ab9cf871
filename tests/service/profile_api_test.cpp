/*
 * Saves and reads a user's profile, an XML text plus a list of mods, through the HTTP interface on
 * each database. The first test follows one profile from empty through two saves and checks that a
 * second user is unaffected. The second sends requests that must be refused and compares their
 * statuses.
 */
#include "tests/service/service_fixture.hpp"

namespace hvk::test {
namespace {

using ProfileApi = ServiceTest;

TEST_P(ProfileApi, TheLatestUploadIsWhatComesBack) {
  const std::string token = sign_up("alice");
  // A user who has saved nothing gets 200 with empty values, not an error.
  const Reply empty = get("/api/profile", token);
  EXPECT_EQ(empty.status, 200);
  EXPECT_EQ(empty.body["ok"], true);
  EXPECT_EQ(empty.body["preferences_xml"], "");
  EXPECT_EQ(empty.body["mods"], json::array());

  const json mods = json::array({{{"title", "坦克"}, {"url", "https://x/a.rwmod"}, {"kind", "mod"}},
                                 {{"title", "Isle"}, {"url", "http://y/b"}, {"kind", "map"}}});
  // Line breaks, both kinds of quote, a bare ampersand and Chinese text must survive JSON and the
  // database unchanged.
  const std::string xml = "<map>\n<entry key=\"name\">玩家 ' \" & </entry>\n</map>";
  // Saved first so that the second save has something to replace: neither "old" nor the empty list
  // may come back.
  const Reply first =
      put("/api/profile", {{"preferences_xml", "old"}, {"mods", json::array()}}, token);
  ASSERT_EQ(first.status, 200) << first.raw;
  const Reply saved = put("/api/profile", {{"preferences_xml", xml}, {"mods", mods}}, token);
  ASSERT_EQ(saved.status, 200) << saved.raw;
  EXPECT_EQ(saved.body["ok"], true);
  EXPECT_THAT(saved.body["updated_at"].get<std::string>(),
              testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}"));

  const Reply back = get("/api/profile", token);
  EXPECT_EQ(back.body["preferences_xml"], xml);
  EXPECT_EQ(back.body["mods"], mods);
  EXPECT_EQ(back.body["updated_at"], saved.body["updated_at"]);

  // Each user sees only their own.
  const std::string bob = sign_up("bob");
  EXPECT_EQ(get("/api/profile", bob).body["preferences_xml"], "");
}

TEST_P(ProfileApi, Refusals) {
  const std::string token = sign_up("alice");
  struct Case {
    const char* what;
    std::string token;
    json body;
    int status;
  };
  // The empty token makes auth() send no header at all. The last text is 1048577 bytes, one more
  // than 1 MiB.
  const std::vector<Case> cases = {
      {"signed out", "", {{"preferences_xml", "x"}}, 401},
      {"not an object", token, json::array({1, 2}), 400},
      {"xml not text", token, {{"preferences_xml", 5}}, 400},
      {"mods not a list", token, {{"mods", "all"}}, 400},
      {"mod entry not an object", token, {{"mods", json::array({"a"})}}, 400},
      {"mod of unknown kind",
       token,
       {{"mods", json::array({{{"title", "t"}, {"url", "u"}, {"kind", "unit"}}})}},
       400},
      {"identity file too big",
       token,
       {{"preferences_xml", std::string(1024 * 1024 + 1, 'x')}},
       413},
  };
  for (const auto& c : cases) {
    const Reply r = put("/api/profile", c.body, c.token);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.raw.substr(0, 200);
    EXPECT_EQ(r.body["ok"], false) << c.what;
  }
  EXPECT_EQ(get("/api/profile", "").status, 401);
  // Deeply nested input is refused before it is parsed.
  const std::string deep = std::string(10000, '[') + std::string(10000, ']');
  // Sent as raw text, because put() would need the 10000 nested arrays built as a json value
  // first.
  const Reply r =
      reply_of(service_->client().Put("/api/profile", auth(token), deep, "application/json"));
  EXPECT_EQ(r.status, 400);
}

HVK_SERVICE_SUITE(ProfileApi);

}  // namespace
}  // namespace hvk::test
