// The service's transport under a hostile client: bodies judged from the head before any byte of
// them is read, heads that trickle in, addresses a client claims for itself, values that try to
// forge log lines, and the memory all of it may cost the service.

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/service/service_fixture.hpp"
#include "tests/support/process_view.hpp"
#include "tests/support/raw_connection.hpp"

namespace hvk::test {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t SIXTY_MIB = 60u << 20;
const std::string UPLOAD_PATH =
    "/api/modsUpload?title=t&kind=mod&version=1&description=d&file_name=t.rwmod";

// An answer read from a raw connection to its end.
struct RawReply {
  int status = 0;
  std::string head;
  json body;
};

RawReply parse_reply(const std::string& received) {
  RawReply reply;
  const std::size_t end = received.find("\r\n\r\n");
  if (end == std::string::npos) return reply;
  reply.head = received.substr(0, end);
  std::sscanf(reply.head.c_str(), "HTTP/1.1 %d", &reply.status);
  reply.body = parse_json_or_discarded(received.substr(end + 4));
  return reply;
}

// {"ok": false, "error": "..."}
bool is_refusal(const json& body) {
  return body.is_object() && body.contains("ok") && body["ok"] == false && body.contains("error") &&
         body["error"].is_string();
}

class Transport : public ServiceTest {
 protected:
  void SetUp() override {
    if (GetParam() == Backend::POSTGRESQL) {
      PostgresServer* pg = shared_postgres();
      if (!pg) GTEST_SKIP() << "PostgreSQL is not installed (Debian package postgresql)";
      database_ = pg->fresh_database();
    }
    launch({});
  }

  // The service anew on the same data, under `extra` options, its log kept in log_file().
  void launch(const std::vector<std::string>& extra) {
    if (service_) {
      EXPECT_EQ(service_->stop(), 0);
      service_.reset();
    }
    service_ = std::make_unique<ServiceProcess>(dir_ / "data", database_, extra, log_file());
  }
  std::filesystem::path log_file() const { return dir_ / "service.log"; }
  std::vector<std::string> log_lines() const {
    std::ifstream in(log_file());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
      lines.push_back(line);
    return lines;
  }

