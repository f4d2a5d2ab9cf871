/*
 * Drives RtsboxAPI against a local server whose answer each test can set, then checks what was
 * sent and what came back. answer() fills the body, status and content type; the handler returns
 * them and stores the request in requests_. The cases tell three outcomes apart: items, an empty
 * list when nothing was found, and an RtsboxAPIError with text for the user.
 */
#include "backend/catalog/rtsbox_api.hpp"

#include <gtest/gtest.h>

#include <mutex>

#include "tests/support/local_http_server.hpp"
#include "tests/support/log_capture.hpp"

namespace hvk {
namespace {

class RtsboxAPITest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.server().Post("/api/search_bbs.php",
                          [this](const httplib::Request& req, httplib::Response& res) {
                            std::lock_guard lock(mutex_);
                            // Copied, because the reference does not outlive the handler.
                            requests_.push_back(req);
                            res.status = status_;
                            // An empty value sends no header at all, so a later answer leaves the
                            // client's cookie untouched.
                            if (!set_cookie_.empty()) res.set_header("Set-Cookie", set_cookie_);
                            res.set_content(body_, content_type_);
                          });
    server_.start();
  }

  RtsboxAPI client() const { return RtsboxAPI(server_.url("/api/search_bbs.php")); }

  // Writes without taking the lock, so call it while no request is under way.
  void answer(std::string body, int status = 200, std::string type = "application/json") {
    body_ = std::move(body);
    status_ = status;
    content_type_ = std::move(type);
  }

  // At least one request must have arrived, since back() on an empty vector is undefined.
  std::string last_body() {
    std::lock_guard lock(mutex_);
    return requests_.back().body;
  }

  test::LocalHttpServer server_;
  std::mutex mutex_;
  std::vector<httplib::Request> requests_;
  // The default is a successful search without results, so tests that look just at the request
  // need not call answer().
  std::string body_ = R"({"code": 200, "data": []})";
  int status_ = 200;
  std::string content_type_ = "application/json";
  std::string set_cookie_;
};

TEST_F(RtsboxAPITest, TheSiteSessionKeepsItsCookies) {
  const auto set_cookie = [this](std::string value) {
    std::lock_guard lock(mutex_);
    set_cookie_ = std::move(value);
  };
  set_cookie("bbs_sid=abc123; Path=/");
  // One client serves both calls. client() builds a new one each time, and the cookie has to carry
  // over from the first call to the second.
  const RtsboxAPI api = client();
  api.search_mods("a");
  // The second answer sets nothing, so a cookie in the second request can come only from what the
  // client kept.
  set_cookie("");
  api.search_maps("b");
  std::lock_guard lock(mutex_);
  ASSERT_EQ(requests_.size(), 2u);
  EXPECT_EQ(requests_[0].get_header_value("Cookie"), "");
  EXPECT_EQ(requests_[1].get_header_value("Cookie"), "bbs_sid=abc123");
}

TEST_F(RtsboxAPITest, SendsTheFormAndHeaders) {
  answer(
      R"({"code": 200, "message": "ok", "data": [{"title": "坦克", "downurl": "u", "extra": 1}]})");
  const json items = client().search_mods("  坦克 大战 ", 3);
  EXPECT_EQ(items, json::parse(R"([{"title": "坦克", "downurl": "u", "extra": 1}])"));
  std::lock_guard lock(mutex_);
  const httplib::Request& req = requests_.back();
  // The keyword loses its outer blanks and the one inside becomes a plus sign. search_mods sends 4
  // as bbs_id, where search_maps sends 5.
  EXPECT_EQ(req.body, "bbs_id=4&keyword=%E5%9D%A6%E5%85%8B+%E5%A4%A7%E6%88%98&page=3");
  EXPECT_EQ(req.get_header_value("X-Requested-With"), "XMLHttpRequest");
  EXPECT_EQ(req.get_header_value("Accept"), "application/json, text/javascript, */*; q=0.01");
  // Both headers follow from the endpoint's own address: Referer is the site root with its slash,
  // Origin the same without it.
  EXPECT_EQ(req.get_header_value("Referer"), server_.url("/"));
  EXPECT_EQ(req.get_header_value("Origin"), server_.url(""));
  EXPECT_TRUE(req.get_header_value("User-Agent").starts_with("Mozilla/5.0 (Windows NT 10.0"));
}

TEST_F(RtsboxAPITest, BlankKeywordBecomesWildcard) {
  for (const std::string keyword : {"   ", "", "\t\n"}) {
    client().search_maps(keyword, 1);
    // %25 is the form encoding of a single percent sign, which is sent in place of a blank
    // keyword.
    EXPECT_EQ(last_body(), "bbs_id=5&keyword=%25&page=1") << keyword;
  }
}

