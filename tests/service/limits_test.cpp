// Limits that hold against one busy client: registrations, challenges, sign-in attempts, uploads
// and profile documents, each counted in the database, each refused with its own answer.
#include <functional>
#include <thread>
#include <tuple>

#include "tests/service/service_fixture.hpp"

namespace hvk::test {
namespace {

using Limits = ServiceTest;

// The status of a request sent at once by many threads. The service's listen queue is short, so
// a burst may see connections closed unanswered (Read errors): such a try never reached the
// handlers and is sent again, with a fresh challenge from `prepare` where one is needed.
int burst_status(const std::function<httplib::Result(int attempt)>& send) {
  // An answer of any status ends the loop, so a 429 is handed back as it is and not tried again.
  // Only a result without a response leads to another try, at once and at most twenty times in
  // all.
  for (int attempt = 0; attempt < 20; ++attempt)
    if (const httplib::Result r = send(attempt)) return r->status;
  // No HTTP status is -1, so a request that was never answered counts neither as accepted nor as
  // refused and breaks the sums the callers check after a burst.
  return -1;
}

// An accepted answer, or one that is not a JSON object, gives an empty string instead of throwing.
// The table tests can therefore ask for a message piece in every row, accepted ones included.
std::string error_of(const Reply& r) {
  return r.body.is_object() && r.body.contains("error") ? r.body["error"].get<std::string>() : "";
}

// Two accounts fit under the low limit and the third new name is refused. In each round the other
// limit stands at 100, out of reach, so the refusal can only come from the one under test.
TEST_P(Limits, RegistrationsAreCountedPerAddressAndForEveryone) {
  struct Case {
    const char* what;
    std::vector<std::string> options;
    // Both limits answer 429; this piece of the message tells which of them refused.
    const char* error_part;
  };
  const std::vector<Case> cases = {
      {"per address", {"--register-per-address", "2", "--register-per-hour", "100"}, "此网络地址"},
      {"for everyone",
       {"--register-per-address", "100", "--register-per-hour", "2"},
       "注册人数过多"},
  };
  int round = 0;
  for (const Case& c : cases) {
    restart(c.options);
    // The events of the round before would count against this one: its two registrations already
    // reach the limit of 2, and the first name here would get 429.
    database()->query("DELETE FROM limit_events");
    // Accounts outlive the restart, only the events are emptied. Without a prefix per round, "a"
    // would be taken in the second round and answer 409.
    const std::string prefix = "r" + std::to_string(++round) + "_";
    EXPECT_EQ(register_user(prefix + "a", "long enough").status, 200) << c.what;
    EXPECT_EQ(register_user(prefix + "b", "long enough").status, 200) << c.what;
    // A name already taken is refused before it is counted.
    EXPECT_EQ(register_user(prefix + "a", "long enough").status, 409) << c.what;
    const Reply third = register_user(prefix + "c", "long enough");
    EXPECT_EQ(third.status, 429) << c.what << ": " << third.raw;
    EXPECT_EQ(third.body["ok"], false);
    EXPECT_THAT(error_of(third), testing::HasSubstr(c.error_part)) << c.what;
    // The count is the database's: a new instance sees it.
    restart(c.options);
    // The events are not emptied here and the name is new, so neither a fresh count nor a taken
    // name can explain the answer.
    EXPECT_EQ(register_user(prefix + "d", "long enough").status, 429) << c.what;
  }
  // Two accepted names in each of two rounds make 4; the 409 and 429 answers added no account.
  EXPECT_EQ(get("/api/health").body["users_total"], 4);
}

TEST_P(Limits, RegistrationClosedOrByInvitation) {
  struct Case {
    std::vector<std::string> options;
    // A null leaves the member out of the request altogether, which is a different case from
    // sending an empty string.
    json invite;  // the body's invite_code; null for none
    int status;
    const char* error_part;
  };
  // The option is given twice and both codes hold at the same time; the accepted rows below use
  // one each.
  const std::vector<std::string> invite = {"--registration", "invite",        "--invite-code",
                                           "spring-7f3a",    "--invite-code", "autumn-22c1"};
  // A right code does not open a closed service. Under invitation a missing, empty or nearly right
  // code is a refusal (403), while a number is a malformed request (400). Blanks around a right
  // code are forgiven.
  const std::vector<Case> cases = {
      {{"--registration", "closed"}, nullptr, 403, "注册已关闭"},
      {{"--registration", "closed"}, "spring-7f3a", 403, "注册已关闭"},
      {invite, nullptr, 403, "邀请码"},
      {invite, "", 403, "邀请码"},
      {invite, "spring-7f3b", 403, "邀请码无效"},
      {invite, 7, 400, "invite_code"},
      {invite, "autumn-22c1", 200, ""},
      {invite, " spring-7f3a ", 200, ""},
      {{"--registration", "open"}, nullptr, 200, ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    restart(c.options);
    json more = json::object();
    if (!c.invite.is_null()) more["invite_code"] = c.invite;
    // Each row takes a new name, so that a 409 for a taken one never stands in for the status
    // expected.
    const Reply r = register_user("user_" + std::to_string(++n), "long enough", more);
    EXPECT_EQ(r.status, c.status) << c.invite << ": " << r.raw;
    // Accepted rows carry an empty piece, which is found in any string, so this line only tests
    // the refusals.
    EXPECT_THAT(error_of(r), testing::HasSubstr(c.error_part)) << c.invite;
  }
  // Only the last three rows are accepted, and each adds one account.
  EXPECT_EQ(get("/api/health").body["users_total"], 3);
}

TEST_P(Limits, LiveChallengesAreCappedPerAddressAndInAll) {
  struct Case {
    std::vector<std::string> options;
    // The lower of the two limits in the options, the one that is reached first.
    int cap;
  };
  for (const Case& c : std::vector<Case>{
           {{"--challenges-per-address", "3", "--challenges-total", "100"}, 3},
           {{"--challenges-per-address", "100", "--challenges-total", "4"}, 4},
       }) {
    restart(c.options);
    // The first round ends with three live challenges: 3 issued, 1 used up, 1 issued again. Left
    // in place they would fill three of the four places of the second round.
    database()->query("DELETE FROM captchas");
    std::vector<std::string> ids;
    for (int i = 0; i < c.cap; ++i) {
      const Reply r = get("/api/auth/captcha");
      ASSERT_EQ(r.status, 200) << r.raw;
      ids.push_back(r.body["captcha_id"]);
    }
    for (int i = 0; i < 3; ++i) {
      const Reply over = get("/api/auth/captcha");
      EXPECT_EQ(over.status, 429) << over.raw;
      EXPECT_EQ(error_of(over), "验证码请求过多，请稍后再试");
    }
    // Refused challenges leave nothing behind; each kept one records who asked for it.
    EXPECT_EQ(count_rows("SELECT COUNT(*) FROM captchas"), c.cap);
    EXPECT_EQ(count_rows("SELECT COUNT(*) FROM captchas WHERE address = '127.0.0.1'"), c.cap);
    // A challenge used up (here by a wrong answer) makes room for one more.
    EXPECT_EQ(post("/api/auth/login", {{"username", "x_y_z"},
                                       {"password", "whatever1"},
                                       {"captcha_id", ids[0]},
                                       {"captcha_answer", "-1"}})
                  .status,
              400);
    // Exactly one place came free: the first request takes it and the next is refused again.
    EXPECT_EQ(get("/api/auth/captcha").status, 200);
    EXPECT_EQ(get("/api/auth/captcha").status, 429);
  }
}

// Thirty wrong passwords for one account arrive together. If the limit were read first and written
// later without protection, many threads could see a count below it and all get their password
// checked.
TEST_P(Limits, ParallelSignInsForOneNameCostAtMostTheLimitInPasswordChecks) {
  sign_up("victim", "correct horse");
  constexpr int TRIES = 30;
  // Solved before the threads start, so the burst falls on the sign-in itself and not on the
  // fetching of challenges.
  std::vector<std::pair<std::string, std::string>> challenges;
  for (int i = 0; i < TRIES; ++i)
    challenges.push_back(solved_captcha());
  // Each thread writes only its own element, so no lock is needed, and the vector is read after
  // all threads are joined. The initial 0 is no HTTP status and matches none of the counts.
  std::vector<int> statuses(TRIES, 0);
  {
    std::vector<std::thread> tries;
    for (int i = 0; i < TRIES; ++i)
      tries.emplace_back([&, i] {
        statuses[static_cast<std::size_t>(i)] = burst_status([&](int attempt) {
          // The pair is copied, so a fresh challenge on a later try replaces this thread's copy
          // and leaves the shared vector alone.
          auto [id, answer] = challenges[static_cast<std::size_t>(i)];
          if (attempt > 0) std::tie(id, answer) = solved_captcha();
          // Half of the tries use capitals. Counted by spelling, the two forms would have a limit
          // each and up to ten checks could pass instead of five.
          const json body = {{"username", i % 2 ? "victim" : "VICTIM"},
                             {"password", "wrong horse"},
                             {"captcha_id", id},
                             {"captcha_answer", answer}};
          return service_->client().Post("/api/auth/login", body.dump(), "application/json");
        });
      });
    // A thread that is still joinable when the vector is destroyed ends the whole test program,
    // and the counts below need every result.
    for (auto& t : tries)
      t.join();
  }
  const auto checked = std::count(statuses.begin(), statuses.end(), 401);
  // Only the upper bound is fixed, since how the parallel tries interleave is not. The checks that
  // follow use the number actually seen.
  EXPECT_LE(checked, 5);
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 429), TRIES - checked)
      << testing::PrintToString(statuses);
  // Each attempt still counted is one password check done.
  EXPECT_EQ(count_rows("SELECT COUNT(*) FROM limit_events WHERE subject LIKE 'signin-name:%'"),
            checked);
  // With five failures on record even the right password is refused; with fewer there is still
  // room and it signs in.
  EXPECT_EQ(login("victim", "correct horse").status, checked == 5 ? 429 : 200);
}

// Four failures a round stay one below the limit of five. If they were not wiped, the second
// round's first failure would be the fifth and its next try would answer 429 instead of 401.
TEST_P(Limits, AGoodSignInWipesTheNamesFailures) {
  sign_up("alice", "correct horse");
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(login("alice", "wrong horse").status, 401);
    EXPECT_EQ(login("alice", "correct horse").status, 200) << round;
  }
  // Twelve failures and three good sign-ins from 127.0.0.1: only the failures count for it.
  EXPECT_EQ(count_rows("SELECT COUNT(*) FROM limit_events WHERE subject LIKE 'signin-addr:%'"), 12);
}

