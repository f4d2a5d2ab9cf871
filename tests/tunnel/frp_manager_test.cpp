/*
 * Runs FrpManager against real child processes: shell scripts placed where the client belongs,
 * inside a temporary application folder. A start writes the settings file beside the client,
 * launches it and follows its log; status and stop are then checked against the process, the files
 * and the captured program log. Output arrives in the background, so tests poll for a line or an
 * exit instead of assuming it is there. Asking for status is not neutral: it notices that a client
 * has ended and reports that only once, so the order of calls matters in several tests.
 */
#include "backend/tunnel/frp_manager.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <memory>

#include "backend/bridge/result_record.hpp"
#include "backend/bridge/tunnel_records.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/stand_in_frpc.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/wait.hpp"

namespace hvk {
namespace {

namespace fs = std::filesystem;

// Gives each test its own folder and manager. The helpers wrap start and stop as JSON and look
// through the recent log lines.
class FrpManagerTest : public ::testing::Test {
 protected:
  // Destroying a manager leaves its client running, as the last test requires, so the fixture has
  // to stop it explicitly.
  ~FrpManagerTest() override { manager_.stop(); }

  // The answers in the page's form, which these expectations read best in.
  json start(const FrpConfig& cfg) {
    return outcome_record(manager_.start(cfg), frp_started_record);
  }
  json stop() { return outcome_record(manager_.stop(), frp_stopped_record); }

  // Where the manager looks when no custom path is set. Nothing exists here until a test writes a
  // client.
  fs::path supplied() const { return dir_ / "app" / "binaries" / "frpc" / "frpc"; }

  static FrpConfig settings(const std::string& behaviour = "rw-game") {
    FrpConfig cfg;
    cfg.server_addr = "127.0.0.1";
    cfg.proxy_name = behaviour;
    return cfg;
  }

  // This goes through status(), so it can use up the single report of an exit. Read last_error
  // first where it matters.
  std::vector<std::string> lines() { return manager_.status(settings()).last_log_lines; }

  bool last_line_is(const std::string& line) {
    const auto all = lines();
    return !all.empty() && all.back() == line;
  }

  bool has_line(const std::string& line) {
    const auto all = lines();
    return std::find(all.begin(), all.end(), line) != all.end();
  }

  // Whether the client has ended, without collecting it as the manager would.
  // Ended, whether or not the manager has reaped it yet (then there is no child to ask: ECHILD).
  static bool has_exited(long pid) {
    siginfo_t info{};
    // WNOWAIT leaves the child to be collected later, so the manager still finds its exit code.
    // WNOHANG makes the call return at once.
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
      return errno == ECHILD;
    // With WNOHANG a child that is still running also counts as success, and only si_pid tells the
    // two apart: it stays 0 until there is an exit to report.
    return info.si_pid != 0;
  }

