/*
 * Runs a real LoopbackHost on a local port and talks to it as the page would and as unwelcome
 * programs might. The fixture builds a small page folder and a table of two operations, then
 * starts the host, so each test has its own port and state. Ordinary requests go through an HTTP
 * client; malformed or unfinished ones go through raw sockets, because a client library would not
 * send them. Together the tests cover the token and Host checks, operation calls, size, depth and
 * time limits, page files, load signals, the event stream and the one-time ticket that is
 * exchanged for the token.
 */
#include "host/loopback_host.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "backend/bridge/operation_table.hpp"
#include "tests/support/raw_connection.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/wait.hpp"

namespace hvk {
namespace {

using namespace std::chrono_literals;

constexpr const char* TOKEN = "s3cret-token";

class LoopbackHostTest : public ::testing::Test {
 protected:
  // The page, the link and the operations are in place before start(), so a request cannot meet a
  // half-built host.
  LoopbackHostTest() {
    test::write_file(dir_ / "page" / "index.html",
                     "<!doctype html><html><head><title>页面</title></head><body></body></html>");
    test::write_file(dir_ / "page" / "js" / "app.js", "export const x = 1;\n");
    test::write_file(dir_ / "secret.txt", "outside");
    // A link inside the page folder that leads out of it. Some systems refuse to create links, so
    // the result is kept and the check that needs it can be skipped.
    links_work_ = test::make_symlink(dir_ / "secret.txt", dir_ / "page" / "leak.txt");
    const auto echo = [](const CallArgs& a) { return a.positional; };
    // The first parameter is required and the second defaults to 1, so a call with one argument
    // echoes two values.
    table_.add("echo", {"text", Param("times", 1)}, echo);
    table_.add("explode", {},
               [](const CallArgs&) -> json { throw std::runtime_error("坏了：磁盘已满"); });
    LoopbackHostOptions options;
    options.page_location = (dir_ / "page" / "index.html").string();
    options.token = TOKEN;
    host_ = std::make_unique<LoopbackHost>(table_, options);
    host_->start();
  }

  httplib::Client client() const {
    httplib::Client c("127.0.0.1", host_->port());
    // A host that hangs turns into an empty result after ten seconds, which the tests'
    // ASSERT_TRUE(res) reports.
    c.set_read_timeout(10s);
    return c;
  }

  // Sends the right token unless other headers are given; pass {} to call without it.
  httplib::Result call(const std::string& name, const std::string& body,
                       httplib::Headers headers = {{"X-Hvk-Token", TOKEN}}) const {
    return client().Post(("/__hvk/call/" + name).c_str(), headers, body, "application/json");
  }