  // A sign-in (challenge and all) sent with `headers`, as a proxy or a client sets them.
  Reply sign_in(const std::string& name, const std::string& password,
                const httplib::Headers& headers) {
    const Reply challenge = get("/api/auth/captcha", "", headers);
    const std::string question = challenge.body.at("question").get<std::string>();
    int a = 0, b = 0;
    char op = 0;
    if (std::sscanf(question.c_str(), "%d %c %d", &a, &op, &b) != 3)
      throw std::runtime_error("unreadable challenge: " + question);
    const json body = {{"username", name},
                       {"password", password},
                       {"captcha_id", challenge.body.at("captcha_id")},
                       {"captcha_answer", std::to_string(op == '+' ? a + b : a - b)}};
    return reply_of(
        service_->client().Post("/api/auth/login", headers, body.dump(), "application/json"));
  }
};

TEST_P(Transport, BodiesAreJudgedFromTheHeadBeforeAnyOfThemIsRead) {
  const std::string auth = "Authorization: Bearer " + sign_up("alice") + "\r\n";
  const std::string sixty = "Content-Length: " + std::to_string(SIXTY_MIB) + "\r\n";
  struct Case {
    const char* what;
    std::string head;
    int status;
  };
  const std::vector<Case> cases = {
      {"sign-in", "POST /api/auth/login HTTP/1.1\r\n" + sixty, 413},
      {"registration", "POST /api/auth/register HTTP/1.1\r\n" + sixty, 413},
      {"sign-out", "POST /api/auth/logout HTTP/1.1\r\n" + auth + sixty, 413},
      {"feedback", "POST /api/modsFeedback?mod_id=1 HTTP/1.1\r\n" + auth + sixty, 413},
      {"profile", "PUT /api/profile HTTP/1.1\r\n" + auth + sixty, 413},
      {"upload without a sign-in", "POST " + UPLOAD_PATH + " HTTP/1.1\r\n" + sixty, 401},
      {"upload with a bad sign-in",
       "POST " + UPLOAD_PATH + " HTTP/1.1\r\nAuthorization: Bearer " + std::string(64, 'a') +
           "\r\n" + sixty,
       401},
      {"upload past --max-upload-mb",
       "POST " + UPLOAD_PATH + " HTTP/1.1\r\n" + auth + "Content-Length: 67108865\r\n", 413},
      {"chunked sign-in", "POST /api/auth/login HTTP/1.1\r\nTransfer-Encoding: chunked\r\n", 411},
      {"chunked upload",
       "POST " + UPLOAD_PATH + " HTTP/1.1\r\n" + auth + "Transfer-Encoding: chunked\r\n", 411},
      {"unreadable length", "POST /api/auth/login HTTP/1.1\r\nContent-Length: 12abc\r\n", 400},
      {"a NUL in the length", "POST /api/auth/login HTTP/1.1\r\nContent-Length: 5%00\r\n", 400},
      {"a body on a GET", "GET /api/health HTTP/1.1\r\nContent-Length: 10\r\n", 413},
      {"a body to no route", "POST /api/nothing HTTP/1.1\r\nContent-Length: 10\r\n", 413},
      {"sign-in waiting for 100 Continue",
       "POST /api/auth/login HTTP/1.1\r\nExpect: 100-continue\r\n" + sixty, 413},
      {"upload waiting for 100 Continue",
       "POST " + UPLOAD_PATH + " HTTP/1.1\r\nExpect: 100-continue\r\n" + sixty, 401},
  };
  for (const Case& c : cases) {
    RawConnection peer(service_->port());
    // The head and the first bytes of a body that never comes.
    ASSERT_TRUE(peer.send(c.head + "Content-Type: application/json\r\n\r\n{\"username\": \""));
    // Answered, and hung up on, with the body still unsent.
    EXPECT_TRUE(peer.closed_within(20s)) << c.what;
    const RawReply reply = parse_reply(peer.received);
    EXPECT_EQ(reply.status, c.status) << c.what << ": " << peer.received;
    EXPECT_TRUE(is_refusal(reply.body)) << c.what;
    EXPECT_NE(reply.head.find("Connection: close"), std::string::npos) << c.what;
    EXPECT_EQ(peer.received.find("100 Continue"), std::string::npos) << c.what;
  }
  // A body the route takes still gets its "100 Continue" and its answer.
  RawConnection peer(service_->port());
  ASSERT_TRUE(peer.send("POST /api/auth/logout HTTP/1.1\r\n" + auth +
                        "Expect: 100-continue\r\nContent-Length: 2\r\n\r\n"));
  ASSERT_TRUE(peer.receive_until("HTTP/1.1 100 Continue\r\n\r\n"));
  ASSERT_TRUE(peer.send("{}"));
  ASSERT_TRUE(peer.receive_until("\"ok\": true"));
}

TEST_P(Transport, StrangersCannotMakeTheServiceHoldTheirBodies) {
  // Eight sign-ins carrying 60 MiB of JSON and eight uploads without a sign-in, all at once, each
  // sending its whole body whatever the service answers.
  const std::string json_body = "{\"username\": \"" + std::string(SIXTY_MIB - 16, 'a') + "\"}";
  const std::string upload_body(SIXTY_MIB, 'P');
  const std::string length = "Content-Length: " + std::to_string(SIXTY_MIB) + "\r\n\r\n";
  std::vector<std::thread> strangers;
  for (int i = 0; i < 16; ++i) {
    strangers.emplace_back([&, i] {
      RawConnection peer(service_->port());
      const bool upload = i % 2 == 1;
      const std::string head = upload ? "POST " + UPLOAD_PATH + " HTTP/1.1\r\n" + length
                                      : "POST /api/auth/login HTTP/1.1\r\n" + length;
      const std::string& body = upload ? upload_body : json_body;
      if (!peer.send(head)) return;
      for (std::size_t sent = 0; sent < body.size(); sent += 1u << 20) {
        if (!peer.send(std::string_view(body).substr(sent, 1u << 20))) break;
      }
      peer.closed_within(60s);
    });
  }
  for (std::thread& t : strangers)
    t.join();
  EXPECT_EQ(get("/api/health").status, 200);
  EXPECT_LT(status_kib(service_->pid(), "VmHWM") / 1024, 200);
}

TEST_P(Transport, SlowHeadsNeitherHoldUpAnswersNorOutstayTheirDeadline) {
  std::vector<std::unique_ptr<RawConnection>> slow;
  for (int i = 0; i < 16; ++i) {
    slow.push_back(std::make_unique<RawConnection>(service_->port()));
    ASSERT_TRUE(slow.back()->send("GET /api/health HTTP/1.1\r\n"));
  }
  // Each adds a header line every 3 s, which no wait for a single read would ever end.
  std::atomic<bool> done{false};
  std::thread trickle([&] {
    for (int round = 0; round < 20 && !done; ++round) {
      std::this_thread::sleep_for(3s);
      for (auto& connection : slow)
        connection->send("X-Slow: " + std::to_string(round) + "\r\n");
    }
  });
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(get("/api/health").status, 200) << i;
  // The deadline for a whole head cuts every one, however steadily it trickles.
  for (auto& connection : slow) {
    EXPECT_TRUE(connection->closed_within(30s));
    EXPECT_EQ(connection->received.find("200 OK"), std::string::npos);
  }
  done = true;
  trickle.join();
}

TEST_P(Transport, AnswersGoUncompressedWhateverTheClientAccepts) {
  httplib::Client client = service_->client();
  client.set_decompress(false);
  for (const char* path : {"/api/health", "/api/status", "/api/modsList", "/api/nothing"}) {
    const auto res = client.Get(path, {{"Accept-Encoding", "br, gzip, deflate"}});
    ASSERT_TRUE(res) << path;
    EXPECT_FALSE(res->has_header("Content-Encoding")) << path;
    EXPECT_FALSE(parse_json_or_discarded(res->body).is_discarded()) << path;
  }
}

TEST_P(Transport, AClientCannotNameItsOwnAddress) {
  // Without a trusted proxy, every header that names an address is the client's own invention.
  for (int i = 0; i < 20; ++i) {
    const std::string n = std::to_string(i);
    const Reply r = sign_in("nobody" + n, "wrong password",
                            {{"X-Real-IP", "10.0." + n + ".1"},
                             {"X-Forwarded-For", "10.1." + n + ".1, 10.2." + n + ".1"}});
    EXPECT_EQ(r.status, 401) << i << ": " << r.raw;
  }
  const Reply r = sign_in("somebody", "wrong password",
                          {{"X-Real-IP", "10.9.9.9"}, {"X-Forwarded-For", "10.9.9.9"}});
  EXPECT_EQ(r.status, 429) << r.raw;
}

TEST_P(Transport, ATrustedProxyNamesTheClientOnlyWithOneWholeAddress) {
  launch({"--trusted-proxy", "127.0.0.1"});
  sign_up("victim");
  const httplib::Headers attacker = {{"X-Real-IP", "6.6.6.6"}};
  for (int i = 0; i < 20; ++i)
    EXPECT_EQ(sign_in("nobody" + std::to_string(i), "wrong password", attacker).status, 401) << i;
  EXPECT_EQ(sign_in("victim", "correct horse", attacker).status, 429);
  // The victim, behind the same proxy, signs in from an address of its own.
  EXPECT_EQ(sign_in("victim", "correct horse", {{"X-Real-IP", "5.5.5.5"}}).status, 200);
  struct Case {
    const char* what;
    httplib::Headers headers;
    int status;  // 429: taken as the attacker's address; 200: as the proxy's own
  };
  const std::vector<Case> cases = {
      {"the same address in IPv6 form", {{"X-Real-IP", "::FFFF:6.6.6.6"}}, 429},
      {"a NUL after it", {{"X-Real-IP", "6.6.6.6%00"}}, 200},
      {"a line after it", {{"X-Real-IP", "6.6.6.6%0Aevent=forged"}}, 200},
      {"a blank after it", {{"X-Real-IP", "6.6.6.6%20"}}, 200},
      {"a list", {{"X-Real-IP", "6.6.6.6, 5.5.5.5"}}, 200},
      {"a port", {{"X-Real-IP", "6.6.6.6:443"}}, 200},
      {"twice", {{"X-Real-IP", "6.6.6.6"}, {"X-Real-IP", "6.6.6.6"}}, 200},
      {"only X-Forwarded-For", {{"X-Forwarded-For", "6.6.6.6"}}, 200},
  };
  for (const Case& c : cases)
    EXPECT_EQ(sign_in("victim", "correct horse", c.headers).status, c.status) << c.what;
  // Each refused header is a warning; no request is logged under any other address.
  std::size_t warnings = 0;
  for (const std::string& line : log_lines()) {
    if (line.find("event=proxy_header_refused") != std::string::npos) ++warnings;
    const std::size_t at = line.find(" addr=");
    if (line.find("event=request") == std::string::npos || at == std::string::npos) continue;
    const std::string addr = line.substr(at + 6, line.find(' ', at + 6) - at - 6);
    EXPECT_TRUE(addr == "6.6.6.6" || addr == "5.5.5.5" || addr == "127.0.0.1") << line;
  }
  EXPECT_GE(warnings, 7u);
}

TEST_P(Transport, NothingARequestCarriesStartsALineOrAKeyInTheLog) {
  launch({"--trusted-proxy", "127.0.0.1"});
  // A line break, then a whole line as the service writes one, percent-escaped.
  const std::string escaped = "%0Atime=2025-01-01T00:00:00.000%2B0000%20level=info%20event=forged";
  EXPECT_EQ(get("/api/nothing" + escaped).status, 404);
  EXPECT_EQ(get("/api/health", "", {{"X-Real-IP", "1.2.3.4" + escaped}}).status, 200);
  EXPECT_EQ(get("/api/health", "", {{"X-Real-IP", "1.2.3.4%0D" + escaped}}).status, 200);
  EXPECT_EQ(get("/api/health", "", {{"X-Real-IP", "1.2.3.4%00" + escaped}}).status, 200);
  EXPECT_EQ(get("/api/health", "", {{"X-Real-IP", "1.2.3.4 event=forged"}}).status, 200);
  ASSERT_EQ(service_->stop(), 0);
  const std::vector<std::string> lines = log_lines();
  ASSERT_FALSE(lines.empty());
  std::size_t escaped_lines = 0;
  for (const std::string& line : lines) {
    EXPECT_TRUE(line.starts_with("time=")) << line;
    // Outside quoted values, no key but the service's own.
    std::size_t events = 0;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '\\') {
        ++i;
      } else if (line[i] == '"') {
        quoted = !quoted;
      } else if (!quoted && line.compare(i, 7, " event=") == 0) {
        ++events;
      }
    }
    EXPECT_FALSE(quoted) << line;
    EXPECT_EQ(events, 1u) << line;
    if (line.find("\\x0atime=") != std::string::npos) ++escaped_lines;
  }
  // The forged text is there, shown as what it is: in the path and in three headers' warnings.
  EXPECT_GE(escaped_lines, 4u);
}

