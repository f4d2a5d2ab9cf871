/*
 * Calls search_mods against a local HTTP server standing in for the resource site. The server
 * answers each request with one item built from the page number and records the request body, so a
 * test can compare the items returned with the requests actually sent.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "tests/support/bridge_fixture.hpp"
#include "tests/support/local_http_server.hpp"

namespace hvk {
namespace {

// The resource site's search through the page's operations: how the page's values are read.
class SearchOperationsTest : public test::BridgeFixture {
 protected:
  void SetUp() override {
    // The route is set before the server starts, and SetUp finishes before a test body can use the
    // bridge. Requests are handled on the server's own threads, hence the lock around bodies_.
    site_.server().Post(
        "/api/search_bbs.php", [this](const httplib::Request& req, httplib::Response& res) {
          const std::string page = req.get_param_value("page");
          {
            std::lock_guard lock(mutex_);
            bodies_.push_back(req.body);
          }
          const json item{{"title", "t" + page}, {"downurl", "u" + page}};
          res.set_content(json{{"code", 200}, {"data", {item}}}.dump(), "application/json");
        });
    site_.start();
  }
  BridgeOptions options() override {
    BridgeOptions o = BridgeFixture::options();
    o.rtsbox_url = site_.url("/api/search_bbs.php");
    return o;
  }
  json search(const json& args) { return bridge().call("search_mods", args); }
  // Hands over the recorded bodies and leaves the list empty, so each check sees only the requests
  // made since the previous one.
  std::vector<std::string> bodies() {
    std::lock_guard lock(mutex_);
    return std::exchange(bodies_, {});
  }

  test::LocalHttpServer site_;
  std::mutex mutex_;
  std::vector<std::string> bodies_;
};

TEST_F(SearchOperationsTest, PageCountsAreReadLooselyAndHeldToTen) {
  // Fractions are cut (2.7 gives 2), blanks around digits are ignored, and the result is held
  // between 1 and 10, so -4 gives 1 and 25 gives 10. Null and empty text give 1.
  const std::pair<json, std::size_t> cases[] = {{0, 1},   {nullptr, 1}, {"", 1}, {25, 10},
                                                {2.7, 2}, {" 3 ", 3},   {-4, 1}, {true, 1}};
  for (const auto& [pages, count] : cases) {
    EXPECT_EQ(search(json::array({"kw", 1, pages}))["items"].size(), count) << pages;
    EXPECT_EQ(bodies().size(), count) << pages;
  }
  // Text that is no number throws out of the call instead of giving an error record, and no
  // request may have gone out by then.
  try {
    search(json::array({"kw", 1, "many"}));
    ADD_FAILURE() << "an unreadable page count is a failed call";
  } catch (const OperationError& e) {
    EXPECT_STREQ(e.what(), "pages 必须是整数：\"many\"");
  }
  EXPECT_TRUE(bodies().empty());
}

TEST_F(SearchOperationsTest, TheFirstPageIsAJsonWholeNumberAndTheKeywordIsText) {
  // The first page is read more strictly than the page count: even "2" is refused, here with a
  // record that still carries an empty items list.
  for (const json& page : {json("2"), json(2.5), json()})
    EXPECT_EQ(search(json::array({"kw", page, 1})), (json{{"items", json::array()},
                                                          {"error", "搜索失败：页码必须是整数"},
                                                          {"kind", "bad_input"}}))
        << page;
  EXPECT_TRUE(bodies().empty());
  // A null keyword is sent as "%", which is %25 once encoded, while the number 42 below is sent as
  // its digits.
  search(json::array({nullptr, 3, 1}));
  EXPECT_EQ(bodies(), std::vector<std::string>{"bbs_id=4&keyword=%25&page=3"});
  search(json::array({42, 1, 1}));
  EXPECT_EQ(bodies(), std::vector<std::string>{"bbs_id=4&keyword=42&page=1"});
}

}  // namespace
}  // namespace hvk