TEST_P(Limits, LookalikeNamesNeverSignInAsAnotherAndCountApart) {
  sign_up("kirkadmin", "correct horse");
  // U+212A KELVIN SIGN and U+0130 LATIN CAPITAL LETTER I WITH DOT ABOVE, which some lower()
  // functions fold to "k" and "i".
  for (const std::string lookalike : {"\u212Airkadmin", "kirkadm\u0130n"}) {
    // The password is the right one for kirkadmin. A lookup that folded the lookalike to that name
    // would sign in here, so 401 shows that the names are kept apart.
    for (int i = 0; i < 5; ++i) {
      const Reply r = login(lookalike, "correct horse");
      EXPECT_EQ(r.status, 401) << lookalike << ": " << r.raw;
      EXPECT_EQ(error_of(r), "用户名或密码错误");
      EXPECT_FALSE(r.body.contains("token"));
    }
    // Counted like any wrong password, under its own name.
    EXPECT_EQ(login(lookalike, "correct horse").status, 429) << lookalike;
    // The answer is 400, not 409: the name is refused for what it is, not as one already taken by
    // kirkadmin.
    EXPECT_EQ(register_user(lookalike, "correct horse").status, 400) << lookalike;
  }
  // Must be read before the owner's sign-in below, because a good sign-in wipes the name's
  // failures and the zero would then prove nothing.
  EXPECT_EQ(count_rows("SELECT COUNT(*) FROM limit_events WHERE subject = 'signin-name:kirkadmin'"),
            0);
  const Reply own = login("kirkadmin", "correct horse");
  EXPECT_EQ(own.status, 200) << own.raw;
  EXPECT_EQ(own.body["username"], "kirkadmin");
}

