/*
 * Downloads small bodies from an httplib server through the download manager and checks what the
 * finalizing step leaves behind: the stored file, the temporary file and the reported statuses. A
 * test calls serve first, then store, which submits a task and blocks until the recorder has seen
 * it finish. When a package holds its mod in one top folder, the task reports needs_confirm, and
 * the on_status hook answers or cancels on the task's own thread while the test thread is still
 * waiting in store. The detection of such packages is also tested directly, on archives written to
 * a temporary folder.
 */
#include "backend/download/resource_finalizer.hpp"

#include <gtest/gtest.h>

#include "backend/download/nested_package.hpp"
#include "tests/download/download_fixture.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/zip_files.hpp"

namespace hvk {
namespace {

using test::read_file;
using test::write_file;

class ResourceFinalizerTest : public test::DownloadTest {
 protected:
  // Serves `content` at every path below /d/ and at /script.php; /go.php redirects to /d/real.tmx.
  void serve(std::string content) {
    // The handlers read content_ when a request arrives, so it is set before the server starts and
    // left alone afterwards.
    content_ = std::move(content);
    const auto handler = [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(content_, "application/octet-stream");
    };
    server_.server().Get(R"(/d/.*)", handler);
    server_.server().Get("/script.php", handler);
    // The requested address ends in .php and the one reached in .tmx, which lets a test tell which
    // of the two is judged.
    server_.server().Get("/go.php", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("/d/real.tmx");
    });
    server_.start();
  }

  // Stores the file at `route` as `store_to`; returns the last status.
  test::StatusChange store(const std::string& id, const std::string& route,
                           const std::filesystem::path& store_to, const std::string& accept) {
    // The kind is MOD even for a map's extension, so only the address, the target and the accepted
    // extension vary between calls.
    manager().submit(id, server_.url(route), dir_ / "tmp" / (id + ".tmp"),
                     {.kind = TaskKind::MOD, .store_to = store_to, .accept_ext = accept});
    return recorder_.wait_finished(id);
  }

