/*
 * Runs searches against a local HTTP server that plays the resource site, and checks paging,
 * duplicates, errors and the marks put on items. page() fills pages_, the server's handler serves
 * them and notes the asked numbers in asked_, and search() hands the client and the index to
 * search_resources. The last test uses an index alone, looking names up by kind without giving a
 * folder.
 */
#include "backend/catalog/resource_search.hpp"

#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "tests/support/game_location.hpp"
#include "tests/support/local_http_server.hpp"
#include "tests/support/temp_dir.hpp"

namespace hvk {
namespace {

json item(const std::string& title, const std::string& url) {
  return json{{"title", title}, {"downurl", url}, {"img", "i"}, {"bbsurl", "b"}};
}

// A resource site whose pages are set per test; remembers which pages were asked.
class ResourceSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_ / "mods" / "units");
    server_.server().Post(
        "/api/search_bbs.php", [this](const httplib::Request& req, httplib::Response& res) {
          // The handler runs on a thread of the server and appends to asked_, hence the lock.
          std::lock_guard lock(mutex_);
          const int page = std::stoi(req.get_param_value("page"));
          asked_.push_back(page);
          // A page that no test has set answers as a valid empty list, which is what ends a walk.
          const auto it = pages_.find(page);
          res.set_content(
              it == pages_.end() ? json{{"code", 200}, {"data", json::array()}}.dump() : it->second,
              "application/json");
        });
    server_.start();
    api_ = std::make_unique<RtsboxAPI>(server_.url("/api/search_bbs.php"));
  }

  // Stored as finished text, not as JSON, so that a test can also put a raw error body into
  // pages_.
  void page(int number, const json& items) {
    pages_[number] = json{{"code", 200}, {"data", items}}.dump();
  }

  // The first page is optional so that a test can leave the page number out; it is passed on
  // unchanged.
  json search(std::int64_t pages, std::optional<long> first = 1) {
    return search_resources(*api_, index_, "mod", "kw", first, pages);
  }

  std::vector<std::string> titles(const json& result) {
    std::vector<std::string> out;
    for (const json& i : result["items"])
      out.push_back(i["title"]);
    return out;
  }

  test::TempDir dir_;
  test::LocalHttpServer server_;
  std::mutex mutex_;
  std::map<int, std::string> pages_;
  std::vector<int> asked_;
  std::unique_ptr<RtsboxAPI> api_;
  // The callback reads dir_ when it runs, so dir_ has to outlive the index; declared earlier, it
  // is destroyed later.
  InstalledIndex index_{[this] { return test::game_at(dir_.path()); }};
};

TEST_F(ResourceSearchTest, PagesAreReadAndHeldToTen) {
  for (int p = 1; p <= 12; ++p)
    page(p, json::array({item("t" + std::to_string(p), "u")}));
  // The page count is held between 1 and 10: 25 asks for ten of the twelve pages, and 0 and -4
  // still ask for one. Every page holds one item with a title of its own, so items and requests
  // come to the same number.
  const std::pair<std::int64_t, std::size_t> cases[] = {
      {0, 1}, {1, 1}, {25, 10}, {10, 10}, {2, 2}, {3, 3}, {-4, 1},
  };
  for (const auto& [pages, count] : cases) {
    // Without this the requests of earlier cases would be counted again.
    asked_.clear();
    EXPECT_EQ(search(pages)["items"].size(), count) << pages;
    EXPECT_EQ(asked_.size(), count);
  }
}

TEST_F(ResourceSearchTest, EmptyPageEndsTheWalkAndDuplicatesKeepTheirFirstPlace) {
  // Items are duplicates when title and downurl both match: the second A with 1 goes, while B with
  // 9 stays beside B with 2. The plain text entry on page 2 is left out.
  page(1, json::array({item("A", "1"), item("B", "2"), item("A", "1")}));
  page(2, json::array({item("C", "3"), item("B", "9"), json("not an item")}));
  page(3, json::array({item("A", "1"), item("D", "4")}));
  // Page 4 is not set and so comes back empty; this page lies behind it and must not be asked for.
  page(5, json::array({item("E", "5")}));
  const json result = search(5);
  EXPECT_EQ(titles(result), (std::vector<std::string>{"A", "B", "C", "B", "D"}));
  EXPECT_EQ(asked_, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_TRUE(result["error"].is_null());
}

TEST_F(ResourceSearchTest, SiteErrorDropsEverything) {
  page(1, json::array({item("A", "1")}));
  page(2, json::array({item("B", "2")}));
  // Pages 1 and 2 have been read by then, yet their items are not returned: one failing page
  // empties the whole result.
  pages_[3] = R"({"code": 500, "message": "busy"})";
  const json result = search(5);
  EXPECT_EQ(result, (json{{"items", json::array()},
                          {"error", "API 返回错误：code=500 message=busy"},
                          {"kind", "server"}}));
  // A missing page number is reported in the same error field, not thrown.
  EXPECT_EQ(search(1, std::nullopt)["error"], "搜索失败：页码必须是整数");
}

TEST_F(ResourceSearchTest, ItemsAreMarkedWithFolderVersionAndInstalled) {
  test::write_file(dir_ / "mods" / "units" / "Tank.rwmod", "x");
  std::filesystem::create_directories(dir_ / "mods" / "units" / "Old Tank");
  // Matching minds the case, so tank is not installed, and the version in the third title keeps it
  // from matching the folder Old Tank. The fourth item has no title at all.
  page(1, json::array({item("Tank", "1"), item("tank", "2"), item("Old Tank v1.2", "3"),
                       json{{"downurl", "4"}}}));
  const json items = search(1)["items"];
  EXPECT_EQ(items[0], (json{{"title", "Tank"},
                            {"downurl", "1"},
                            {"img", "i"},
                            {"bbsurl", "b"},
                            {"kind", "mod"},
                            {"folder", "Tank"},
                            {"installed", true},
                            {"version", ""}}));
  EXPECT_FALSE(items[1]["installed"]);
  EXPECT_EQ(items[2]["version"], "v1.2");
  EXPECT_FALSE(items[2]["installed"]);
  EXPECT_EQ(items[3]["folder"], "untitled");
  EXPECT_EQ(items[3]["version"], "");
}

TEST(InstalledIndex, NamesAreListedOnceUntilDropped) {
  test::TempDir dir;
  const auto root = dir / "mods" / "maps";
  InstalledIndex index([&] { return test::game_at(dir.path()); });
  EXPECT_TRUE(index.names("map")->empty());
  test::write_file(root / "a.b.tmx", "");
  test::write_file(root / "a_map.png", "");
  std::filesystem::create_directories(root / "Folder");
  const auto before = index.names("map");
  EXPECT_TRUE(before->empty());  // a missing root stays empty until dropped
  index.invalidate("map");
  const auto after = index.names("map");
  EXPECT_EQ(*after, (std::set<std::string>{"Folder", "a.b", "a_map"}));
  // A drop leads to a new set and does not refill the old one, so whoever holds the old pointer
  // still sees it empty.
  EXPECT_TRUE(before->empty());
}

}  // namespace
}  // namespace hvk