// First a burst of eight against a limit of three, then single uploads up to the limit and one
// past it.
TEST_P(Limits, UploadsPerDayHoldUnderParallelUploads) {
  restart({"--uploads-per-day", "3"});
  const std::string token = sign_up("alice");
  constexpr int UPLOADS = 8;
  std::vector<std::string> archives;
  // Eight archives for the burst and three spare ones. The burst may store none, and then the
  // single uploads below need indexes 8, 9 and 10.
  for (int i = 0; i < UPLOADS + 3; ++i)
    archives.push_back(rwmod("[core]\nname=P" + std::to_string(i) + "\n"));
  std::vector<int> statuses(UPLOADS, 0);
  {
    std::vector<std::thread> uploads;
    for (int i = 0; i < UPLOADS; ++i)
      uploads.emplace_back([&, i] {
        const std::string path = httplib::append_query_params(
            "/api/modsUpload",
            {{"title", "p" + std::to_string(i)}, {"kind", "mod"}, {"file_name", "p.rwmod"}});
        // The attempt number is ignored, as an upload needs no challenge and the same request can
        // be sent again.
        statuses[static_cast<std::size_t>(i)] = burst_status([&](int) {
          return service_->client().Post(path.c_str(), auth(token),
                                         archives[static_cast<std::size_t>(i)],
                                         "application/octet-stream");
        });
      });
    for (auto& t : uploads)
      t.join();
  }
  const auto stored = std::count(statuses.begin(), statuses.end(), 200);
  EXPECT_LE(stored, 3);
  // Whatever was not stored must have been refused by the limit; any other status, or no answer at
  // all, breaks the sum.
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 429), UPLOADS - stored);
  EXPECT_EQ(get("/api/modsList").body["total"], stored);
  // One by one the day fills up to exactly three.
  for (int i = UPLOADS; get("/api/modsList").body["total"] < 3; ++i)
    ASSERT_EQ(upload(token, {{"title", "q"}, {"kind", "mod"}, {"file_name", "q.rwmod"}},
                     archives.at(static_cast<std::size_t>(i)))
                  .status,
              200);
  // By now exactly three uploads are stored, whatever the burst did, so this fourth one is over
  // the limit.
  const Reply over =
      upload(token, {{"title", "r"}, {"kind", "mod"}, {"file_name", "r.rwmod"}}, archives.back());
  EXPECT_EQ(over.status, 429);
  EXPECT_THAT(error_of(over), testing::HasSubstr("24 小时内上传次数已达上限"));
  // Another user has a day of their own.
  EXPECT_EQ(upload(sign_up("bob"), {{"title", "b"}, {"kind", "map"}, {"file_name", "b.rwmod"}},
                   archives.back())
                .status,
            200);
}

