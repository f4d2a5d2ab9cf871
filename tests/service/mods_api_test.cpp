/*
 * Drives the mod endpoints over HTTP: upload, list and search, detail, download, feedback and the
 * status counts. Apart from the check of bad ids, the tests sign up a player, store small archives
 * with that token, and read the result back through other endpoints than the one that wrote it.
 * Where requests are refused after something could have been stored, a total is read afterwards,
 * so that a refusal which still left a row would show. The test parameter names the database
 * backend, and the look at files on disk is made for SQLite only.
 */
#include "backend/core/text.hpp"
#include "tests/service/service_fixture.hpp"

namespace hvk::test {
namespace {

using ModsApi = ServiceTest;

// Follows one mod through its whole life. The id in the upload's answer is the key for the detail
// and the download, and the counters are read before and after the file is fetched.
TEST_P(ModsApi, AnUploadedModIsListedDetailedAndDownloaded) {
  const std::string token = sign_up("alice");
  const std::string bytes = rwmod("[core]\nname=Tanks\n");
  const Reply up = upload(token,
                          {{"title", "Heavy Tanks 重型坦克"},
                           {"kind", "mod"},
                           {"version", "v2.1"},
                           {"description", "Big & slow"},
                           {"file_name", "tanks.rwmod"}},
                          bytes);
  ASSERT_EQ(up.status, 200) << up.raw;
  EXPECT_EQ(up.body["ok"], true);
  const std::int64_t id = up.body["id"];

  // An empty keyword filters nothing, so the one mod is found by its kind alone.
  const Reply list = get("/api/modsList?keyword=&kind=mod&page=1&page_size=20");
  ASSERT_EQ(list.status, 200);
  EXPECT_EQ(list.body["total"], 1);
  const json item = list.body["items"][0];
  EXPECT_EQ(item["id"], id);
  EXPECT_EQ(item["title"], "Heavy Tanks 重型坦克");
  EXPECT_EQ(item["kind"], "mod");
  EXPECT_EQ(item["version"], "v2.1");
  EXPECT_EQ(item["description"], "Big & slow");
  EXPECT_EQ(item["uploader"], "alice");
  // The size is that of the archive as sent, not of the files packed in it.
  EXPECT_EQ(item["file_size"], bytes.size());
  EXPECT_EQ(item["downloads"], 0);
  EXPECT_FALSE(item["created_at"].get<std::string>().empty());

  const Reply detail = get("/api/modsDetail?mod_id=" + std::to_string(id));
  EXPECT_EQ(detail.body["ok"], true);
  EXPECT_EQ(detail.body["mod"]["title"], "Heavy Tanks 重型坦克");
  EXPECT_EQ(detail.body["mod"]["file_name"], "tanks.rwmod");
  EXPECT_EQ(detail.body["mod"]["feedback_count"], 0);

  const Reply file = get("/api/modsDownload?mod_id=" + std::to_string(id));
  EXPECT_EQ(file.status, 200);
  // Byte for byte the same: the service stores the archive as it came and does not pack it again.
  EXPECT_EQ(file.raw, bytes);
  EXPECT_THAT(httplib::detail::get_header_value(file.headers, "Content-Disposition", 0, ""),
              testing::HasSubstr("tanks.rwmod"));
  // The list showed 0 before. One complete download without a Range header raises the count by
  // one.
  EXPECT_EQ(get("/api/modsDetail?mod_id=" + std::to_string(id)).body["mod"]["downloads"], 1);
  EXPECT_EQ(get("/api/auth/me", token).body["mods_uploaded"], 1);
}

// Two mods may share one archive: each has its own row and title, but the bytes lie on disk once.
// Removing a file therefore has to take into account that another mod may still use it.
TEST_P(ModsApi, SameBytesAreStoredOnce) {
  const std::string token = sign_up("alice");
  const std::string bytes = rwmod();
  for (const char* title : {"first", "second"})
    ASSERT_EQ(
        upload(token, {{"title", title}, {"kind", "map"}, {"file_name", "x.rwmod"}}, bytes).status,
        200);
  const Reply list = get("/api/modsList?kind=map");
  ASSERT_EQ(list.body["total"], 2);
  // Either mod must lead to the shared bytes; the newer one is asked here, the one whose upload
  // found the file already there.
  EXPECT_EQ(
      get("/api/modsDownload?mod_id=" + std::to_string(list.body["items"][0]["id"].get<int>())).raw,
      bytes);
  // Only for this backend does the test look for the archives under the data directory.
  if (GetParam() == Backend::SQLITE) {
    int files = 0;
    // The walk goes through subdirectories and counts regular files only, so directories on the
    // way do not add to the one file expected.
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir_ / "data" / "mods"))
      files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1);
  }
}