  std::string content_;
};

struct TypeCase {
  const char* route;
  const char* accept;
  bool stored;
};

TEST_F(ResourceFinalizerTest, ChecksTheTypeTheLinkNames) {
  serve("resource bytes");
  // Case is ignored on both sides and blanks around the accepted extension are dropped: Pack.RWMOD
  // passes for ".rwmod" and m.tmx for " .TMX ". An empty accepted extension turns the test off, so
  // anything.bin is stored.
  const TypeCase cases[] = {
      {"/d/Pack.RWMOD", ".rwmod", true},
      {"/d/pack.zip", ".rwmod", false},
      {"/d/m.tmx", " .TMX ", true},
      {"/d/m.rwmod", ".tmx", false},
      {"/d/noext", ".tmx", true},  // no name found: no test
      {"/script.php?id=3", ".tmx", true},
      {"/go.php", ".tmx", true},  // the final address names a .tmx
      {"/go.php", ".rwmod", false},
      {"/d/anything.bin", "", true},
  };
  int n = 0;
  for (const TypeCase& c : cases) {
    SCOPED_TRACE(std::string(c.route) + " " + c.accept);
    const std::string id = "mod_" + std::to_string(n++);
    // The target ends in .rwmod in each case, even where a .tmx is accepted, so the verdict cannot
    // come from the target's name.
    const auto target = dir_ / "mods" / "units" / (id + ".rwmod");
    const auto last = store(id, c.route, target, c.accept);
    // The temporary file is gone either way: moved to the target on success, deleted on refusal.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "tmp" / (id + ".tmp")));
    if (c.stored) {
      EXPECT_EQ(last.status, "completed");
      EXPECT_EQ(last.kind_of_failure, std::nullopt);
      EXPECT_EQ(read_file(target), "resource bytes");
    } else {
      EXPECT_EQ(last.status, "failed");
      EXPECT_EQ(last.kind_of_failure, FailureKind::BLOCKED);
      // The message shows the cleaned form of the accepted extension. Comparing with a std::string
      // compares the text, not the pointers.
      const std::string ext = c.accept == std::string(".rwmod") ? ".rwmod" : ".tmx";
      EXPECT_EQ(last.error, "资源文件格式不正确（应为 " + ext + "），已拒绝下载");
      EXPECT_FALSE(std::filesystem::exists(target));
    }
  }
}

TEST_F(ResourceFinalizerTest, FailuresToPlaceTheFile) {
  serve("bytes");
  // A plain file stands where the target's parent folder would have to be made, so that folder
  // cannot be created.
  write_file(dir_ / "blocker", "a file where a folder should be");
  auto last = store("mod_a", "/d/a.rwmod", dir_ / "blocker" / "a.rwmod", ".rwmod");
  EXPECT_EQ(last.status, "failed");
  // Unlike a refused type, a failed placement keeps the finished download in the temporary folder.
  EXPECT_TRUE(std::filesystem::exists(dir_ / "tmp" / "mod_a.tmp"));

  // Here the target name itself is taken by a folder with something in it, which a file cannot
  // replace.
  std::filesystem::create_directories(dir_ / "units" / "b.rwmod" / "inside");
  last = store("mod_b", "/d/b.rwmod", dir_ / "units" / "b.rwmod", ".rwmod");
  EXPECT_EQ(last.status, "failed");
  EXPECT_TRUE(last.error->starts_with("文件保存失败：")) << *last.error;
  EXPECT_TRUE(std::filesystem::exists(dir_ / "tmp" / "mod_b.tmp"));
}

TEST(NestedPackageTest, FindsOneTopFolderHoldingModInfo) {
  test::TempDir dir;
  // The top folder counts only if mod-info.txt lies directly in it and no other top folder holds a
  // file. An empty "Other/" does no harm, "B/x.ini" does. The name is matched with its case, and
  // "/mod-info.txt" has no folder name in front of it.
  const std::pair<test::ZipMembers, const char*> cases[] = {
      {{{"Tank/", ""}, {"Tank/mod-info.txt", "i"}, {"Tank/units/a.ini", "a"}}, "Tank"},
      {{{"mod-info.txt", "i"}, {"units/a.ini", "a"}}, ""},
      {{{"A/mod-info.txt", "i"}, {"B/x.ini", "x"}}, ""},
      {{{"Tank/units/a.ini", "a"}, {"Tank/sub/mod-info.txt", "i"}}, ""},
      {{{"Tank/mod-info.txt", "i"}, {"Other/", ""}}, "Tank"},
      {{{"Tank/MOD-INFO.txt", "i"}}, ""},
      {{{"/mod-info.txt", "i"}}, ""},
      {{{"Only/", ""}}, ""},
  };
  int n = 0;
  for (const auto& [members, top] : cases) {
    SCOPED_TRACE(top);
    const auto path = dir / (std::to_string(n++) + ".rwmod");
    test::make_zip(path, members);
    EXPECT_EQ(detect_nested_package(path), top);
  }
  // A file that is no archive and a missing file both give the empty answer instead of an
  // exception.
  test::write_file(dir / "plain.rwmod", "not an archive");
  EXPECT_EQ(detect_nested_package(dir / "plain.rwmod"), "");
  EXPECT_EQ(detect_nested_package(dir / "missing.rwmod"), "");
}

struct AnswerCase {
  const char* answer;  // nullptr: no answer in time
  bool flattened;
};

TEST_F(ResourceFinalizerTest, NestedPackageWaitsForTheAnswer) {
  // These name bytes are not valid UTF-8, so they come through flattening only if names are
  // handled as raw bytes. The dot ends the last hex escape.
  const std::string gbk_name = "Tank/\xb5\xd8\xcd\xbc.ini";
  test::make_zip(dir_ / "tank.rwmod", {{"Tank/", ""},
                                       {"Tank/mod-info.txt", "info"},
                                       {"Tank/units/", ""},
                                       {"Tank/units/a.ini", std::string(5000, 'a')},
                                       {gbk_name, "gbk"}});
  const std::string package = read_file(dir_ / "tank.rwmod");
  serve(package);
  DownloadTimings timings = quick_timings();
  // The case without an answer has to sit out this whole wait, so it is kept short.
  timings.confirm_wait = std::chrono::milliseconds(100);
  manager(timings);

  // Only the exact text "fix" flattens. "FIX" and silence leave the package as it came, just like
  // "keep".
  const AnswerCase cases[] = {{"fix", true}, {"keep", false}, {"FIX", false}, {nullptr, false}};
  std::map<std::string, const char*> answers;
  recorder_.on_status = [&](const std::string& id, const test::StatusChange& change) {
    // The hook also runs for "completed", possibly after store has returned. Leaving here keeps it
    // from reading answers while the next case writes to the map.
    if (change.status != "needs_confirm") return;
    const auto task = manager_->get(id);
    EXPECT_EQ(task->nested_top(), "Tank");
    if (answers.at(id) != nullptr) task->answer(answers.at(id));
  };
  int n = 0;
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.answer ? c.answer : "(none)");
    const std::string id = "mod_" + std::to_string(n++);
    // Set before the task is submitted, because the hook looks the id up with at(), which throws
    // for an unknown one.
    answers[id] = c.answer;
    const auto target = dir_ / "units" / (id + ".rwmod");
    EXPECT_EQ(store(id, "/d/tank.rwmod", target, ".rwmod").status, "completed");
    EXPECT_EQ(recorder_.statuses(id),
              (std::vector<std::string>{"downloading", "needs_confirm", "completed"}));
    if (!c.flattened) {
      EXPECT_EQ(read_file(target), package);
      continue;
    }
    // Five members become four: "Tank/" has no name left once the prefix is cut off, and the
    // others lose just the prefix.
    EXPECT_EQ(test::zip_listing(target),
              (std::vector<std::pair<std::string, int>>{{"mod-info.txt", ZIP_CM_DEFLATE},
                                                        {"units/", ZIP_CM_STORE},
                                                        {"units/a.ini", ZIP_CM_DEFLATE},
                                                        {"\xb5\xd8\xcd\xbc.ini", ZIP_CM_DEFLATE}}));
    EXPECT_EQ(test::zip_member(target, "units/a.ini"), std::string(5000, 'a'));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "tmp" / (id + ".tmp.flat.tmp")));
  }
}

