/*
 * Runs downloads and cache clearing through the bridge, from the page's call to the file in the
 * game folder. A local HTTP server plays the resource site, with quick, broken and slow links, and
 * a fake account service plays the mod platform. A start call answers at once with a task id; the
 * transfer goes on in the background, so tests wait on the task before looking at files, history
 * or events. Folder names, partial files and the installed list are where separate downloads can
 * get in each other's way, and many of the tests target those points.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "backend/core/digest.hpp"
#include "backend/core/path_text.hpp"
#include "backend/download/download_manager.hpp"
#include "backend/download/resource_history.hpp"
#include "tests/support/bridge_fixture.hpp"
#include "tests/support/fake_account_service.hpp"
#include "tests/support/local_http_server.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/page_events.hpp"
#include "tests/support/wait.hpp"

namespace hvk {
namespace {

namespace fs = std::filesystem;

// Resource downloads from both catalogs, through the page's operations.
class ResourceOperationsTest : public test::BridgeFixture {
 protected:
  void SetUp() override {
    // The body repeats the captured path, so a stored file reveals its link: /files/b/Pack.rwmod
    // yields "bytes of b/Pack.rwmod".
    server_.server().Get("/files/(.*)", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content("bytes of " + req.matches[1].str(), "application/octet-stream");
    });
    // Announces 1000 bytes and breaks off after 300.
    server_.server().Get("/broken/(.*)", [](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(1000, "application/octet-stream",
                               [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 // The first call has offset 0 and sends 300 bytes; the next has
                                 // offset 300, and returning false cuts the response short of its
                                 // announced length.
                                 if (offset > 0) return false;
                                 sink.write(std::string(300, '#').data(), 300);
                                 return true;
                               });
    });
    // Keeps a download running long enough for further calls to meet it. Tests that use this link
    // cancel the task instead of waiting for its end.
    server_.server().Get("/slow/(.*)", [this](const httplib::Request&, httplib::Response& res) {
      server_.serve_slowly(res, std::string(4000, 'x'), 100, std::chrono::milliseconds(50));
    });
    // Routes are registered before the server starts, so no request can arrive while they are
    // being added.
    server_.start();
    test::write_file(game() / "RustedWarfare.exe", "exe");
    bridge();
    // Named, since the default install folder on Windows is not under the home folder.
    bridge().call("update_config", json::array({json{{"game_install_path", path_text(game())}}}));
    json account = config_->get("account");
    account["base_url"] = service_.url();
    config_->set("account", account);
  }

  // The game sits one level below home, which leaves room for tests to control what lies beside
  // it.
  fs::path game() const { return dir_ / "home" / "RustedWarfare"; }
  void expect_partial_files_in(const fs::path& temp_folder);
  json call(const std::string& name, const json& args) { return bridge().call(name, args); }
  // Waits for the task to stop, then looks at how it ended. False can mean an unknown id, a wait
  // that ran out or any status other than COMPLETED; the && keeps the second lookup from running
  // when the wait failed.
  bool completed(const std::string& id) {
    return test::wait_until([&] {
             const auto task = bridge().downloader().get(id);
             return task && !task->running();
           }) &&
           bridge().downloader().get(id)->status() == TaskStatus::COMPLETED;
  }

  test::LocalHttpServer server_;
  test::FakeAccountService service_;
};

TEST_F(ResourceOperationsTest, DownloadResourceChecksAndStoresTheFile) {
  // Kinds are case-sensitive: "Mod" is unknown although "mod" is accepted.
  EXPECT_EQ(call("download_resource", json::array({"Mod", "t", "u"})),
            (json{{"ok", false}, {"error", "未知资源类型"}, {"kind", "bad_input"}}));
  EXPECT_EQ(call("download_resource", json::array({"mod", "t", ""})),
            (json{{"ok", false}, {"error", "缺少下载链接"}, {"kind", "bad_input"}}));

  const std::string url = server_.url("/files/tank.rwmod");
  const json started = call("download_resource", json::array({"mod", "Tank: Pack", url}));
  ASSERT_EQ(started["ok"], true) << started;
  const std::string id = started["task_id"];
  // The colon cannot stay in a folder name, so it is replaced by an underscore and the blank is
  // kept.
  EXPECT_EQ(started["folder"], "Tank_ Pack");
  // Four characters of prefix plus ten hex digits make 14; the next check starts at index 4 to
  // skip the prefix.
  EXPECT_TRUE(id.starts_with("mod_") && id.size() == 14);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef", 4), std::string::npos);
  ASSERT_TRUE(completed(id));
  const json record = call("get_downloads", json::array()).at(0);
  EXPECT_EQ(record["kind"], "mod");
  EXPECT_EQ(record["catalogue"], "resource_site");
  EXPECT_EQ(test::read_file(game() / "mods" / "units" / "Tank_ Pack.rwmod"), "bytes of tank.rwmod");
  EXPECT_EQ(call("list_installed", json::array({"mod"})), json::array({"Tank_ Pack"}));
  // completed() covers only the task, so the history entry needs a wait of its own.
  ASSERT_TRUE(test::wait_until([&] { return !bridge().resource_history().load().empty(); }));
  const json entry = bridge().resource_history().load().back();
  EXPECT_EQ(entry["folder"], "Tank_ Pack");
  // History keeps the title as given beside the cleaned folder name.
  EXPECT_EQ(entry["title"], "Tank: Pack");
  EXPECT_EQ(entry["url"], url);

  // The finished file now blocks the same name. The extra installed flag sets this refusal apart
  // from one caused by a running download.
  EXPECT_EQ(call("download_resource", json::array({"mod", "Tank: Pack", url})),
            (json{{"ok", false},
                  {"error", "已存在：Tank_ Pack"},
                  {"kind", "refused"},
                  {"installed", true}}));
  // A folder counts as installed just like a .rwmod file does.
  fs::create_directories(game() / "mods" / "maps" / "Old Map");
  EXPECT_EQ(call("download_resource", json::array({"map", "Old Map", url}))["installed"], true);
}

TEST_F(ResourceOperationsTest, RunningDownloadsAreNotStartedTwice) {
  const std::string url = server_.url("/slow/a.rwmod");
  const json first = call("download_resource", json::array({"mod", "A:B", url}));
  ASSERT_EQ(first["ok"], true);
  const auto task = bridge().downloader().get(first["task_id"]);
  EXPECT_EQ(call("download_resource", json::array({"mod", "A:B", url}))["task_id"],
            first["task_id"]);
  // Comparing pointers proves that the running task was kept, not replaced by a new one under the
  // same id.
  EXPECT_EQ(bridge().downloader().get(first["task_id"]), task);
  // Another title with the same folder name would share the temporary file.
  EXPECT_EQ(call("download_resource", json::array({"mod", "A?B", url})),
            (json{{"ok", false}, {"error", "同名资源正在下载：A_B"}, {"kind", "refused"}}));
  bridge().call("cancel_download", json::array({first["task_id"]}));
  EXPECT_TRUE(test::wait_until([&] { return !task->running(); }));
}

TEST_F(ResourceOperationsTest, TitlesWithOneFolderNameStartedTogetherGiveOneTask) {
  const std::string url = server_.url("/slow/a.rwmod");
  // Thread timing differs from run to run, so several rounds give a race more chances to show.
  for (int round = 0; round < 10; ++round) {
    // Spun, not std::latch: MinGW's GCC 12 can lose a latch's wake-up.
    std::atomic<int> ready = 0;
    // Each thread writes only its own slot, and the slots are read after both joins, so they need
    // no lock.
    json answers[2];
    std::jthread callers[2];
    const char* titles[2] = {"A:B", "A?B"};
    for (int i = 0; i < 2; ++i)
      callers[i] = std::jthread([&, i] {
        // Both threads spin until the other has arrived, so the two calls start as close together
        // as possible.
        ++ready;
        while (ready.load() < 2)
          std::this_thread::yield();
        answers[i] = call("download_resource", json::array({"mod", titles[i], url}));
      });
    for (auto& caller : callers)
      caller.join();
    // One call must win and the other be refused; which title wins is left open.
    ASSERT_NE(answers[0]["ok"], answers[1]["ok"]) << answers[0] << answers[1];
    const json& started = answers[0]["ok"] == true ? answers[0] : answers[1];
    const auto task = bridge().downloader().get(started["task_id"]);
    bridge().call("cancel_download", json::array({started["task_id"]}));
    // The task must have stopped before the next round, which would otherwise meet a running
    // download instead of two fresh starts.
    ASSERT_TRUE(test::wait_until([&] { return !task->running(); }));
  }
}

TEST_F(ResourceOperationsTest, ALinkOfAnotherTypeIsBlocked) {
  // The .zip link is accepted at the start, so the call still returns a task id; the block shows
  // up later as a failed task and a page event.
  const json started =
      call("download_resource", json::array({"mod", "Z", server_.url("/files/z.zip")}));
  const std::string id = started["task_id"];
  ASSERT_TRUE(test::wait_until([&] { return !bridge().downloader().get(id)->running(); }));
  EXPECT_EQ(bridge().downloader().get(id)->status(), TaskStatus::FAILED);
  // The scripts are read anew on each poll, since the event may reach the page after the task has
  // stopped.
  EXPECT_TRUE(test::wait_until([&] {
    for (const auto& event : test::page_events(window_->scripts()))
      if (event.name == "rw:blocked") return true;
    return false;
  }));
  EXPECT_FALSE(fs::exists(game() / "mods" / "units" / "Z.rwmod"));
}

TEST_F(ResourceOperationsTest, PlatformDownloadStoresMapsAsModFiles) {
  service_.answer("GET /api/modsDownload", {{"ok", true}});
  // Held, so the second start below meets the first still running.
  service_.hold("GET /api/modsDownload");
  // Kind, id and title errors are answered as records here, not thrown.
  EXPECT_EQ(call("platform_mod_download", json::array({1, "t", "skin"}))["error"], "未知资源类型");
  EXPECT_EQ(call("platform_mod_download", json::array({"x1", "t", "map"}))["error"],
            "模组 ID 无效");
  EXPECT_EQ(call("platform_mod_download", json::array({3, "", "map"}))["error"], "缺少模组标题");

  // 3.7 is cut to 3, so the later call with "3" names the same mod and gets the same task.
  const json first = call("platform_mod_download", json::array({3.7, "Desert v2", "map"}));
  ASSERT_EQ(first["ok"], true) << first;
  const std::string id = first["task_id"];
  // Seven characters of prefix plus ten digits make 17.
  EXPECT_TRUE(id.starts_with("pl_map_") && id.size() == 17);
  EXPECT_EQ(call("platform_mod_download", json::array({"3", "Desert v2", "map"}))["task_id"], id);
  // The held answer must be released before waiting, or the task could not finish.
  service_.release("GET /api/modsDownload");
  ASSERT_TRUE(completed(id));
  const json record = call("get_downloads", json::array()).at(0);
  EXPECT_EQ(record["kind"], "map");
  EXPECT_EQ(record["catalogue"], "mod_platform");
  EXPECT_TRUE(fs::is_regular_file(game() / "mods" / "maps" / "Desert v2.rwmod"));
  EXPECT_EQ(service_.last().query, "mod_id=3");
  // No login was made, and the download request carries no authorization.
  EXPECT_EQ(service_.last().authorization, "");
}

TEST_F(ResourceOperationsTest, APartialFileIsNeverContinuedFromAnotherLink) {
  // This transfer breaks off after 300 of 1000 bytes, so leftovers of it could exist under the
  // name Pack.
  const json failed =
      call("download_resource", json::array({"mod", "Pack", server_.url("/broken/Pack.rwmod")}));
  ASSERT_EQ(failed["ok"], true);
  ASSERT_FALSE(completed(failed["task_id"]));
  // The same folder name from the platform, then from another link of the site.
  service_.answer("GET /api/modsDownload", {{"ok", true}});
  const json platform = call("platform_mod_download", json::array({5, "Pack", "mod"}));
  ASSERT_TRUE(completed(platform["task_id"]));
  // The installed file has to go first, or the next start would be refused as already present.
  fs::remove(game() / "mods" / "units" / "Pack.rwmod");
  const json second =
      call("download_resource", json::array({"mod", "Pack", server_.url("/files/b/Pack.rwmod")}));
  ASSERT_TRUE(completed(second["task_id"]));
  // Comparing the whole content shows that neither the '#' bytes of the broken transfer nor the
  // platform's file ended up in the result.
  EXPECT_EQ(test::read_file(game() / "mods" / "units" / "Pack.rwmod"), "bytes of b/Pack.rwmod");
}

TEST_F(ResourceOperationsTest, AnUnreadableLimitFailsTheCallAndLeavesNoEntry) {
  // Text where a number is needed makes the start throw instead of answering with a record.
  config_->set("download_speed_limit_kbps", "fast");
  const std::string url = server_.url("/files/a.rwmod");
  EXPECT_THROW(call("download_resource", json::array({"mod", "A", url})), std::invalid_argument);
  EXPECT_THROW(call("platform_mod_download", json::array({7, "A", "mod"})), std::invalid_argument);
  // Ids are rebuilt here because the failed calls return none. The site id hashes kind, title and
  // link; the platform id hashes only kind and mod id, so its title plays no part.
  const std::string site_id = "mod_" + md5_hex("mod:A:" + url).substr(0, 10);
  const std::string platform_id = "pl_mod_" + md5_hex("platform:mod:7").substr(0, 10);
  for (const std::string& id : {site_id, platform_id}) {
    // Neither a pending history entry nor a task may remain, even though the failure happens in
    // the middle of a start.
    EXPECT_FALSE(bridge().resource_history().pending(id)) << id;
    EXPECT_EQ(bridge().downloader().get(id), nullptr) << id;
  }
}

TEST_F(ResourceOperationsTest, TheStartIsLoggedBeforeTheTaskBegins) {
  service_.answer("GET /api/modsDownload", {{"ok", true}});
  // Capture begins before the first call, so the start lines cannot be missed.
  test::LogCapture log;
  const json site =
      call("download_resource", json::array({"mod", "Tank", server_.url("/files/t.rwmod")}));
  const json platform = call("platform_mod_download", json::array({9, "Desert", "map"}));
  ASSERT_TRUE(completed(site["task_id"]));
  ASSERT_TRUE(completed(platform["task_id"]));
  const std::string text = log.text();
  const auto at = [&](const std::string& fragment) { return text.find(fragment); };
  const std::pair<std::string, std::string> orders[] = {
      {"开始下载mod：Tank -> ", "任务 " + site["task_id"].get<std::string>() + " 开始下载："},
      {"开始下载平台map：Desert -> ",
       "任务 " + platform["task_id"].get<std::string>() + " 开始下载："},
  };
  for (const auto& [first, then] : orders) {
    // Presence is checked before order: npos is the largest position, so a missing second line
    // would otherwise pass the less-than check.
    ASSERT_NE(at(first), std::string::npos) << first;
    ASSERT_NE(at(then), std::string::npos) << then;
    EXPECT_LT(at(first), at(then)) << first;
  }
}

// Starts a download of each kind; each keeps its partial file in `temp_folder`.
void ResourceOperationsTest::expect_partial_files_in(const fs::path& temp_folder) {
  service_.answer("GET /api/modsDownload", {{"ok", true}});
  // The server has no route for this link, so the game install cannot succeed; only the place of
  // its partial file matters, and its end is not awaited.
  config_->set("game_download_primary", server_.url("/missing/rw.zip"));
  config_->set("game_download_backup", "");
  const json site =
      call("download_resource", json::array({"mod", "Tank", server_.url("/files/t.rwmod")}));
  ASSERT_EQ(site["ok"], true) << site;
  const json platform = call("platform_mod_download", json::array({9, "Desert", "map"}));
  ASSERT_EQ(platform["ok"], true) << platform;
  // On success install_game answers with the bare task id, not with a record.
  EXPECT_EQ(call("install_game", json::array()), "game_install");
  // The destination of a task is its partial file, which is why its parent must be the temporary
  // folder and not the folder for mods or maps.
  for (const std::string id : {site["task_id"], platform["task_id"], json("game_install")})
    EXPECT_EQ(bridge().downloader().get(id)->dest().parent_path(), temp_folder) << id;
  ASSERT_TRUE(completed(site["task_id"]));
  ASSERT_TRUE(completed(platform["task_id"]));
  EXPECT_TRUE(fs::is_regular_file(game() / "mods" / "units" / "Tank.rwmod"));
  EXPECT_TRUE(fs::is_regular_file(game() / "mods" / "maps" / "Desert.rwmod"));
}

TEST_F(ResourceOperationsTest, PartialFilesGoInsideTheGameWhenAFileTakesTheNameBesideIt) {
  // A plain file under this name prevents a folder from being made beside the game, so the folder
  // inside the game has to serve. The file itself must survive untouched.
  test::write_file(dir_ / "home" / "_rw_tmp", "mine");
  expect_partial_files_in(game() / "_rw_tmp");
  EXPECT_EQ(test::read_file(dir_ / "home" / "_rw_tmp"), "mine");
}

#ifndef _WIN32
TEST_F(ResourceOperationsTest, PartialFilesGoInsideTheGameWhenItsParentMayNotBeWritten) {
  const fs::path parent = dir_ / "home";
  // Mode 0555 forbids new entries in home, while the game folder made in SetUp remains writable
  // itself.
  fs::permissions(parent, fs::perms(0555));
  // The destructor gives write permission back on every way out, including a skip or a failed
  // assertion, so the folder can be removed afterwards.
  struct Restore {
    fs::path path;
    ~Restore() { fs::permissions(path, fs::perms(0755)); }
  } restore{parent};
  std::error_code ec;
  // A superuser may write despite the mode. If the probe can be created, the condition under test
  // does not exist and the test is skipped.
  if (fs::create_directory(parent / "probe", ec)) {
    fs::remove(parent / "probe");
    GTEST_SKIP() << "permissions are not enforced for this user";
  }
  expect_partial_files_in(game() / "_rw_tmp");
}
#endif

TEST_F(ResourceOperationsTest, DownloadsAreRefusedInWordsWhenNoFolderForPartialFilesCanBeMade) {
  // Plain files block both places, beside the game and inside it, so no folder is left to fall
  // back on.
  test::write_file(dir_ / "home" / "_rw_tmp", "mine");
  test::write_file(game() / "_rw_tmp", "mine too");
  service_.answer("GET /api/modsDownload", {{"ok", true}});
  const json answers[] = {
      call("download_resource", json::array({"mod", "Tank", server_.url("/files/t.rwmod")})),
      call("platform_mod_download", json::array({9, "Desert", "map"})),
      call("install_game", json::array()),
  };
  for (const json& answer : answers) {
    // Exactly ok, error and kind: install_game must answer with the same record as the other two,
    // not with a task id.
    EXPECT_EQ(answer.size(), 3u) << answer;
    EXPECT_EQ(answer["ok"], false) << answer;
    EXPECT_EQ(answer["kind"], "not_found") << answer;
    // Only the opening of the message is fixed; what follows it may vary.
    EXPECT_TRUE(as_text(answer["error"]).starts_with("无法创建下载用的临时文件夹")) << answer;
  }
  // A refused start must not leave an entry in the download list.
  EXPECT_EQ(call("get_downloads", json::array()), json::array());
  EXPECT_EQ(test::read_file(dir_ / "home" / "_rw_tmp"), "mine");
  EXPECT_EQ(test::read_file(game() / "_rw_tmp"), "mine too");
}

TEST_F(ResourceOperationsTest, ClearingDropsBothIndexes) {
  test::write_file(game() / "mods" / "units" / "a.rwmod", "");
  // This first listing lets the bridge remember the installed mods before the file is deleted
  // behind its back.
  EXPECT_EQ(call("list_installed", json::array({"mod"})), json::array({"a"}));
  test::write_file(game() / "saves" / "s1", "");
  const json result = call("clear_game_cache", json::array({"saves"}));
  EXPECT_EQ(result["removed"]["saves"], 1);
  fs::remove(game() / "mods" / "units" / "a.rwmod");
  // Clearing only the saves was enough to make the list be read again; a remembered list would
  // still contain "a".
  EXPECT_EQ(call("list_installed", json::array({"mod"})), json::array());
}

TEST_F(ResourceOperationsTest, ClearingTargetsAreOneTextOrAList) {
  test::write_file(game() / "mods" / "units" / "a.rwmod", "");
  // A number, a null and an object have the wrong shape, which is reported differently from a
  // proper shape that names nothing known.
  for (const json& targets : {json(3), json(), json::object({{"mods", true}})})
    EXPECT_EQ(call("clear_game_cache", json::array({targets})),
              (json{{"ok", false}, {"error", "参数格式错误"}, {"kind", "bad_input"}}))
        << targets;
  // Names are case-sensitive, so "Mods" does not count, and the number in the list is passed over.
  for (const json& targets : {json("cache"), json::array({"cache", 1, "Mods"}), json::array()})
    EXPECT_EQ(call("clear_game_cache", json::array({targets})),
              (json{{"ok", false}, {"error", "未选择任何清除项"}, {"kind", "bad_input"}}))
        << targets;
  EXPECT_TRUE(fs::exists(game() / "mods" / "units" / "a.rwmod"));
  // One known name is enough: "x" and 1 are ignored, and the counts list all three targets, with 0
  // for those not chosen.
  EXPECT_EQ(call("clear_game_cache", json::array({json::array({"x", "mods", 1})})),
            (json{{"ok", true},
                  {"error", nullptr},
                  {"removed", {{"mods", 1}, {"maps", 0}, {"saves", 0}}}}));
  // A single text works like a list of one, and finding nothing to remove is not an error.
  EXPECT_EQ(call("clear_game_cache", json::array({"maps"}))["removed"]["maps"], 0);
}

}  // namespace
}  // namespace hvk