  test::TempDir dir_;
  bool links_work_ = false;
  OperationTable table_;
  std::unique_ptr<LoopbackHost> host_;
};

TEST_F(LoopbackHostTest, EveryBridgeRequestButTheScriptNeedsTheToken) {
  struct Case {
    const char* path;
    httplib::Headers headers;
    int status;
  };
  const std::string events = std::string("/__hvk/events?token=") + TOKEN;
  // The wrong tokens include one of the right length that differs in its last character and one
  // that is only the beginning of the real one, so a comparison that stops early would be caught.
  const Case cases[] = {
      {"/__hvk/ops", {}, 403},
      {"/__hvk/ops", {{"X-Hvk-Token", "s3cret-tokem"}}, 403},
      {"/__hvk/ops", {{"X-Hvk-Token", "s3cret"}}, 403},
      {"/__hvk/ops", {{"X-Hvk-Token", TOKEN}}, 200},
      {"/__hvk/events", {}, 403},
      {"/__hvk/events?token=wrong", {}, 403},
      // The query form is for the event stream only.
      {"/__hvk/ops?token=s3cret-token", {}, 403},
      {"/__hvk/bridge.js", {}, 200},
      {"/__hvk/nothing", {{"X-Hvk-Token", TOKEN}}, 404},
      {"/", {}, 200},
  };
  for (const Case& c : cases) {
    const auto res = client().Get(c.path, c.headers);
    ASSERT_TRUE(res) << c.path;
    EXPECT_EQ(res->status, c.status) << c.path;
    // Without this header a browser keeps scripts of other origins from reading the answer.
    EXPECT_FALSE(res->has_header("Access-Control-Allow-Origin"));
  }
  EXPECT_EQ(call("echo", "[1]", {})->status, 403);
}

// The right token is sent here, so the 403 can only come from the Host check. A web page whose
// name has been made to resolve to the loopback address still sends its own name in this header,
// and is turned away by it.
TEST_F(LoopbackHostTest, AnyOtherHostIsRefused) {
  for (const char* path : {"/", "/__hvk/ops", "/__hvk/bridge.js"}) {
    // Even localhost with the right port is refused, as is the right address with the wrong port:
    // the header has to match the host's own address and port.
    for (const std::string& host : {std::string("localhost:") + std::to_string(host_->port()),
                                    std::string("evil.example"), std::string("127.0.0.1:1")}) {
      const auto res = client().Get(path, {{"Host", host}, {"X-Hvk-Token", TOKEN}});
      ASSERT_TRUE(res);
      EXPECT_EQ(res->status, 403) << path << " " << host;
    }
  }
}

TEST_F(LoopbackHostTest, CallsAnswerWithResultsOrErrors) {
  struct Case {
    const char* name;
    const char* body;
    int status;
    json answer;
  };
  // An empty body counts as a call without arguments, hence the missing 'text' rather than a JSON
  // error. Wrong arguments and failures inside an operation give 500, an unknown name 404 and
  // broken JSON 400; "kind" lets the page tell them apart.
  const Case cases[] = {
      {"echo", R"(["坦克"])", 200, json::array({"坦克", 1})},
      {"echo", "", 500,
       json{{"error", "echo() missing required argument: 'text'"}, {"kind", "bad_input"}}},
      {"echo", "[1, 2, 3]", 500,
       json{{"error", "echo() takes 2 positional arguments but 3 were given"},
            {"kind", "bad_input"}}},
      {"explode", "[]", 500, json{{"error", "坏了：磁盘已满"}, {"kind", "unknown"}}},
      {"nothing", "[]", 404, json{{"error", "unknown operation: nothing"}, {"kind", "not_found"}}},
      {"echo", "[1,", 400, json{{"error", "请求内容不是有效的 JSON"}, {"kind", "bad_input"}}},
  };
  for (const Case& c : cases) {
    const auto res = call(c.name, c.body);
    ASSERT_TRUE(res) << c.name;
    EXPECT_EQ(res->status, c.status) << c.body;
    // Compared as parsed JSON, so neither key order nor escaping matters here; the check after the
    // loop covers the raw characters.
    EXPECT_EQ(json::parse(res->body), c.answer) << c.body;
  }
  // Non-ASCII text travels as the characters themselves.
  EXPECT_NE(call("echo", R"(["坦克"])")->body.find("坦克"), std::string::npos);
}

// The host runs inside the test process, so a parser that overflowed the stack on such a body
// would end the whole test run, not just one request.
TEST_F(LoopbackHostTest, CallBodiesNestedTooDeepAreRefusedAndTheHostLivesOn) {
  // For example, nested(2, "1") gives [[1]].
  const auto nested = [](int depth, std::string_view inner) {
    return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
  };
  // Puts the deep part inside an object member with another member after it, so depth is shown to
  // count through objects as well as plain arrays.
  const std::string deep_object = "[{\"a\": " + nested(12000, "1") + ", \"b\": 1}]";
  // The last body is 65 levels deep, one more than is allowed: 63 levels inside one more pair of
  // brackets make 64, and that is accepted below.
  for (const std::string& body : {nested(20000, ""), deep_object, nested(65, "")}) {
    const auto res = call("echo", body);
    ASSERT_TRUE(res) << body.size();
    EXPECT_EQ(res->status, 400) << body.size();
  }
  // As deep as any input may be still arrives.
  const auto res = call("echo", "[" + nested(63, "") + "]");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
}

TEST_F(LoopbackHostTest, BodiesAreTakenOnlyForCallsAndOnlyWithAFittingLength) {
  struct Case {
    const char* head;
    const char* answer;
  };
  // The right token goes along, so a refusal cannot be mistaken for a 403.
  const std::string token = std::string("X-Hvk-Token: ") + TOKEN + "\r\n";
  // The first length is 16 MiB plus one byte (16777216 + 1). Paths that take no body refuse even
  // 1000 bytes, and a chunked call is refused because it states no length.
  const Case cases[] = {
      {"POST /__hvk/call/echo HTTP/1.1\r\nContent-Length: 16777217\r\n", "HTTP/1.1 413"},
      {"POST /__hvk/call/echo HTTP/1.1\r\nContent-Length: -1\r\n", "HTTP/1.1 400"},
      {"GET / HTTP/1.1\r\nContent-Length: 1000\r\n", "HTTP/1.1 413"},
      {"POST /__hvk/claim HTTP/1.1\r\nContent-Length: 1000\r\n", "HTTP/1.1 413"},
      {"POST /__hvk/call/echo HTTP/1.1\r\nTransfer-Encoding: chunked\r\n", "HTTP/1.1 411"},
  };
  for (const Case& c : cases) {
    test::RawConnection peer(host_->port());
    // Only the headers are sent, not the announced body, so the host has to decide from the
    // headers alone.
    ASSERT_TRUE(peer.send(std::string(c.head) + token +
                          "Host: 127.0.0.1:" + std::to_string(host_->port()) + "\r\n\r\n"));
    EXPECT_TRUE(peer.receive_until("\r\n\r\n")) << c.head;
    // Only the status code is compared, as the reason phrase after it may vary.
    EXPECT_TRUE(peer.received.starts_with(c.answer)) << c.head << peer.received;
    // Nothing more is read from a refused peer.
    EXPECT_TRUE(peer.closed_within(10s)) << c.head;
  }
}

TEST_F(LoopbackHostTest, AChunkedBodyClaimingAGibibyteIsNotTaken) {
  test::RawConnection peer(host_->port());
  // The chunk size is hexadecimal: 40000000 is 1073741824 bytes, one gibibyte.
  ASSERT_TRUE(peer.send(std::string("POST /__hvk/call/echo HTTP/1.1\r\nX-Hvk-Token: ") + TOKEN +
                        "\r\nHost: 127.0.0.1:" + std::to_string(host_->port()) +
                        "\r\nTransfer-Encoding: chunked\r\n\r\n40000000\r\n"));
  const std::string block(1 << 20, '[');
  std::size_t sent = 0;
  // Sends 1 MiB blocks until the host hangs up or 256 have gone out. A failed send is the expected
  // way out and leaves the total below the limit.
  while (sent < (256u << 20) && peer.send(block))
    sent += block.size();
  // The host hung up long before a quarter of the claimed gibibyte.
  EXPECT_LT(sent, 256u << 20);
  EXPECT_EQ(call("echo", "[1]")->status, 200);
}

// Open streams and unfinished requests both hold connections. If either used up what the host has
// for serving requests, the page's calls would stall behind them.
TEST_F(LoopbackHostTest, SlowStrangersAndOpenEventStreamsLeaveThePageItsCalls) {
  const std::string host = "Host: 127.0.0.1:" + std::to_string(host_->port()) + "\r\n";
  std::vector<std::unique_ptr<test::RawConnection>> streams;
  for (int i = 0; i < 40; ++i) {
    auto stream = std::make_unique<test::RawConnection>(host_->port());
    ASSERT_TRUE(stream->send(std::string("GET /__hvk/events?token=") + TOKEN + " HTTP/1.1\r\n" +
                             host + "\r\n"));
    // The opening text shows that the host is really serving this stream before the next one is
    // opened.
    ASSERT_TRUE(stream->receive_until("retry: 1000")) << i;
    streams.push_back(std::move(stream));
  }
  std::vector<std::unique_ptr<test::RawConnection>> strangers;
  for (int i = 0; i < 64; ++i) {
    strangers.push_back(std::make_unique<test::RawConnection>(host_->port()));
    // There is no blank line, so the request stays unfinished and the host is left waiting for
    // more headers.
    ASSERT_TRUE(strangers.back()->send("GET /__hvk/ops HTTP/1.1\r\n"));
  }
  // Each stranger sends one more header line every 3 s, which no per-read time-out would end.
  std::atomic<bool> done{false};
  // Ten rounds of three seconds keep the lines coming for up to 30 s. The flag is read once a
  // round, so the join below may take about three seconds.
  std::thread trickle([&] {
    for (int round = 0; round < 10 && !done; ++round) {
      std::this_thread::sleep_for(3s);
      for (auto& stranger : strangers)
        stranger->send("X-Slow: " + std::to_string(round) + "\r\n");
    }
  });
  // These calls are made while the strangers are still connected, so they show that the page does
  // not have to wait for them to be dropped.
  for (int i = 0; i < 5; ++i) {
    const auto res = call("echo", "[\"still here\"]");
    ASSERT_TRUE(res) << i;
    EXPECT_EQ(res->status, 200);
  }
  // The streams are idle but finished their requests, so they have to stay connected.
  EXPECT_EQ(host_->events().connected(), 40u);
  int dropped = 0;
  for (auto& stranger : strangers)
    dropped += stranger->closed_within(20s) ? 1 : 0;
  done = true;
  trickle.join();
  // Lines kept arriving, so dropping the strangers takes a limit on the whole request and not just
  // on the gap between reads.
  EXPECT_EQ(dropped, 64);
  EXPECT_EQ(call("echo", "[1]")->status, 200);
}

TEST_F(LoopbackHostTest, OperationListIsAsciiJsonOfTheTable) {
  const auto res = client().Get("/__hvk/ops", {{"X-Hvk-Token", TOKEN}});
  ASSERT_TRUE(res);
  // Compared as text rather than parsed, so escaping and layout have to match as well.
  EXPECT_EQ(res->body, dump_line(table_.operation_list(), true));
  EXPECT_EQ(res->get_header_value("Content-Type"), "application/json; charset=utf-8");
}

TEST_F(LoopbackHostTest, ServesThePageWithTheBridgeScriptAndNothingOutsideIt) {
  const auto index = client().Get("/");
  ASSERT_TRUE(index);
  // The bridge script stands first in the head, so it runs before the page's own scripts.
  EXPECT_EQ(index->body,
            "<!doctype html><html><head><script src=\"/__hvk/bridge.js\"></script><title>页面"
            "</title></head><body></body></html>");
  const auto script = client().Get("/js/app.js");
  ASSERT_TRUE(script);
  EXPECT_EQ(script->status, 200);
  EXPECT_EQ(script->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
  // Covers steps up from the root and from a subfolder, percent-encoded dots, a missing file and a
  // folder. All give the same 404, so the answer does not reveal whether something exists outside.
  for (const char* path :
       {"/../secret.txt", "/js/../../secret.txt", "/%2e%2e/secret.txt", "/missing.js", "/js"}) {
    const auto res = client().Get(path);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404) << path;
  }
  // Skipping ends the test at this point, so it comes after the checks that need no link.
  if (!links_work_) GTEST_SKIP() << "this system makes no symbolic links, so no link leads out";
  const auto leak = client().Get("/leak.txt");
  ASSERT_TRUE(leak);
  EXPECT_EQ(leak->status, 404);
}

// The signals follow the page's own requests: serving the page sets before_load, serving the
// bridge script sets ready, and fetching the operation list sets loaded. The requests are made one
// at a time to show that none of them sets a later signal early.
TEST_F(LoopbackHostTest, PageLoadRunsBeforeLoadReadyLoaded) {
  PageSignals& signals = host_->signals();
  EXPECT_FALSE(signals.before_load.is_set());
  ASSERT_TRUE(client().Get("/"));
  EXPECT_TRUE(signals.before_load.is_set());
  EXPECT_FALSE(signals.ready.is_set());
  const auto script = client().Get("/__hvk/bridge.js");
  ASSERT_TRUE(script);
  EXPECT_NE(script->body.find("hvk:ready"), std::string::npos);
  EXPECT_TRUE(signals.ready.is_set());
  EXPECT_FALSE(signals.loaded.is_set());
  ASSERT_TRUE(client().Get("/__hvk/ops", {{"X-Hvk-Token", TOKEN}}));
  EXPECT_TRUE(signals.loaded.is_set());
  // A reload starts over.
  ASSERT_TRUE(client().Get("/index.html"));
  // Serving the page again clears both later signals, so waiting on them after a reload means
  // waiting for the new page. The index asked for by name counts as a page load just like "/".
  EXPECT_FALSE(signals.ready.is_set());
  EXPECT_FALSE(signals.loaded.is_set());
}

TEST_F(LoopbackHostTest, EventsReachAConnectedStream) {
  std::string received;
  std::mutex mutex;
  std::condition_variable arrived;
  std::thread reader([&] {
    client().Get((std::string("/__hvk/events?token=") + TOKEN).c_str(),
                 [&](const char* data, std::size_t length) {
                   std::lock_guard lock(mutex);
                   received.append(data, length);
                   arrived.notify_all();
                   // Returning false ends the download, here once a blank line follows the first
                   // "data:". Before any data has come, the inner find gives npos and the outer
                   // search from there gives npos too, so reading goes on.
                   return received.find("\n\n", received.find("data:")) == std::string::npos;
                 });
  });
  // The hub keeps nothing for pages that connect later, so a line published before the stream is
  // subscribed would be lost.
  ASSERT_TRUE(test::wait_until([&] { return host_->events().connected() == 1; }));
  host_->events().publish(
      "window.dispatchEvent(new CustomEvent('rw:toast', {detail:{\"message\": \"完成\"}}));");
  {
    // The reader appends under the same mutex, so the text cannot change while the condition is
    // tested.
    std::unique_lock lock(mutex);
    arrived.wait(lock, [&] { return received.find("完成\"}}));\n\n") != std::string::npos; });
  }
  // After the join no other thread touches the text, so it is read without the lock.
  reader.join();
  EXPECT_NE(received.find("data: window.dispatchEvent(new CustomEvent('rw:toast', "
                          "{detail:{\"message\": \"完成\"}}));\n\n"),
            std::string::npos);
}

TEST_F(LoopbackHostTest, StopEndsOpenEventStreams) {
  std::atomic<bool> connected_once{false};
  std::thread reader([&] {
    client().Get((std::string("/__hvk/events?token=") + TOKEN).c_str(),
                 [&](const char*, std::size_t) {
                   connected_once = true;
                   // The reader itself does not stop, so only the host can end this stream; if
                   // stop() left it open, the join below would hang.
                   return true;
                 });
  });
  // No event is published here: the first bytes are the stream's own opening text, and they show
  // that it is being served.
  ASSERT_TRUE(test::wait_until([&] { return connected_once.load(); }));
  host_->stop();
  reader.join();
  EXPECT_EQ(host_->events().connected(), 0u);
}

// The address goes to other programs' command lines: it carries a ticket that buys the token once.
TEST_F(LoopbackHostTest, PageUrlCarriesAOneTimeTicketForTheToken) {
  // The ticket sits in the fragment, which browsers keep to themselves and do not send with a
  // request.
  const std::string prefix = "http://127.0.0.1:" + std::to_string(host_->port()) + "/#ticket=";
  const std::string url = host_->page_url();
  ASSERT_TRUE(url.starts_with(prefix)) << url;
  const std::string ticket = url.substr(prefix.size());
  EXPECT_EQ(ticket.size(), 64u);
  EXPECT_EQ(url.find(TOKEN), std::string::npos);

  const auto claim = [&](const httplib::Headers& headers) {
    return client().Post("/__hvk/claim", headers, "", "text/plain");
  };
  EXPECT_EQ(claim({})->status, 403);
  // A wrong ticket does not use up the right one: the claim that follows these two refusals still
  // succeeds.
  EXPECT_EQ(claim({{"X-Hvk-Ticket", ticket + "0"}})->status, 403);
  const auto first = claim({{"X-Hvk-Ticket", ticket}});
  ASSERT_EQ(first->status, 200);
  EXPECT_EQ(json::parse(first->body), (json{{"token", TOKEN}}));
  // The first success spent the ticket, so someone who reads the address later gets nothing for
  // it.
  EXPECT_EQ(claim({{"X-Hvk-Ticket", ticket}})->status, 403);

  // A window that opens the page afresh gets a new ticket, good once; the old one stays void.
  const std::string renewed = host_->renewed_page_url().substr(prefix.size());
  // The renewed address has the same beginning, so cutting off the prefix leaves just the new
  // ticket.
  EXPECT_NE(renewed, ticket);
  EXPECT_EQ(claim({{"X-Hvk-Ticket", ticket}})->status, 403);
  EXPECT_EQ(claim({{"X-Hvk-Ticket", renewed}})->status, 200);
  EXPECT_EQ(claim({{"X-Hvk-Ticket", renewed}})->status, 403);
}

}  // namespace
}  // namespace hvk