HVK_SERVICE_SUITE(Transport);

TEST(ServiceTransportOptions, TheOldProxyOptionAndBadProxyAddressesStopTheStart) {
  TempDir dir;
  const auto run = [&](std::vector<std::string> args) {
    args.insert(args.end(), {"--data", (dir / "data").string(), "--listen", "127.0.0.1:0"});
    ChildProcess child(HALVIK_SERVICE_BINARY, args, (dir / "stderr").string());
    const auto line = child.read_line(60s);
    if (line && line->starts_with("listening on")) child.send(SIGTERM);
    const int code = child.wait();
    std::ifstream in(dir / "stderr");
    std::stringstream text;
    text << in.rdbuf();
    return std::make_pair(code, text.str());
  };
  const auto [old_code, old_text] = run({"--behind-proxy"});
  EXPECT_EQ(old_code, 2);
  EXPECT_NE(old_text.find("--trusted-proxy"), std::string::npos) << old_text;
  EXPECT_NE(old_text.find("X-Real-IP"), std::string::npos) << old_text;
  for (const char* bad : {"proxy.example.org", "10.0.0.0/8", "10.0.0.1:80", "", "fe80::1%lo"})
    EXPECT_EQ(run({"--trusted-proxy", bad}).first, 2) << bad;
  for (const char* good : {"10.0.0.1", "::1"})
    EXPECT_EQ(run({"--trusted-proxy", good}).first, 0) << good;
}

}  // namespace
}  // namespace hvk::test
