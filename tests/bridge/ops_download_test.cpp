/*
 * Runs the download operations of the bridge against a local HTTP server, from the call through
 * the partial file on disk to the unpacked game or stored mod. Tests register a handler, start the
 * server, store its URL as a setting and then call the operation, which works in the background.
 * They learn of its progress from the events the page received or from the task's own state. The
 * archive built in SetUp is shared by the game installs, and page events pile up over a test, so a
 * second run has to be awaited as the second end.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "backend/core/path_text.hpp"
#include "backend/download/download_manager.hpp"
#include "backend/download/resource_history.hpp"
#include "tests/support/bridge_fixture.hpp"
#include "tests/support/local_http_server.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/page_events.hpp"
#include "tests/support/zip_files.hpp"

namespace hvk {
namespace {

using test::read_file;

class DownloadOperationsTest : public test::BridgeFixture {
 protected:
  void SetUp() override {
    // Bytes that do not compress, so the archive is large enough to stop part-way.
    std::string noise(100000, '\0');
    // A fixed seed gives the same bytes on each run. The unsigned product wraps at 32 bits by
    // definition, and the top byte is taken because the low bits of such a generator repeat after
    // short periods.
    std::uint32_t x = 12345;
    for (char& c : noise) {
      x = x * 1103515245u + 12345u;
      c = static_cast<char>(x >> 24);
    }
    test::make_zip(dir_ / "new.zip", {{"RustedWarfare/", ""},
                                      {"RustedWarfare/RustedWarfare.exe", "exe"},
                                      {"RustedWarfare/data.bin", noise},
                                      {"RustedWarfare/mods/units/readme.txt", "units"}});
    archive_ = read_file(dir_ / "new.zip");
  }

  BridgeOptions options() override {
    BridgeOptions options = test::BridgeFixture::options();
    // Explicit 5-second limits bound how long a link may take to connect or to deliver data.
    options.download_timings.link.connect = std::chrono::seconds(5);
    options.download_timings.link.data_wait = std::chrono::seconds(5);
    return options;
  }

  // Settings as the page would store them.
  void configure(json values) {
    // The install path is put into each update, so a test names only the settings it cares about
    // and the game still lands below the test's own folder.
    values["game_install_path"] = (dir_ / "games" / "RW").string();
    bridge().call("update_config", json::array({values}));
  }

  // Waits until the page heard of the `nth` end of task `id` (the relay's last step).
  std::shared_ptr<DownloadTask> wait_finished(const std::string& id, std::size_t nth = 1) {
    // Each round recounts the ends from the full list of page events, so nothing is missed between
    // polls. At 10 ms a round, 6000 rounds give up after about a minute. A paused task or one
    // waiting for an answer does not count as ended.
    for (int i = 0; i < 6000; ++i) {
      std::size_t ends = 0;
      for (const auto& event : test::page_events(window_->scripts())) {
        const json status = member(event.detail, "status");
        ends += event.name == "rw:download:status" && member(event.detail, "task_id") == id &&
                (status == "completed" || status == "failed" || status == "canceled");
      }
      if (ends >= nth) return bridge().downloader().get(id);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    throw std::runtime_error(id + " did not finish");
  }
  // Polls the task itself and not the page's events, so it also serves states that are no end,
  // such as PAUSED. The page may hear of the state slightly later.
  void wait_for(const std::string& id, TaskStatus status) {
    for (int i = 0; i < 6000; ++i) {
      const auto task = bridge().downloader().get(id);
      if (task && task->status() == status) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    throw std::runtime_error(id + " never reached its state");
  }

  std::filesystem::path install_dir() const { return dir_ / "games" / "RW"; }

  // Starts the game install from the test server and waits until its partial file holds some bytes.
  std::filesystem::path start_install_until_partial() {
    configure({{"game_download_primary", server_.url("/new.zip")}});
    bridge().call("install_game", json::array());
    const auto tmp = dir_ / "games" / "_rw_tmp" / "rw.zip";
    // The existence check comes first because file_size throws for a missing file. 16384 bytes is
    // well short of the archive, whose noise alone is 100000, so a slowly served download is still
    // under way on return.
    while (!std::filesystem::exists(tmp) || std::filesystem::file_size(tmp) < 16384)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return tmp;
  }

  std::string archive_;
  test::LocalHttpServer server_;
};

TEST_F(DownloadOperationsTest, InstallGameDownloadsAndUnpacksThenUnpacksAgainWithoutDownloading) {
  server_.server().Get("/new.zip", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(archive_, "application/zip");
  });
  server_.start();
  configure({{"game_download_primary", server_.url("/new.zip")},
             {"game_download_backup", server_.url("/backup.zip")}});
  test::LogCapture log;
  EXPECT_EQ(bridge().call("get_game_status", json::array())["exists"], false);

  EXPECT_EQ(bridge().call("install_game", json::array()), "game_install");
  wait_finished("game_install");
  EXPECT_EQ(read_file(install_dir() / "RustedWarfare" / "RustedWarfare.exe"), "exe");
  const json status = bridge().call("get_game_status", json::array());
  EXPECT_EQ(status["exists"], true);
  EXPECT_EQ(status["path"], path_text(install_dir() / "RustedWarfare" / "RustedWarfare.exe"));
  // The archive has its own top folder, so the game root is one level below the configured install
  // path.
  EXPECT_EQ(status["game_root"], path_text(install_dir() / "RustedWarfare"));
  // The downloaded archive stays after unpacking; the second install below relies on it.
  EXPECT_EQ(read_file(dir_ / "games" / "_rw_tmp" / "rw.zip"), archive_);
  EXPECT_TRUE(log.contains("[INFO] backend.bridge: 开始下载游戏本体：" + server_.url("/new.zip")));

  const json downloads = bridge().call("get_downloads", json::array());
  ASSERT_EQ(downloads.size(), 1u);
  EXPECT_EQ(downloads[0]["task_id"], "game_install");
  EXPECT_EQ(downloads[0]["status"], "completed");
  EXPECT_EQ(downloads[0]["downloaded"], archive_.size());
  EXPECT_EQ(downloads[0]["progress"], 1.0);

  std::vector<std::string> statuses;
  bool progressed = false;
  for (const auto& event : test::page_events(window_->scripts())) {
    if (event.name == "rw:download:status") statuses.push_back(member(event.detail, "status"));
    // Progress events are not counted, as their number depends on timing; one that reports the
    // full size is enough.
    progressed = progressed || (event.name == "rw:download:progress" &&
                                member(event.detail, "downloaded") == archive_.size());
  }
  EXPECT_EQ(statuses, (std::vector<std::string>{"downloading", "extracting", "completed"}));
  EXPECT_TRUE(progressed);

  // The archive is still there: the server is asked for what follows it, answers 416, and the
  // archive is unpacked again.
  std::filesystem::remove(install_dir() / "RustedWarfare" / "RustedWarfare.exe");
  bridge().call("install_game", json::array());
  // The first install's end is still among the page events, so waiting for one end would return at
  // once, before this run is done.
  EXPECT_EQ(wait_finished("game_install", 2)->status(), TaskStatus::COMPLETED);
  EXPECT_TRUE(server_.saw_range("/new.zip", "bytes=" + std::to_string(archive_.size()) + "-"));
  // The program was deleted before this run, so its presence proves a fresh unpacking.
  EXPECT_EQ(read_file(install_dir() / "RustedWarfare" / "RustedWarfare.exe"), "exe");
}

TEST_F(DownloadOperationsTest, InstallGameAfterTheMirrorChangedItsArchiveTakesTheNewOne) {
  test::make_zip(dir_ / "newer.zip", {{"RustedWarfare/RustedWarfare.exe", "exe 2"}});
  const std::string newer = read_file(dir_ / "newer.zip");
  // The handler runs on a server thread while the test swaps the archive. The lock makes body and
  // tag change together, so no response pairs the new bytes with the old tag.
  std::mutex lock;
  std::string served = archive_;
  std::string tag = "\"1\"";
  server_.server().Get("/new.zip", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard hold(lock);
    test::serve_file(req, res, served, tag);
  });
  server_.start();
  configure({{"game_download_primary", server_.url("/new.zip")}});
  bridge().call("install_game", json::array());
  EXPECT_EQ(wait_finished("game_install")->status(), TaskStatus::COMPLETED);
  EXPECT_EQ(read_file(install_dir() / "RustedWarfare" / "RustedWarfare.exe"), "exe");

  {
    std::lock_guard hold(lock);
    served = newer;
    tag = "\"2\"";
  }
  bridge().call("install_game", json::array());
  EXPECT_EQ(wait_finished("game_install", 2)->status(), TaskStatus::COMPLETED);
  // The newer archive lacks the noise and is far shorter than the one kept on disk. Comparing the
  // whole file shows that the old bytes were replaced, not kept or appended to.
  EXPECT_EQ(read_file(dir_ / "games" / "_rw_tmp" / "rw.zip"), newer);
  EXPECT_EQ(read_file(install_dir() / "RustedWarfare" / "RustedWarfare.exe"), "exe 2");
}

TEST_F(DownloadOperationsTest, InstallGameResumesAfterTheProgramRestarts) {
  // Atomic because the test clears it while server threads read it.
  std::atomic<bool> slow{true};
  server_.server().Get("/new.zip", [&](const httplib::Request& req, httplib::Response& res) {
    // A request without a Range header is served slowly even after the restart. Only a resumed one
    // takes the other branch, where httplib cuts the requested range out of the full content.
    if (slow || req.has_header("Range") == false)
      server_.serve_slowly(res, archive_, 4096, std::chrono::milliseconds(30));
    else
      res.set_content(archive_, "application/zip");
  });
  server_.start();
  const auto tmp = start_install_until_partial();

  bridge_.reset();  // the program closes mid-way
  // Measured after the bridge has gone, so no download is writing any more and the size is exactly
  // where the next request must start.
  const auto kept = std::filesystem::file_size(tmp);
  EXPECT_GT(kept, 0u);
  EXPECT_LT(kept, archive_.size());

  slow = false;
  bridge().call("install_game", json::array());
  EXPECT_EQ(wait_finished("game_install")->status(), TaskStatus::COMPLETED);
  EXPECT_TRUE(server_.saw_range("/new.zip", "bytes=" + std::to_string(kept) + "-"));
  EXPECT_EQ(read_file(tmp), archive_);
  EXPECT_EQ(read_file(install_dir() / "RustedWarfare" / "RustedWarfare.exe"), "exe");
}

TEST_F(DownloadOperationsTest, InstallGameWhileRunningOnlyChangesTheLimit) {
  server_.server().Get("/new.zip", [&](const httplib::Request&, httplib::Response& res) {
    // 16 bytes every 50 ms is about 320 bytes a second, so more than 100000 bytes would need over
    // five minutes. The task is certain to be running through all the steps below.
    server_.serve_slowly(res, archive_, 16, std::chrono::milliseconds(50));
  });
  server_.start();
  configure(
      {{"game_download_primary", server_.url("/new.zip")}, {"download_speed_limit_kbps", 0.5}});
  bridge().call("install_game", json::array());
  const auto task = bridge().downloader().get("game_install");
  // The setting is in units of 1024 bytes and may be a fraction: 0.5 * 1024 = 512.
  EXPECT_EQ(task->speed_limit_bps(), 512.0);

  // The limit may also be text, and "2" becomes 2048. The changed address must not touch the
  // running task, which keeps its URL.
  configure(
      {{"download_speed_limit_kbps", "2"}, {"game_download_primary", "http://127.0.0.1:1/x"}});
  EXPECT_EQ(bridge().call("install_game", json::array()), "game_install");
  // The same pointer means the second call adjusted the existing task and did not replace it.
  EXPECT_EQ(bridge().downloader().get("game_install"), task);
  EXPECT_EQ(task->speed_limit_bps(), 2048.0);
  EXPECT_EQ(task->url(), server_.url("/new.zip"));

  EXPECT_EQ(bridge().call("cancel_download", json::array({"game_install"})), json());
  EXPECT_EQ(wait_finished("game_install")->error(), "用户取消");
  // Cancelling deletes the partial file, whereas a pause or a restart keeps it for resuming.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "games" / "_rw_tmp" / "rw.zip"));
}

TEST_F(DownloadOperationsTest, TheGameDownloadPausesKeepingItsBytesAndGoesOnFromThem) {
  server_.server().Get("/new.zip", [&](const httplib::Request& req, httplib::Response& res) {
    // This handler starts at the offset the request asks for, so the resumed part is slow as well.
    server_.serve_slowly_from(req, res, archive_, 4096, std::chrono::milliseconds(30));
  });
  server_.start();
  const auto tmp = start_install_until_partial();

  const json ok{{"ok", true}};
  EXPECT_EQ(bridge().call("pause_download", json::array({"game_install"})), ok);
  // The call only asks for the pause. The file size is final once the task has reached PAUSED, so
  // it must not be read before.
  wait_for("game_install", TaskStatus::PAUSED);
  const auto kept = std::filesystem::file_size(tmp);
  EXPECT_LT(kept, archive_.size());
  EXPECT_EQ(bridge().call("get_downloads", json::array())[0]["status"], "paused");
  EXPECT_EQ(bridge().call("pause_download", json::array({"game_install"})),
            (json{{"ok", false}, {"error", "只有正在下载的任务可以暂停"}, {"kind", "refused"}}));

  // It goes on under the limit set meanwhile, as a download started now would.
  configure({{"download_speed_limit_kbps", 100000}});
  EXPECT_EQ(bridge().call("resume_download", json::array({"game_install"})), ok);
  // 100000 * 1024 = 102400000. The resumed task takes the limit from the current settings, not
  // from the time it was first started.
  EXPECT_EQ(bridge().downloader().get("game_install")->speed_limit_bps(), 102400000.0);
  EXPECT_EQ(wait_finished("game_install")->status(), TaskStatus::COMPLETED);
  EXPECT_TRUE(server_.saw_range("/new.zip", "bytes=" + std::to_string(kept) + "-"));
  EXPECT_EQ(read_file(tmp), archive_);
  EXPECT_EQ(read_file(install_dir() / "RustedWarfare" / "RustedWarfare.exe"), "exe");

  std::vector<std::string> statuses;
  for (const auto& event : test::page_events(window_->scripts()))
    if (event.name == "rw:download:status") statuses.push_back(member(event.detail, "status"));
  // The second "downloading" is the resume. No "canceled" or "failed" may appear for a pause.
  EXPECT_EQ(statuses, (std::vector<std::string>{"downloading", "paused", "downloading",
                                                "extracting", "completed"}));

  const json unknown{{"ok", false}, {"error", "任务不存在"}, {"kind", "not_found"}};
  // A finished task is still known, so both calls are refused for its state, unlike an id that was
  // never used, which is not_found.
  EXPECT_EQ(bridge().call("resume_download", json::array({"game_install"})),
            (json{{"ok", false}, {"error", "任务没有暂停"}, {"kind", "refused"}}));
  EXPECT_EQ(bridge().call("pause_download", json::array({"game_install"})),
            (json{{"ok", false}, {"error", "只有正在下载的任务可以暂停"}, {"kind", "refused"}}));
  // An id that is not text gets the same record as an unknown one; the call does not throw.
  for (const json& id : {json("nothing"), json(42)}) {
    EXPECT_EQ(bridge().call("pause_download", json::array({id})), unknown);
    EXPECT_EQ(bridge().call("resume_download", json::array({id})), unknown);
  }
}

TEST_F(DownloadOperationsTest, BackupEqualToPrimaryOrEmptyIsNotTriedAgain) {
  // No handler is registered, so each request is answered with 404 and each install fails.
  server_.start();
  std::size_t runs = 0;
  for (const std::string& backup : {server_.url("/new.zip"), std::string()}) {
    SCOPED_TRACE(backup);
    configure(
        {{"game_download_primary", server_.url("/new.zip")}, {"game_download_backup", backup}});
    test::LogCapture log;
    bridge().call("install_game", json::array());
    // Both installs use the same task id, so the expected number of ends grows with each round.
    const auto task = wait_finished("game_install", ++runs);
    EXPECT_EQ(task->status(), TaskStatus::FAILED);
    EXPECT_TRUE(log.contains("（链路 1/1）"));
  }
  // One request for each of the two runs. Trying the equal backup as a second link would have made
  // it three.
  EXPECT_EQ(server_.seen().size(), 2u);
}

TEST_F(DownloadOperationsTest, GameArchiveSizeRecords) {
  server_.server().Get("/new.zip", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(archive_, "application/zip");
  });
  server_.start();
  // Starting and stopping a second server yields an address with a real port on which nothing
  // listens any more.
  test::LocalHttpServer gone;
  gone.start();
  const std::string dead = gone.url("/rw.zip");
  gone.stop();

  configure({{"game_download_primary", server_.url("/new.zip")}, {"game_download_backup", ""}});
  // Comparing the dumped line also fixes the order of the keys and the type of the number, which
  // comparing parsed values would let vary.
  EXPECT_EQ(dump_line(bridge().call("get_game_archive_size", json::array())),
            R"({"ok": true, "size": )" + std::to_string(archive_.size()) + "}");
  configure({{"game_download_primary", server_.url("/gone.zip")}, {"game_download_backup", ""}});
  // A server that answers without the file is no error: the size is simply null. Only a failed
  // connection, as below, gives ok false.
  EXPECT_EQ(dump_line(bridge().call("get_game_archive_size", json::array())),
            R"({"ok": true, "size": null})");
  configure({{"game_download_primary", dead}, {"game_download_backup", ""}});
  const json refused = bridge().call("get_game_archive_size", json::array());
  EXPECT_EQ(refused.size(), 3u);
  EXPECT_EQ(refused["ok"], false);
  EXPECT_EQ(refused["kind"], "network") << refused;
  EXPECT_TRUE(refused["error"].get<std::string>().starts_with("无法获取游戏安装包大小："))
      << refused;
}

TEST_F(DownloadOperationsTest, UnreadableLimitFailsTheCall) {
  // The text is accepted when the setting is stored and fails only when the install reads it. That
  // happens before a task is made, so none is left behind.
  configure({{"download_speed_limit_kbps", "fast"}});
  EXPECT_THROW(bridge().call("install_game", json::array()), std::invalid_argument);
  EXPECT_EQ(bridge().downloader().get("game_install"), nullptr);
}

TEST_F(DownloadOperationsTest, ConfirmResourceTakesFixOrKeepAndNothingElse) {
  test::make_zip(dir_ / "tank.rwmod", {{"Tank/mod-info.txt", "info"}, {"Tank/a.ini", "a"}});
  const std::string package = read_file(dir_ / "tank.rwmod");
  server_.server().Get("/d/tank.rwmod", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(package, "application/octet-stream");
  });
  server_.start();
  EXPECT_EQ(bridge().call("confirm_resource", json::array({"mod_0000000000", "fix"})),
            (json{{"ok", false}, {"error", "任务不存在"}, {"kind", "not_found"}}));

  const std::string id = "mod_0123456789";
  // The pending entry is put in before the task is submitted, because the question sent to the
  // page takes its title from it.
  bridge().resource_history().put_pending(
      id, ResourceHistory::make_entry("mod", "坦克", "Tank", server_.url("/d/tank.rwmod")));
  const auto target = dir_ / "units" / "Tank.rwmod";
  bridge().downloader().submit(id, server_.url("/d/tank.rwmod"), dir_ / "tmp" / "Tank.tmp",
                               {.kind = TaskKind::MOD, .store_to = target, .accept_ext = ".rwmod"});
  wait_for(id, TaskStatus::NEEDS_CONFIRM);
  // Capitals are not taken as "fix": the call is answered with ok, but the stored file below
  // equals the served package byte for byte, so nothing was repacked.
  EXPECT_EQ(bridge().call("confirm_resource", json::array({id, "FIX"})), (json{{"ok", true}}));
  EXPECT_EQ(wait_finished(id)->status(), TaskStatus::COMPLETED);
  EXPECT_EQ(read_file(target), package);

  // Stays null if the page was never asked, which makes the comparison below fail.
  json question;
  for (const auto& event : test::page_events(window_->scripts()))
    if (event.name == "rw:download:status" && member(event.detail, "status") == "needs_confirm")
      question = event.detail;
  EXPECT_EQ(question, (json{{"task_id", id},
                            {"status", "needs_confirm"},
                            {"error", nullptr},
                            {"error_kind", nullptr},
                            {"kind", "mod"},
                            {"title", "坦克"},
                            {"folder", "Tank"},
                            {"top", "Tank"}}));
  // Once the task has completed, the pending entry is found in the stored history.
  EXPECT_EQ(bridge().resource_history().load().at(0)["folder"], "Tank");
}

TEST_F(DownloadOperationsTest, CancelOfAnUnknownTaskIsIgnored) {
  // Cancelling answers null for an unknown id or one that is no text, where pausing and resuming
  // would return a not_found record.
  EXPECT_EQ(bridge().call("cancel_download", json::array({"nothing"})), json());
  EXPECT_EQ(bridge().call("cancel_download", json::array({42})), json());
  EXPECT_EQ(bridge().call("get_downloads", json::array()), json::array());
}

}  // namespace
}  // namespace hvk