// Two archives of 409,600 bytes make 819,200, under the 1,048,576 of 1 MiB; a third makes
// 1,228,800 and goes past it.
TEST_P(Limits, UploadBytesAreCountedPerDayAndInAll) {
  // Archives that do not compress, about 400 KiB each: two fit in 1 MiB, three do not.
  std::vector<std::string> archives;
  for (int i = 0; i < 3; ++i) {
    std::string noise;
    // A start value of its own for each archive gives three different files, the same in every
    // run.
    std::uint32_t state = 7u + static_cast<std::uint32_t>(i);
    while (noise.size() < 400 * 1024) {
      state = state * 1664525u + 1013904223u;
      // The top byte is taken because the low bits of such a generator repeat in short cycles, and
      // a ZIP would compress them. Unsigned overflow wraps by definition, so the sequence is well
      // defined.
      noise.push_back(static_cast<char>(state >> 24));
    }
    const auto path = dir_ / ("noise" + std::to_string(i) + ".rwmod");
    make_zip(path, {{"data.bin", noise}});
    archives.push_back(read_file(path));
  }
  struct Case {
    std::vector<std::string> options;
    const char* error_part;
  };
  int n = 0;
  for (const Case& c : std::vector<Case>{
           {{"--upload-mb-per-day", "1", "--upload-total-mb", "100"},
            "24 小时内上传总量已达上限（1 MB）"},
           {{"--upload-mb-per-day", "100", "--upload-total-mb", "1"}, "上传总量已达上限（1 MB）"},
       }) {
    restart(c.options);
    // A new user starts with no uploads of the day. The four accepted uploads come to about 1.6
    // MiB, yet the second round's 1 MB total must still admit its first two, which repeat the
    // bytes of the first round.
    const std::string token = sign_up("uploader" + std::to_string(++n));
    for (int i = 0; i < 2; ++i)
      EXPECT_EQ(upload(token, {{"title", "big"}, {"kind", "mod"}, {"file_name", "big.rwmod"}},
                       archives[static_cast<std::size_t>(i)])
                    .status,
                200);
    const Reply over =
        upload(token, {{"title", "big"}, {"kind", "mod"}, {"file_name", "big.rwmod"}}, archives[2]);
    EXPECT_EQ(over.status, 429) << over.raw;
    EXPECT_THAT(error_of(over), testing::HasSubstr(c.error_part));
  }
  // Two accepted uploads in each round; the refused third ones are not listed.
  EXPECT_EQ(get("/api/modsList").body["total"], 4);
}