TEST_F(ResourceFinalizerTest, ACancelWhileWaitingForTheAnswerStoresNothing) {
  test::make_zip(dir_ / "pkg.rwmod", {{"Tank/mod-info.txt", "info"}});
  serve(read_file(dir_ / "pkg.rwmod"));
  recorder_.on_status = [&](const std::string& id, const test::StatusChange& change) {
    // This cancels from the task's own thread, so cancel has to return without waiting for the
    // task to end.
    if (change.status == "needs_confirm") manager_->cancel(id);
  };
  const auto target = dir_ / "units" / "t.rwmod";
  const auto last = store("mod_t", "/d/pkg.rwmod", target, ".rwmod");
  EXPECT_EQ(last.status, "canceled");
  EXPECT_EQ(last.error, "用户取消");
  EXPECT_EQ(recorder_.statuses("mod_t"),
            (std::vector<std::string>{"downloading", "needs_confirm", "canceled"}));
  EXPECT_FALSE(std::filesystem::exists(target));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "tmp" / "mod_t.tmp"));
}

TEST_F(ResourceFinalizerTest, FlatteningKeepsOtherFolderEntries) {
  // There is no entry for "Tank/" itself; the path of mod-info.txt alone is enough to find the top
  // folder.
  test::make_zip(dir_ / "pkg.rwmod", {{"Tank/mod-info.txt", "info"}, {"Other/", ""}});
  serve(read_file(dir_ / "pkg.rwmod"));
  recorder_.on_status = [&](const std::string& id, const test::StatusChange& change) {
    if (change.status == "needs_confirm") manager_->get(id)->answer("fix");
  };
  const auto target = dir_ / "units" / "t.rwmod";
  EXPECT_EQ(store("mod_t", "/d/pkg.rwmod", target, ".rwmod").status, "completed");
  const auto listing = test::zip_listing(target);
  // Stops the test here on a wrong count, since the next lines index into the list.
  ASSERT_EQ(listing.size(), 2u);
  EXPECT_EQ(listing[0].first, "mod-info.txt");
  EXPECT_EQ(listing[1].first, "Other/");
}

TEST_F(ResourceFinalizerTest, FailedFlatteningStoresThePackageAsItIs) {
  // The archive is a valid nested package and the answer is "fix", so only the blocked temporary
  // name can make flattening fail.
  test::make_zip(dir_ / "pkg.rwmod", {{"Tank/mod-info.txt", "info"}});
  const std::string package = read_file(dir_ / "pkg.rwmod");
  serve(package);
  // Something in the way of the temporary archive.
  write_file(dir_ / "tmp" / "mod_t.tmp.flat.tmp" / "keep", "x");
  recorder_.on_status = [&](const std::string& id, const test::StatusChange& change) {
    if (change.status == "needs_confirm") manager_->get(id)->answer("fix");
  };
  test::LogCapture log;
  const auto target = dir_ / "units" / "t.rwmod";
  EXPECT_EQ(store("mod_t", "/d/pkg.rwmod", target, ".rwmod").status, "completed");
  EXPECT_EQ(read_file(target), package);
  // The log names the temporary file because flattening comes before the move to the target.
  EXPECT_TRUE(log.contains("[WARNING] backend.downloader: 展平模组包 " +
                           (dir_ / "tmp" / "mod_t.tmp").string() + " 失败（保持原样）："));
}

TEST_F(ResourceFinalizerTest, MapsAreNeverTestedForNesting) {
  test::make_zip(dir_ / "pkg.zip", {{"Tank/mod-info.txt", "info"}});
  serve(read_file(dir_ / "pkg.zip"));
  // The content is a nested mod package and store submits it as MOD, so it is the .tmx names that
  // spare it the question.
  EXPECT_EQ(store("map_x", "/d/x.tmx", dir_ / "maps" / "x.tmx", ".tmx").status, "completed");
  EXPECT_EQ(recorder_.statuses("map_x"), (std::vector<std::string>{"downloading", "completed"}));
}

}  // namespace
}  // namespace hvk