  test::TempDir dir_;
  // Declared after the folder because it is built from its path, and so destroyed before the
  // folder is removed.
  FrpManager manager_{AppPaths::under(dir_ / "app", dir_ / "home")};
};

TEST_F(FrpManagerTest, StartsTheClientWithItsFileReadsItsOutputAndStopsIt) {
  test::LogCapture logs;
  test::write_stand_in_frpc(supplied());
  FrpConfig cfg = settings();
  cfg.auth_token = "s3cret-token";
  const fs::path ini = supplied().parent_path() / "frpc_hvk.ini";

  const json started = start(cfg);
  ASSERT_EQ(started["ok"], true) << started;
  const long pid = started["pid"];
  EXPECT_GT(pid, 0);
  EXPECT_EQ(started["frpc_path"], supplied().string());
  EXPECT_EQ(started["ini_path"], ini.string());
  EXPECT_EQ(started.size(), 4u);
  // The file holds the default form of the settings, token included, exactly as to_ini() gives it.
  EXPECT_EQ(test::read_file(ini), cfg.to_ini());
  // It holds the token: the user's alone.
  EXPECT_EQ(fs::status(ini).permissions(), fs::perms::owner_read | fs::perms::owner_write);

  ASSERT_TRUE(test::wait_until([&] { return logs.contains("frpc: ready"); }));
  const FrpStatus running = manager_.status(cfg);
  EXPECT_TRUE(running.installed);
  EXPECT_EQ(running.frpc_path, supplied().string());
  EXPECT_TRUE(running.running);
  EXPECT_EQ(running.pid, pid);
  EXPECT_EQ(running.config_path, ini.string());
  EXPECT_EQ(running.last_error, "");
  EXPECT_EQ(running.started_at, 0.0);
  // The first line shows that the client runs in its own folder; canonical() resolves any links in
  // the temporary path. Empty lines are kept, invalid bytes become the replacement character, and
  // error output joins the same list.
  const std::vector<std::string> expected = {
      "cwd=" + fs::canonical(supplied().parent_path()).string(),
      "[W] [WARN] 重新连接",
      "login to server FAILED: refused",
      "[warn] only in lower case",
      "[E] [ERR] broken",
      "disconnected",
      "",
      "bad \xEF\xBF\xBD bytes",
      "from stderr",
      "ready",
  };
  EXPECT_EQ(running.last_log_lines, expected);

  const std::string frp = "] backend.frp: ";
  EXPECT_TRUE(logs.contains("[INFO" + frp + "frpc.ini 已写入：" + ini.string() + "\n"));
  EXPECT_TRUE(logs.contains("[INFO" + frp + "frpc 已启动，pid=" + std::to_string(pid) +
                            "，配置=" + ini.string() + "\n"));
  // The level depends on upper-case marks in the line: "[WARN]", "FAILED" and "[ERR]" give a
  // warning, while "[warn]" in lower case and "disconnected" stay at debug level.
  EXPECT_TRUE(logs.contains("[WARNING" + frp + "frpc: [W] [WARN] 重新连接\n"));
  EXPECT_TRUE(logs.contains("[WARNING" + frp + "frpc: login to server FAILED: refused\n"));
  EXPECT_TRUE(logs.contains("[WARNING" + frp + "frpc: [E] [ERR] broken\n"));
  EXPECT_TRUE(logs.contains("[DEBUG" + frp + "frpc: [warn] only in lower case\n"));
  EXPECT_TRUE(logs.contains("[DEBUG" + frp + "frpc: disconnected\n"));

  // A second start changes nothing, not even the file.
  FrpConfig other = settings("other");
  const json again = start(other);
  // The answer carries the pid of the first client and no paths, since nothing was written for the
  // second settings.
  EXPECT_EQ(again, (json{{"ok", true}, {"pid", pid}, {"already_running", true}}));
  EXPECT_EQ(test::read_file(ini), cfg.to_ini());

  EXPECT_EQ(stop(), (json{{"ok", true}}));
  EXPECT_TRUE(logs.contains("[INFO" + frp + "frpc 已停止，pid=" + std::to_string(pid) + "\n"));
  const FrpStatus stopped = manager_.status(cfg);
  EXPECT_FALSE(stopped.running);
  EXPECT_EQ(stopped.pid, 0);
  EXPECT_EQ(stopped.last_error, "");
  // The lines stay for the page; the file stays on disk.
  EXPECT_EQ(stopped.last_log_lines, expected);
  EXPECT_TRUE(fs::exists(ini));
  // Stopping twice is no error; the second answer only says that there was nothing left to stop.
  EXPECT_EQ(stop(), (json{{"ok", true}, {"already_stopped", true}}));

  // Checked last, so it covers everything logged from start to stop. The token belongs in the
  // settings file and nowhere in the log.
  EXPECT_FALSE(logs.contains("s3cret-token"));
}

TEST_F(FrpManagerTest, ClientThatEndedByItselfIsReportedOnceWithItsCode) {
  test::write_stand_in_frpc(supplied());
  ASSERT_EQ(start(settings("exit:3"))["ok"], true);

  FrpStatus first;
  // The loop keeps the very status that first saw the client gone. A later call would return an
  // empty last_error, as the check below shows.
  ASSERT_TRUE(test::wait_until([&] {
    first = manager_.status(settings());
    return !first.running;
  }));
  EXPECT_EQ(first.last_error, "frpc 已退出，returncode=3");
  EXPECT_EQ(first.pid, 0);
  EXPECT_EQ(manager_.status(settings()).last_error, "");
  // The last output may be read after the exit has been noticed, so it is waited for separately.
  // This also has to follow the last_error checks, because has_line() calls status().
  ASSERT_TRUE(test::wait_until([&] { return has_line("bye"); }));
  EXPECT_EQ(stop(), (json{{"ok", true}, {"already_stopped", true}}));
}

TEST_F(FrpManagerTest, StopAfterTheClientEndedByItselfFindsNothingToStop) {
  test::write_stand_in_frpc(supplied());
  const json started = start(settings("exit:0"));
  ASSERT_EQ(started["ok"], true);
  // Waits on the process itself and not through status(), which would notice the exit first and
  // leave stop() nothing to discover.
  ASSERT_TRUE(test::wait_until([&] { return has_exited(started["pid"]); }));
  EXPECT_EQ(stop(), (json{{"ok", true}, {"already_stopped", true}}));
  // The stop has already dealt with the ended client, so no exit report is left over.
  EXPECT_EQ(manager_.status(settings()).last_error, "");
}

TEST_F(FrpManagerTest, KeepsTheLastFiftyLinesUntilTheNextLaunch) {
  test::write_stand_in_frpc(supplied());
  ASSERT_EQ(start(settings("lines:51"))["ok"], true);
  ASSERT_TRUE(test::wait_until([&] { return last_line_is("line 51"); }));
  const std::vector<std::string> tail = lines();
  ASSERT_EQ(tail.size(), 50u);
  EXPECT_EQ(tail.front(), "line 2");
  ASSERT_EQ(stop()["ok"], true);

  // The log file is appended to across runs, yet the list must begin again: two lines here, with
  // none left from the 50 before.
  ASSERT_EQ(start(settings("lines:2"))["ok"], true);
  ASSERT_TRUE(test::wait_until([&] { return last_line_is("line 2"); }));
  EXPECT_EQ(lines(), (std::vector<std::string>{"line 1", "line 2"}));
}

TEST_F(FrpManagerTest, MissingClientIsNamedWithTheCustomPathAsALiteral) {
  fs::create_directories(dir_ / "folder");
  // The path is shown as a quoted literal: an empty one gives '' and each backslash is doubled.
  // The folder exists, but a directory does not count as a client.
  const std::pair<std::string, std::string> cases[] = {
      {"", "''"},
      {R"(C:\rw\frpc.exe)", R"('C:\\rw\\frpc.exe')"},
      {(dir_ / "folder").string(), "'" + (dir_ / "folder").string() + "'"},
  };
  for (const auto& [custom, literal] : cases) {
    FrpConfig cfg = settings();
    cfg.frpc_path = custom;
    EXPECT_EQ(
        start(cfg),
        (json{{"ok", false},
              {"error", "找不到 frpc（自定义路径=" + literal + " 或 binaries/frpc/frpc 不存在）"},
              {"kind", "not_found"}}));
    // Status must agree with the refused start, and leaves both paths empty when there is no
    // client to run.
    const FrpStatus status = manager_.status(cfg);
    EXPECT_FALSE(status.installed);
    EXPECT_EQ(status.frpc_path, "");
    EXPECT_EQ(status.config_path, "");
  }
}

TEST_F(FrpManagerTest, CustomPathNeverFallsBackToTheSuppliedClient) {
  test::write_stand_in_frpc(supplied());
  fs::create_directories(dir_ / "folder");
  // One path exists but is a folder, the other does not exist at all; neither may lead to the
  // supplied client.
  for (const fs::path& custom : {dir_ / "folder", dir_ / "missing" / "frpc"}) {
    FrpConfig cfg = settings();
    cfg.frpc_path = custom.string();
    EXPECT_FALSE(manager_.status(cfg).installed) << custom;
    EXPECT_EQ(start(cfg)["ok"], false) << custom;
  }
  // The supplied client is found once the custom path is empty, so the refusals above were due to
  // the custom path alone.
  EXPECT_TRUE(manager_.status(settings()).installed);
}

TEST_F(FrpManagerTest, CustomClientIsStartedWithTheFileBesideIt) {
  const fs::path custom = test::write_stand_in_frpc(dir_ / "own" / "my-frpc");
  FrpConfig cfg = settings();
  cfg.frpc_path = custom.string();
  // Asked before the start: the settings path already follows from the client's folder, whatever
  // the client is called, so own/my-frpc gives own/frpc_hvk.ini.
  const FrpStatus status = manager_.status(cfg);
  EXPECT_TRUE(status.installed);
  EXPECT_EQ(status.frpc_path, custom.string());
  EXPECT_EQ(status.config_path, (dir_ / "own" / "frpc_hvk.ini").string());

  const json started = start(cfg);
  ASSERT_EQ(started["ok"], true) << started;
  EXPECT_EQ(started["ini_path"], status.config_path);
  ASSERT_TRUE(test::wait_until([&] { return has_line("ready"); }));
  // The working directory follows the custom client as well, not the application folder.
  EXPECT_EQ(lines().front(), "cwd=" + fs::canonical(dir_ / "own").string());
}

TEST_F(FrpManagerTest, UnwritableFileLaunchesNothing) {
  test::LogCapture logs;
  test::write_stand_in_frpc(supplied());
  // A directory under the settings file's name makes the write fail even for root, whom file
  // permissions would not stop.
  fs::create_directories(supplied().parent_path() / "frpc_hvk.ini");
  EXPECT_EQ(start(settings()),
            (json{{"ok", false}, {"error", "frpc.ini 写入失败"}, {"kind", "unknown"}}));
  EXPECT_TRUE(logs.contains("[ERROR] backend.frp: 写入 frpc.ini 失败："));
  EXPECT_FALSE(manager_.status(settings()).running);
}

TEST_F(FrpManagerTest, ClientThatCannotBeLaunchedIsAFailureWithItsText) {
  test::LogCapture logs;
  // The file exists and is executable, so it passes the checks before launch; running it then
  // fails because its interpreter is missing.
  test::write_file(supplied(), "#!/nonexistent/interpreter\n");
  fs::permissions(supplied(), fs::perms::owner_all);
  const json result = start(settings());
  EXPECT_EQ(result["ok"], false);
  // The text comes from the failed launch, so only its presence is checked and not its wording.
  EXPECT_NE(result["error"].get<std::string>(), "");
  EXPECT_TRUE(logs.contains("[ERROR] backend.frp: 启动 frpc 失败："));
  EXPECT_FALSE(manager_.status(settings()).running);
}

TEST_F(FrpManagerTest, IniReplacesOlderContentAndCreatesItsFolders) {
  const fs::path old_file = dir_ / "old.ini";
  // Longer than the new settings, so a write that did not drop the old content would leave some of
  // the x's behind. The 0644 mode likewise has to give way to owner-only access.
  test::write_file(old_file, std::string(500, 'x'));
  fs::permissions(old_file, fs::perms(0644));
  const fs::path new_file = dir_ / "a" / "b" / "frpc_hvk.ini";
  FrpConfig cfg = settings();
  cfg.auth_token = "t";
  for (const fs::path& ini : {old_file, new_file}) {
    EXPECT_TRUE(manager_.write_ini(cfg, ini));
    EXPECT_EQ(test::read_file(ini), cfg.to_ini());
    EXPECT_EQ(fs::status(ini).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  }
  test::LogCapture logs;
  // The loop above created "a" as a folder, so it cannot be replaced by a file.
  EXPECT_FALSE(manager_.write_ini(cfg, dir_ / "a"));
  EXPECT_TRUE(logs.contains("[ERROR] backend.frp: 写入 frpc.ini 失败："));
}

// Nothing is written beside something that is no client, and no settings the client cannot use
// reach its file.
TEST_F(FrpManagerTest, RefusedClientsAndPortsWriteNothingAndStartNothing) {
  test::write_stand_in_frpc(dir_ / "good" / "frpc");
  test::write_file(dir_ / "notes" / "notes.txt", "just text");
  fs::permissions(dir_ / "notes" / "notes.txt", fs::perms(0644));
  fs::create_directories(dir_ / "links");
  // The link has the right name but leads to a text file that is not executable. The error names
  // the link, not its target.
  fs::create_symlink(dir_ / "notes" / "notes.txt", dir_ / "links" / "frpc");
  fs::create_directories(dir_ / "folder");
  const std::string good = (dir_ / "good" / "frpc").string();
  struct Case {
    fs::path custom;
    std::int64_t server_port;
    std::int64_t local_port;
    std::string error;
    const char* kind = "bad_input";
  };
  const auto not_runnable = [](const fs::path& path) {
    return "frpc 不可执行（路径='" + path.string() + "'）";
  };
  const std::string out_of_range = " 必须在 1 到 65535 之间";
  // The port cases use a runnable client, so only the port can be the reason for refusal. 65536
  // and 70000 would become 0 and 4464 if cut to 16 bits, and the second of these would pass as
  // valid, so the full 64-bit value has to be checked.
  const Case cases[] = {
      {dir_ / "notes" / "notes.txt", 7000, 5123, not_runnable(dir_ / "notes" / "notes.txt")},
      {dir_ / "links" / "frpc", 7000, 5123, not_runnable(dir_ / "links" / "frpc")},
      {dir_ / "folder", 7000, 5123,
       "找不到 frpc（自定义路径='" + (dir_ / "folder").string() +
           "' 或 binaries/frpc/frpc 不存在）",
       "not_found"},
      {good, 0, 5123, "server_port" + out_of_range},
      {good, -7000, 5123, "server_port" + out_of_range},
      {good, 65536, 5123, "server_port" + out_of_range},
      {good, 7000, 0, "local_port" + out_of_range},
      {good, 7000, 70000, "local_port" + out_of_range},
      {good, 7000, std::numeric_limits<std::int64_t>::min(), "local_port" + out_of_range},
  };
  for (const Case& c : cases) {
    FrpConfig cfg = settings();
    cfg.frpc_path = c.custom.string();
    cfg.server_port = c.server_port;
    cfg.local_port = c.local_port;
    EXPECT_EQ(start(cfg), (json{{"ok", false}, {"error", c.error}, {"kind", c.kind}})) << c.custom;
    EXPECT_FALSE(manager_.status(cfg).running);
  }
  // The good folder counts too: ports are checked before the settings file is written, not after.
  for (const char* folder : {"good", "notes", "links", "folder"}) {
    EXPECT_FALSE(fs::exists(dir_ / folder / "frpc_hvk.ini")) << folder;
    EXPECT_FALSE(fs::exists(dir_ / folder / "frpc_hvk.log")) << folder;
  }
  // Not installed either: a text file is no client.
  FrpConfig text_client = settings();
  text_client.frpc_path = (dir_ / "notes" / "notes.txt").string();
  const FrpStatus status = manager_.status(text_client);
  EXPECT_FALSE(status.installed);
  EXPECT_EQ(status.frpc_path, "");
  EXPECT_EQ(status.config_path, "");
}

TEST_F(FrpManagerTest, IniReplacesALinkAndNeverWritesThroughIt) {
  test::write_stand_in_frpc(supplied());
  const fs::path folder = supplied().parent_path();
  const fs::path ini = folder / "frpc_hvk.ini";
  test::write_file(dir_ / "victim.txt", "keep");
  fs::permissions(dir_ / "victim.txt", fs::perms(0644));
  FrpConfig cfg = settings();
  cfg.auth_token = "s3cret-token";
  // One link leads to an existing file and one to nothing. Writing through the first would change
  // the victim, and through the second would create nowhere.txt.
  for (const fs::path& target : {dir_ / "victim.txt", dir_ / "nowhere.txt"}) {
    // On the first round there is nothing to remove, which is not an error; on the second this
    // clears the file just written so that the link can take its place.
    fs::remove(ini);
    fs::create_symlink(target, ini);
    ASSERT_TRUE(manager_.write_ini(cfg, ini)) << target;
    EXPECT_FALSE(fs::is_symlink(ini)) << target;
    EXPECT_EQ(test::read_file(ini), cfg.to_ini());
    EXPECT_EQ(fs::status(ini).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  }
  EXPECT_EQ(test::read_file(dir_ / "victim.txt"), "keep");
  // The mode is checked as well as the content, because narrowing permissions through the link
  // would also alter the victim.
  EXPECT_EQ(fs::status(dir_ / "victim.txt").permissions(), fs::perms(0644));
  EXPECT_FALSE(fs::exists(dir_ / "nowhere.txt"));
  // No temporary file is left beside it.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  // Directory iteration has no fixed order, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"frpc", "frpc_hvk.ini"}));
}

TEST_F(FrpManagerTest, LogThatIsALinkLaunchesNothing) {
  test::LogCapture logs;
  test::write_stand_in_frpc(supplied());
  test::write_file(dir_ / "victim.txt", "keep");
  // The client appends its output to this file, so following the link would add lines to the
  // victim.
  fs::create_symlink(dir_ / "victim.txt", supplied().parent_path() / "frpc_hvk.log");
  const json result = start(settings());
  EXPECT_EQ(result["ok"], false) << result;
  EXPECT_TRUE(logs.contains("[ERROR] backend.frp: 启动 frpc 失败："));
  EXPECT_FALSE(manager_.status(settings()).running);
  EXPECT_EQ(test::read_file(dir_ / "victim.txt"), "keep");
}

// The client must outlive the program: a game may still be using the tunnel.
TEST_F(FrpManagerTest, ClientOutlivesTheProgramInASessionOfItsOwn) {
  const fs::path client = supplied();
  // After two status lines the script prints "tick" about every 0.05 seconds without end, so a
  // growing log shows that it is still alive and able to write.
  test::write_file(client,
                   "#!/bin/sh\n"
                   "echo '[I] [service.go:301] login to server success, get run id [4f2a]'\n"
                   "echo '[I] [proxy_manager.go:150] [rw-game] start proxy success'\n"
                   "while :; do echo tick; sleep 0.05; done\n");
  fs::permissions(client, fs::perms::owner_all);
  const fs::path log = client.parent_path() / "frpc_hvk.log";
  test::write_file(log, "a line from an earlier run\n");

  // A manager of its own, since the test has to destroy it halfway through, which the fixture's
  // member does not allow.
  auto program = std::make_unique<FrpManager>(AppPaths::under(dir_ / "app", dir_ / "home"));
  const auto started = program->start(settings());
  ASSERT_TRUE(started) << started.failure().error;
  const auto pid = static_cast<pid_t>(started->pid);
  // Whatever happens below, the client ends with the test.
  struct Reaper {
    pid_t pid;
    ~Reaper() {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  } reaper{pid};

  const std::vector<std::string> status_lines = {
      "[I] [service.go:301] login to server success, get run id [4f2a]",
      "[I] [proxy_manager.go:150] [rw-game] start proxy success",
  };
  std::vector<std::string> seen;
  ASSERT_TRUE(test::wait_until([&] {
    seen = program->status(settings()).last_log_lines;
    return seen.size() >= 2;
  }));
  // Only the first two lines are compared, because ticks may already follow. The line from the
  // earlier run must not appear, although it is still in the file.
  EXPECT_EQ(std::vector<std::string>(seen.begin(), seen.begin() + 2), status_lines);

  // With its own session and process group, the client is not reached by a terminal hangup or a
  // Ctrl+C meant for the program.
  EXPECT_NE(::getsid(pid), ::getsid(0));
  EXPECT_NE(::getpgid(pid), ::getpgrp());
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/0"), "/dev/null");

  // The program lets go of everything; the client keeps writing, so no broken pipe ends it.
  program.reset();
  // Measured after the manager is gone, so the growth is output written without it. A tick with
  // its line feed is 5 bytes, so passing 100 takes at least 21 of them.
  const auto size_now = fs::file_size(log);
  ASSERT_TRUE(test::wait_until([&] { return fs::file_size(log) > size_now + 100; }));
  EXPECT_FALSE(has_exited(pid));
  // Signal 0 only asks whether the process exists. An ended but uncollected child would still
  // answer, which is why has_exited() is checked as well.
  EXPECT_EQ(::kill(pid, 0), 0);
  // The earlier line is still first, followed directly by the new run, so the log was appended to
  // and not truncated.
  EXPECT_TRUE(test::read_file(log).starts_with("a line from an earlier run\n" + status_lines[0]));
}

}  // namespace
}  // namespace hvk