TEST_P(ModsApi, UploadRefusals) {
  restart({"--max-upload-mb", "1"});
  const std::string token = sign_up("alice");
  const std::string good = rwmod();
  const std::map<std::string, std::string> form = {
      {"title", "A mod"}, {"kind", "mod"}, {"file_name", "a.rwmod"}};
  // Changes one field of a good form and leaves the form itself as it is, so each row below has a
  // single thing wrong with it.
  const auto with = [&](const char* key, std::string value) {
    auto f = form;
    f[key] = std::move(value);
    return f;
  };
  // An archive just over the cap, stored without compression so it stays that big.
  std::string big(1024 * 1024 + 10, 'x');
  struct Case {
    const char* what;
    std::string token;
    std::map<std::string, std::string> query;
    std::string bytes;
    int status;
    // A piece of the message; an empty one accepts any text.
    const char* error_part;
  };
  // A ZIP signature with junk behind it is refused like plain text, so the first bytes alone do
  // not pass. The oversized body is no ZIP either, yet it answers 413 and not 400: size is judged
  // before content. The bytes FF and FE never occur in valid UTF-8.
  const std::vector<Case> cases = {
      {"not signed in", "", form, good, 401, "登录"},
      {"bad token", std::string(64, 'a'), form, good, 401, "登录"},
      {"not a ZIP", token, form, "PK\x03\x04 but not really a zip archive at all", 400, "ZIP"},
      {"text file", token, form, "hello", 400, "ZIP"},
      {"empty body", token, form, "", 400, "为空"},
      {"over the cap", token, form, big, 413, ""},
      {"not .rwmod", token, with("file_name", "a.zip"), good, 400, ".rwmod"},
      {"no title", token, with("title", "   "), good, 400, "标题"},
      {"long title", token, with("title", std::string(101, 't')), good, 400, "标题"},
      {"bad kind", token, with("kind", "unit"), good, 400, "mod 或 map"},
      {"invalid UTF-8", token, with("description", "\xff\xfe"), good, 400, "无效"},
  };
  for (const auto& c : cases) {
    const Reply r = upload(c.token, c.query, c.bytes);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.raw;
    EXPECT_EQ(r.body["ok"], false) << c.what << ": " << r.raw;
    EXPECT_THAT(r.body["error"].get<std::string>(), testing::HasSubstr(c.error_part)) << c.what;
  }
  // None of the eleven refused uploads left a mod behind.
  EXPECT_EQ(get("/api/modsList").body["total"], 0);
  // Within the cap, capitals in the suffix pass.
  EXPECT_EQ(upload(token, with("file_name", "A.RWMOD"), good).status, 200);
}