TEST_F(RtsboxAPITest, BodiesThatMeanNoResults) {
  // A 404 page counts as no results, unlike the statuses in the outage test. So do an empty body
  // with status 200, a body that is not an object, and data that is not a list.
  const std::pair<std::string, int> cases[] = {
      {"<html>暂无数据</html>", 404},
      {"", 200},
      {"[1, 2]", 200},
      {R"({"code": 200, "data": null})", 200},
      {R"({"code": 200, "data": {"a": 1}})", 200},
  };
  for (const auto& [body, status] : cases) {
    answer(body, status);
    EXPECT_EQ(client().search_mods("x"), json::array()) << body;
  }
  // Blank lines in front of the JSON must not spoil it.
  answer("\n\n  " + std::string(R"({"code": 200, "data": [{"title": "t"}]})"));
  EXPECT_EQ(client().search_mods("x").size(), 1u);
}

TEST_F(RtsboxAPITest, AnOutageSaysTheSiteIsUnavailableNotThatNothingWasFound) {
  // The status decides before the body does: an empty body means no results with 200 but an outage
  // with 503. 429 is treated like the 5xx statuses.
  const std::pair<std::string, int> cases[] = {
      {"<html><body>502 Bad Gateway</body></html>", 502},
      {"", 503},
      {"Service Unavailable", 500},
      {"<html>Too Many Requests</html>", 429},
  };
  for (const auto& [body, status] : cases) {
    answer(body, status, "text/html");
    test::LogCapture log;
    try {
      client().search_mods("x");
      // Reached when nothing was thrown. ADD_FAILURE does not return, so the remaining statuses
      // are still tried.
      ADD_FAILURE() << "no error for HTTP " << status;
    } catch (const RtsboxAPIError& e) {
      EXPECT_EQ(std::string(e.what()),
                "资源站暂时无法访问（HTTP " + std::to_string(status) + "），请稍后再试");
    }
    EXPECT_TRUE(log.contains("[WARNING] backend.rtsbox_api: rtsbox 暂时无法访问：HTTP " +
                             std::to_string(status)))
        << log.text();
  }
}

TEST_F(RtsboxAPITest, ErrorsCarryTheUserText) {
  // Gives the error's text, or "no error" when nothing was thrown, so a missing exception shows up
  // as a failed comparison.
  const auto error_of = [&](std::string body) {
    answer(std::move(body));
    try {
      client().search_mods("x");
    } catch (const RtsboxAPIError& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  EXPECT_EQ(error_of(R"({"code": 404, "message": "x"})"), "API 返回错误：code=404 message=x");
  // The code has to be the number 200; the same digits as text are an error. A missing member
  // reads as None.
  EXPECT_EQ(error_of(R"({"code": "200", "data": []})"), "API 返回错误：code=200 message=None");
  EXPECT_EQ(error_of(R"({"data": []})"), "API 返回错误：code=None message=None");

  const std::string broken = "{broken\n" + std::string(300, 'x');
  const std::string text = error_of(broken);
  // The quoted body is cut to 200 characters, with its newline turned into a blank: "{broken "
  // takes 8, which leaves 192 of the 300 x.
  EXPECT_EQ(text, "响应不是合法 JSON：{broken " + std::string(192, 'x'));
}

TEST_F(RtsboxAPITest, TransportFailureIsLoggedAndReported) {
  // Taken while the server still runs. After stop() nothing listens there, so the request fails in
  // transport.
  const std::string url = server_.url("/api/search_bbs.php");
  server_.stop();
  test::LogCapture log;
  RtsboxAPI api(url, std::chrono::seconds(2));
  try {
    api.search_mods("x");
    FAIL() << "expected an error";
  } catch (const RtsboxAPIError& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("网络请求失败：")) << e.what();
  }
  EXPECT_TRUE(log.contains("[WARNING] backend.rtsbox_api: rtsbox 网络请求失败："));
}

TEST_F(RtsboxAPITest, ConcurrentSearchesShareOneClient) {
  answer(R"({"code": 200, "data": [{"title": "t"}]})");
  // All eight threads call this one object without a lock of their own, so it has to allow
  // searches at the same time.
  const RtsboxAPI api = client();
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      for (int j = 0; j < 5; ++j)
        if (api.search_mods("k", i).size() == 1) ++good;
    });
  for (auto& t : threads)
    t.join();
  // Eight threads with five searches each. The joins above make the count final before it is read.
  EXPECT_EQ(good.load(), 40);
}

}  // namespace
}  // namespace hvk