TEST_P(Limits, AProfileIsBoundedAsAWhole) {
  const std::string token = sign_up("alice");
  const auto entries = [](std::size_t count, std::size_t url_length) {
    json mods = json::array();
    for (std::size_t i = 0; i < count; ++i)
      mods.push_back({{"title", "m" + std::to_string(i)},
                      {"url", "https://x/" + std::string(url_length, 'u')},
                      {"kind", "mod"}});
    return mods;
  };
  struct Case {
    const char* what;
    json body;
    int status;
  };
  // The first two rows are far below 1 MiB, so only the number of entries decides. In the fourth,
  // 600 entries pass on number but hold about 1.2 MB. In the fifth, 716,800 and about 400,000
  // bytes would each fit alone but not together. The last leaves 100 bytes for the JSON around the
  // text.
  const std::vector<Case> cases = {
      {"1,000 entries", {{"mods", entries(1000, 20)}}, 200},
      {"1,001 entries", {{"mods", entries(1001, 20)}}, 413},
      {"10,000 entries of 2 KB", {{"mods", entries(10000, 2000)}}, 413},
      {"600 entries of 2 KB, past 1 MiB", {{"mods", entries(600, 2000)}}, 413},
      {"an identity file and a list, past 1 MiB together",
       {{"preferences_xml", std::string(700 * 1024, 'p')}, {"mods", entries(200, 2000)}},
       413},
      {"just under 1 MiB", {{"preferences_xml", std::string(1024 * 1024 - 100, 'p')}}, 200},
  };
  for (const Case& c : cases) {
    const Reply r = put("/api/profile", c.body, token);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.raw.substr(0, 200);
  }
  // The refused ones left the last good one in place.
  const Reply back = get("/api/profile", token);
  EXPECT_EQ(back.body["preferences_xml"].get<std::string>().size(), 1024u * 1024 - 100);
}

// Only the control characters go; the printable rest of a terminal sequence stays as plain text.
// ESC followed by "[31m" is stored as "[31m", which no longer changes a colour.
TEST_P(Limits, StoredTextLosesControlCharacters) {
  const Reply reg = register_user("alice", "correct horse",
                                  {{"phone", "+86\a 138\x1b"}, {"email", "a\u0085@b.cn\x7f"}});
  ASSERT_EQ(reg.status, 200) << reg.raw;
  const std::string token = reg.body["token"];
  const Reply me = get("/api/auth/me", token);
  // BEL and ESC are dropped here, and below U+0085 and DEL from the address: the rule covers the
  // controls from U+0080 on as well as the ASCII ones.
  EXPECT_EQ(me.body["phone"], "+86 138");
  EXPECT_EQ(me.body["email"], "a@b.cn");

  const Reply up = upload(token,
                          {{"title", "Red\x1b[31m Tanks\a"},
                           {"kind", "mod"},
                           {"version", "v1\r\n.0"},
                           {"description", "line one\r\n\tline two\x1b]0;owned\a"},
                           {"file_name", "red\x08.rwmod"}},
                          rwmod());
  ASSERT_EQ(up.status, 200) << up.raw;
  const std::int64_t id = up.body["id"];
  const json mod = get("/api/modsDetail?mod_id=" + std::to_string(id)).body["mod"];
  EXPECT_EQ(mod["title"], "Red[31m Tanks");
  // A one-line field loses its line breaks too, so "v1", CR, LF, ".0" closes up to "v1.0".
  EXPECT_EQ(mod["version"], "v1.0");
  // Text of several lines keeps newline and tab but loses the carriage return, so CR LF becomes a
  // plain newline.
  EXPECT_EQ(mod["description"], "line one\n\tline two]0;owned");
  EXPECT_EQ(mod["file_name"], "red.rwmod");

  const std::string q = "?mod_id=" + std::to_string(id);
  ASSERT_EQ(
      post("/api/modsFeedback" + q, {{"content", "\x1b[2Jgood\a\u009b mod\nreally\tgood"}}, token)
          .status,
      200);
  EXPECT_EQ(get("/api/modsFeedbacks" + q).body["items"][0]["content"], "[2Jgood mod\nreally\tgood");
  // Nothing but control characters is as empty as nothing.
  EXPECT_EQ(post("/api/modsFeedback" + q, {{"content", "\a\x1b\x7f"}}, token).status, 400);

  // Holds an ESC besides newlines and tabs, so that cleaning this text by either rule would show
  // in the comparison at the end.
  const std::string xml = "<map>\n\t<entry key=\"k\">\x1b v</entry>\n</map>";
  ASSERT_EQ(
      put("/api/profile",
          {{"preferences_xml", xml},
           {"mods",
            json::array({{{"title", "T\x1b\nx"}, {"url", "http://a/\tb"}, {"kind", "map"}}})}},
          token)
          .status,
      200);
  const Reply profile = get("/api/profile", token);
  // Titles and links in a profile follow the one-line rule: the newline and the tab go together
  // with the ESC.
  EXPECT_EQ(profile.body["mods"][0]["title"], "Tx");
  EXPECT_EQ(profile.body["mods"][0]["url"], "http://a/b");
  // The identity file is the game's file, kept as it came.
  EXPECT_EQ(profile.body["preferences_xml"], xml);
}

HVK_SERVICE_SUITE(Limits);

}  // namespace
}  // namespace hvk::test