// 23 mods and 2 maps make up the 25 entries on which the totals below rest.
TEST_P(ModsApi, SearchByKeywordAndKindWithPaging) {
  const std::string token = sign_up("alice");
  for (int i = 1; i <= 23; ++i)
    add_mod(token, "Tank pack " + std::to_string(i), "mod");
  // The title lacks the word tank and only the description has it, which shows that a search reads
  // both.
  add_mod(token, "Island map", "map", "An island with tanks");
  add_mod(token, "100% fun", "map");

  const Reply first = get("/api/modsList?kind=mod&page=1&page_size=20");
  EXPECT_EQ(first.body["total"], 23);
  ASSERT_EQ(first.body["items"].size(), 20u);
  EXPECT_EQ(first.body["items"][0]["title"], "Tank pack 23");  // newest first
  const Reply second = get("/api/modsList?kind=mod&page=2&page_size=20");
  // Page two starts after the first 20, so of 23 it holds numbers 3, 2 and 1, in that order.
  ASSERT_EQ(second.body["items"].size(), 3u);
  EXPECT_EQ(second.body["items"][2]["title"], "Tank pack 1");

  struct Case {
    std::string query;
    int total;
  };
  // TANK finds the 23 packs and the island map by its description, 24 in all. The words "pack 12"
  // are found once. If % and _ went into an SQL LIKE pattern unescaped, each would match all 25
  // entries instead of 1 and 0. The quoted SQL is searched for as text and found nowhere.
  const std::vector<Case> cases = {
      {"keyword=TANK", 24},  // any case, description too
      {"keyword=tank&kind=map", 1},
      {"keyword=pack%2012", 1},
      {"keyword=%20island%20", 1},  // blanks around are cut
      {"keyword=%25", 1},           // a literal %
      {"keyword=_", 0},             // a literal _
      {"keyword=%27%20OR%201%3D1%20--", 0},
      {"keyword=x%27%3B%20DROP%20TABLE%20mods%3B%20--", 0},
      {"kind=", 25},
      {"", 25},
  };
  for (const auto& c : cases) {
    const Reply r = get("/api/modsList?" + c.query);
    EXPECT_EQ(r.status, 200) << c.query;
    EXPECT_EQ(r.body["total"], c.total) << c.query;
  }
  // Page numbers and sizes out of range fall back rather than fail.
  EXPECT_EQ(get("/api/modsList?page=0").body["page"], 1);
  EXPECT_EQ(get("/api/modsList?page=abc").body["page"], 1);
  // A size above 100 is cut to 100, not replaced by a default.
  EXPECT_EQ(get("/api/modsList?page_size=1000").body["page_size"], 100);
  // A page past the end is an empty list, not an error.
  EXPECT_EQ(get("/api/modsList?page=99").body["items"].size(), 0u);
  // Unlike a bad page number, an unknown kind is refused and does not fall back to all kinds.
  const Reply bad_kind = get("/api/modsList?kind=unit%27--");
  EXPECT_EQ(bad_kind.status, 400);
  EXPECT_EQ(bad_kind.body["ok"], false);
  EXPECT_EQ(get("/api/modsList").body["total"], 25);  // all still there
}

// Two players write to the same mod, then a table of refusals must leave the count at two.
TEST_P(ModsApi, FeedbackIsLeftBySignedInPlayersAndListed) {
  const std::string alice = sign_up("alice");
  const std::string bob = sign_up("bob_2");
  const std::int64_t id = add_mod(alice, "Feedback target");
  const std::string q = "?mod_id=" + std::to_string(id);

  // Each of these characters takes three bytes in UTF-8, so the text is 1,500 bytes long. A limit
  // that counted bytes would refuse it; the limit is 500 code points.
  std::string five_hundred;
  for (int i = 0; i < 500; ++i)
    five_hundred += "好";
  // With the four blanks around it the text has 504 code points. It passes because the blanks are
  // cut before the length is checked.
  const Reply ok = post("/api/modsFeedback" + q, {{"content", "  " + five_hundred + "  "}}, bob);
  ASSERT_EQ(ok.status, 200) << ok.raw;
  EXPECT_EQ(ok.body["ok"], true);
  EXPECT_EQ(ok.body["feedback"]["content"], five_hundred);
  ASSERT_EQ(post("/api/modsFeedback" + q, {{"content", "Robert'); DROP TABLE feedbacks;--"}}, alice)
                .status,
            200);

  const Reply list = get("/api/modsFeedbacks" + q);
  EXPECT_EQ(list.body["ok"], true);
  EXPECT_EQ(list.body["total"], 2);
  ASSERT_EQ(list.body["items"].size(), 2u);
  // The newest comes first: alice wrote after bob_2. Her text comes back with its quote and SQL
  // unchanged, stored as plain text.
  EXPECT_EQ(list.body["items"][0]["username"], "alice");
  EXPECT_EQ(list.body["items"][0]["content"], "Robert'); DROP TABLE feedbacks;--");
  EXPECT_EQ(list.body["items"][1]["username"], "bob_2");
  EXPECT_FALSE(list.body["items"][1]["created_at"].get<std::string>().empty());
  EXPECT_EQ(get("/api/modsDetail" + q).body["mod"]["feedback_count"], 2);

  struct Case {
    const char* what;
    std::string path;
    json body;
    std::string token;
    int status;
  };
  // One code point more than the accepted text is refused. A well-formed id without a mod is 404,
  // while "1 OR 1=1" is 400: the whole value must be a number, and its leading 1 is not used on
  // its own.
  const std::vector<Case> cases = {
      {"501 code points", "/api/modsFeedback" + q, {{"content", five_hundred + "多"}}, bob, 400},
      {"blank", "/api/modsFeedback" + q, {{"content", "   "}}, bob, 400},
      {"not text", "/api/modsFeedback" + q, {{"content", json::array()}}, bob, 400},
      {"signed out", "/api/modsFeedback" + q, {{"content", "hi"}}, "", 401},
      {"unknown mod", "/api/modsFeedback?mod_id=999999", {{"content", "hi"}}, bob, 404},
      {"bad mod id", "/api/modsFeedback?mod_id=1%20OR%201%3D1", {{"content", "hi"}}, bob, 400},
  };
  for (const auto& c : cases) {
    const Reply r = post(c.path, c.body, c.token);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.raw;
    EXPECT_EQ(r.body["ok"], false) << c.what;
  }
  EXPECT_EQ(get("/api/modsFeedbacks" + q).body["total"], 2);
}

TEST_P(ModsApi, UnknownOrMalformedModIdsAreRefused) {
  for (const std::string path : {"/api/modsDetail", "/api/modsFeedbacks", "/api/modsDownload"}) {
    // No mod exists in this test, so an id that parses would answer 404. "1.5" and the quoted text
    // both begin with 1, and 400 shows that they are not read as 1. Zero, negative and absent ids
    // are refused as malformed as well.
    for (const auto& [query, status] :
         std::vector<std::pair<std::string, int>>{{"?mod_id=424242", 404},
                                                  {"?mod_id=0", 400},
                                                  {"?mod_id=-1", 400},
                                                  {"?mod_id=1.5", 400},
                                                  {"?mod_id=1%27%20OR%20%271%27=%271", 400},
                                                  {"", 400}}) {
      const Reply r = get(path + query);
      EXPECT_EQ(r.status, status) << path << query;
      // The download endpoint, which otherwise sends a file, also answers a refusal with the JSON
      // error object.
      EXPECT_EQ(r.body["ok"], false) << path << query;
      EXPECT_FALSE(r.body["error"].get<std::string>().empty());
    }
  }
}

TEST_P(ModsApi, StatusCountsModsMapsAndUsers) {
  const std::string token = sign_up("alice");
  add_mod(token, "m1", "mod");
  add_mod(token, "m2", "mod");
  add_mod(token, "a map", "map");
  const Reply s = get("/api/status");
  EXPECT_EQ(s.status, 200);
  EXPECT_EQ(s.body["ok"], true);
  EXPECT_EQ(s.body["service"], "halvik-service");
  // Maps are not included here: of the three uploads two count as mods and one as a map.
  EXPECT_EQ(s.body["mods_total"], 2);
  EXPECT_EQ(s.body["maps_total"], 1);
  // Accounts are counted, not uploads, so the one player behind all three gives 1.
  EXPECT_EQ(s.body["users_total"], 1);
  EXPECT_EQ(s.body["message"], "运行正常");
}

HVK_SERVICE_SUITE(ModsApi);

}  // namespace
}  // namespace hvk::test
