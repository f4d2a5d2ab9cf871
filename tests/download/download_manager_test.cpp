/*
 * Runs DownloadManager against a local HTTP server and checks what it asks of the server, what it
 * reports and what it leaves on disk. A test registers routes, starts the server, submits a task
 * and blocks on recorder_ until the task has ended or reached a status. The task tries its links
 * in turn, continues a partial file when the note beside it allows that, and then unpacks or moves
 * the result if its options ask for it. To act at an exact moment, such as a cancel during
 * unpacking, tests hook into the recorder's on_progress and on_status.
 */
#include "backend/download/download_manager.hpp"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <set>

#include "backend/download/partial_file.hpp"
#include "tests/download/download_fixture.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/zip_files.hpp"

namespace hvk {
namespace {

using test::read_file;
using test::write_file;

class DownloadManagerTest : public test::DownloadTest {};

// The route decides how the server answers the Range request. The two numbers are what the task
// must show once it has completed.
struct ResumeCase {
  const char* route;
  std::string present;  // bytes in dest before the task
  std::int64_t total;
  std::int64_t downloaded;
};

TEST_F(DownloadManagerTest, ResumesFromTheBytesAlreadyThere) {
  const std::string body = body_of(2000);
  // httplib answers a Range request for such content by itself, with 206 and the bytes asked for.
  server_.server().Get("/ranged", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(body, "application/octet-stream");
  });
  server_.server().Get("/whole", [&](const httplib::Request&, httplib::Response& res) {
    test::serve_whole(res, body);
  });
  server_.server().Get("/complete",
                       [](const httplib::Request&, httplib::Response& res) { res.status = 416; });
  server_.start();

  const std::vector<ResumeCase> cases = {
      // 206: counted from the 1000 bytes present, appended.
      {"/ranged", body.substr(0, 1000), 2000, 2000},
      // 200: counted from 0, the file rewritten.
      {"/whole", std::string(1000, 'x'), 2000, 2000},
      // 416: complete already, nothing read.
      {"/complete", std::string(1000, 'x'), 1000, 1000},
  };
  for (const ResumeCase& c : cases) {
    SCOPED_TRACE(c.route);
    const std::string id = std::string("t") + c.route;
    // The id is "t/ranged", and substr(2) drops "t/", so the file is "ranged.bin". With the slash
    // kept, the path would name a folder.
    const auto dest = dir_ / (id.substr(2) + ".bin");
    write_file(dest, c.present);
    // Without a note naming this link the bytes present would not be trusted to belong to it, and
    // no Range would be sent.
    PartialFile(dest).record({.url = server_.url(c.route)});
    const auto task = manager().submit(id, server_.url(c.route), dest);
    EXPECT_EQ(recorder_.wait_finished(id).status, "completed");
    EXPECT_TRUE(server_.saw_range(c.route, "bytes=1000-"));
    EXPECT_EQ(task->total_size(), c.total);
    EXPECT_EQ(task->downloaded(), c.downloaded);
    EXPECT_EQ(read_file(dest), c.route == std::string("/complete") ? c.present : body);
    const auto reports = recorder_.reports(id);
    ASSERT_FALSE(reports.empty());
    // The first report already includes the bytes that were there: over 1000 for the 206 answer.
    // The 200 answer starts again from 0, so there just some progress is required.
    EXPECT_GT(reports.front().downloaded, c.route == std::string("/ranged") ? 1000 : 0);
    EXPECT_EQ(reports.back().downloaded, c.downloaded);
    EXPECT_EQ(reports.back().total, c.total);
    if (c.route == std::string("/complete")) {
      // Nothing was transferred, so there is no report besides the closing one.
      EXPECT_EQ(reports.size(), 1u);
    }
  }
}

TEST_F(DownloadManagerTest, FreshFileSendsNoRange) {
  server_.server().Get("/f", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("hello", "text/plain");
  });
  server_.start();
  // Neither "sub" nor "deeper" exists, so the task has to create the folders itself.
  manager().submit("t", server_.url("/f"), dir_ / "sub" / "deeper" / "f.bin");
  EXPECT_EQ(recorder_.wait_finished("t").status, "completed");
  EXPECT_EQ(server_.seen().at(0).range, "");
  EXPECT_EQ(read_file(dir_ / "sub" / "deeper" / "f.bin"), "hello");
  EXPECT_EQ(recorder_.statuses("t"), (std::vector<std::string>{"downloading", "completed"}));
}

// The empty entry and the copy of the primary are dropped, which leaves three links out of five
// addresses. That is why the log counts "1/3" and "2/3". "downloading" is announced once per link
// tried.
TEST_F(DownloadManagerTest, TriesFallbacksInOrderSkippingEmptyAndPrimaryCopies) {
  server_.server().Get("/good", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("payload", "text/plain");
  });
  server_.start();
  test::LogCapture log;
  manager().submit(
      "t", server_.url("/a404"), dir_ / "f.bin",
      {.fallback_urls = {"", server_.url("/a404"), server_.url("/b404"), server_.url("/good")}});
  EXPECT_EQ(recorder_.wait_finished("t").status, "completed");
  std::vector<std::string> paths;
  for (const auto& seen : server_.seen())
    paths.push_back(seen.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"/a404", "/b404", "/good"}));
  manager_.reset();  // the last log line follows the last status
  EXPECT_TRUE(log.contains("任务 t 下载失败（链路 1/3）：HTTP 404 Not Found"));
  EXPECT_TRUE(log.contains("任务 t 下载失败（链路 2/3）：HTTP 404 Not Found"));
  EXPECT_TRUE(log.contains("任务 t 开始下载：" + server_.url("/good")));
  EXPECT_TRUE(log.contains("任务 t 完成（"));
  EXPECT_EQ(recorder_.statuses("t"),
            (std::vector<std::string>{"downloading", "downloading", "downloading", "completed"}));
}

TEST_F(DownloadManagerTest, AFailedTaskSaysWhatKindOfFailureEndedIt) {
  server_.server().Get("/forbidden",
                       [](const httplib::Request&, httplib::Response& res) { res.status = 403; });
  server_.server().Get("/broken",
                       [](const httplib::Request&, httplib::Response& res) { res.status = 500; });
  server_.start();
  // A server is started and destroyed to obtain a port on which nothing listens any more, so that
  // connecting to it fails.
  int closed_port = 0;
  {
    test::LocalHttpServer gone;
    gone.start();
    closed_port = gone.port();
  }
  // "/missing" has no route, so the server answers 404 by itself.
  const struct {
    const char* id;
    std::string url;
    std::filesystem::path dest;
    FailureKind kind;
  } cases[] = {
      {"t_missing", server_.url("/missing"), dir_ / "1.bin", FailureKind::NOT_FOUND},
      {"t_forbidden", server_.url("/forbidden"), dir_ / "2.bin", FailureKind::DENIED},
      {"t_broken", server_.url("/broken"), dir_ / "3.bin", FailureKind::SERVER},
      {"t_closed", "http://127.0.0.1:" + std::to_string(closed_port) + "/f", dir_ / "4.bin",
       FailureKind::NETWORK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    manager().submit(c.id, c.url, c.dest);
    const auto last = recorder_.wait_finished(c.id);
    EXPECT_EQ(last.status, "failed");
    EXPECT_EQ(last.kind_of_failure, c.kind) << last.error.value_or("");
    // The task's record must name the same kind and the same text as the status report, as both
    // describe one failure.
    const json record = manager().get(c.id)->record();
    EXPECT_EQ(record["error_kind"], std::string(to_string(c.kind)));
    EXPECT_EQ(record["error"], last.error.value_or(""));
  }
}

// Copies of the primary are dropped, but two equal fallbacks are both asked, hence three requests.
// None of them sent a body worth keeping, so no file is created.
TEST_F(DownloadManagerTest, LastLinkFailureFailsTheTaskAndEqualFallbacksAreEachTried) {
  server_.start();
  test::LogCapture log;
  manager().submit("t", server_.url("/a"), dir_ / "f.bin",
                   {.fallback_urls = {server_.url("/b"), server_.url("/b")}});
  const auto last = recorder_.wait_finished("t");
  EXPECT_EQ(last.status, "failed");
  EXPECT_EQ(last.error, "HTTP 404 Not Found");
  EXPECT_EQ(server_.seen().size(), 3u);
  EXPECT_TRUE(log.contains("任务 t 下载失败（链路 3/3）：HTTP 404 Not Found"));
  EXPECT_TRUE(log.contains("[ERROR] backend.downloader: 任务 t 失败：HTTP 404 Not Found"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "f.bin"));
}

TEST_F(DownloadManagerTest, NextLinkResumesOnlyWhenTheServerCanConfirmTheFile) {
  const std::string body = body_of(3000);
  // Breaks off after 700 bytes.
  const auto broken = [&](const std::string& etag) {
    return [&body, etag](const httplib::Request&, httplib::Response& res) {
      if (!etag.empty()) res.set_header("ETag", etag);
      // Announces 3000 bytes, delivers 700 at offset 0 and returns false when asked for more,
      // which breaks the connection. The client is left with a valid beginning of the file.
      res.set_content_provider(body.size(), "application/octet-stream",
                               [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 if (offset > 0) return false;
                                 sink.write(body.data(), 700);
                                 return true;
                               });
    };
  };
  server_.server().Get("/broken-tagged", broken("\"v1\""));
  server_.server().Get("/broken", broken(""));
  server_.server().Get("/mirror-tagged", [&](const httplib::Request& req, httplib::Response& res) {
    test::serve_file(req, res, body, "\"v1\"");
  });
  server_.server().Get("/mirror", [&](const httplib::Request& req, httplib::Response& res) {
    test::serve_file(req, res, body);
  });
  server_.start();

  struct Case {
    const char* primary;
    const char* fallback;
    const char* range;     // asked of the fallback
    // If-Range makes the server send the rest when the tag still matches and the whole file
    // otherwise, so a piece of another file cannot be continued by mistake.
    const char* if_range;  // sent with it
  };
  const Case cases[] = {
      // The same tag on the mirror: the server confirms the piece belongs to the file.
      {"/broken-tagged", "/mirror-tagged", "bytes=700-", "\"v1\""},
      // Nothing tells the two files apart: start over.
      {"/broken", "/mirror", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.primary);
    const std::string id = std::string("t") + c.primary;
    const auto dest = dir_ / (id.substr(2) + ".bin");
    manager().submit(id, server_.url(c.primary), dest,
                     {.fallback_urls = {server_.url(c.fallback)}});
    EXPECT_EQ(recorder_.wait_finished(id).status, "completed");
    const auto seen = server_.seen();
    // Finds the first request that reached the fallback. The primary's own request comes before it
    // and carries no range.
    const auto asked =
        std::find_if(seen.begin(), seen.end(), [&](const auto& s) { return s.path == c.fallback; });
    ASSERT_NE(asked, seen.end());
    EXPECT_EQ(asked->range, c.range);
    EXPECT_EQ(asked->if_range, c.if_range);
    EXPECT_EQ(read_file(dest), body);
  }
}

// A fallback may overwrite the primary's 700 bytes once it has something to put in their place.
// Each of these fails before its first byte, so both the bytes and the note naming the primary
// must survive, and a later submit can resume at 700.
TEST_F(DownloadManagerTest, AFallbackThatGivesNoBodyLeavesThePrimaryBytesToResume) {
  const std::string body = body_of(3000);
  // Atomic because the handler reads it on the server's thread while the test changes it.
  std::atomic<bool> primary_breaks{true};
  // No validator: a mirror cannot continue its bytes, only replace them.
  server_.server().Get("/primary", [&](const httplib::Request& req, httplib::Response& res) {
    if (!primary_breaks) return test::serve_file(req, res, body);
    res.set_content_provider(body.size(), "application/octet-stream",
                             [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               if (offset > 0) return false;
                               sink.write(body.data(), 700);
                               return true;
                             });
  });
  server_.server().Get("/refuses",
                       [](const httplib::Request&, httplib::Response& res) { res.status = 416; });
  server_.server().Get("/silent", [](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(3000, "application/octet-stream",
                             [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
  });
  server_.start();

  struct Case {
    const char* fallback;
    const char* error;  // how the task's failure begins; nullptr: the transfer's own words
  };
  const Case cases[] = {
      {"/gone", "HTTP 404"},
      // A "complete already" to a request that asked for no range says nothing of any file.
      {"/refuses", "HTTP 416"},
      // Headers, then not one byte.
      {"/silent", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fallback);
    const std::string id = std::string("t") + c.fallback;
    const auto dest = dir_ / (id.substr(2) + ".bin");
    // The case before left the primary working, so it has to be broken again.
    primary_breaks = true;
    manager().submit(id, server_.url("/primary"), dest,
                     {.fallback_urls = {server_.url(c.fallback)}});
    const auto last = recorder_.wait_finished(id);
    EXPECT_EQ(last.status, "failed");
    if (c.error != nullptr) {
      EXPECT_TRUE(last.error.value_or("").starts_with(c.error)) << last.error.value_or("");
    }
    EXPECT_EQ(read_file(dest), body.substr(0, 700));
    EXPECT_EQ(PartialFile(dest).origin().value_or(PartialOrigin{}).url, server_.url("/primary"));

    primary_breaks = false;
    // The number of requests so far is also the index of the next one, which is the first request
    // of the second task.
    const std::size_t before = server_.seen().size();
    manager().submit(id, server_.url("/primary"), dest);
    // The recorder still holds the first ending of this id, so the wait is for the second.
    EXPECT_EQ(recorder_.wait_finished(id, 2).status, "completed");
    EXPECT_EQ(server_.seen().at(before).range, "bytes=700-");
    EXPECT_EQ(read_file(dest), body);
  }
}

// The note beside a partial file decides what is asked. The same link is enough to ask for the
// rest, with the tag or date sent along when there is one; another link needs a strong tag. In the
// other cases the file is fetched from the start, with no range.
TEST_F(DownloadManagerTest, APartialFileIsContinuedOnlyWhenItsOriginIsKnown) {
  const std::string body = body_of(1000);
  server_.server().Get("/plain", [&](const httplib::Request& req, httplib::Response& res) {
    test::serve_file(req, res, body);
  });
  server_.server().Get("/tagged", [&](const httplib::Request& req, httplib::Response& res) {
    test::serve_file(req, res, body, "\"new\"");
  });
  server_.start();

  struct Case {
    const char* name;
    std::string present;                  // bytes in dest before the task
    std::optional<PartialOrigin> origin;  // the note beside them
    const char* route;
    std::vector<std::pair<std::string, std::string>> asked;  // Range and If-Range, in order
  };
  const std::string plain = server_.url("/plain");
  const std::string tagged = server_.url("/tagged");
  // body_of() yields lowercase letters, so a single '#' kept by mistake makes the final comparison
  // fail.
  const std::string junk(300, '#');
  // A weak tag (W/) promises equal meaning and not equal bytes, so it cannot vouch for joining two
  // pieces. In the last case the note says 5000 while the server's file has 1000 bytes; the answer
  // to "bytes=300-" shows the difference, and a second request without a range follows.
  const Case cases[] = {
      {"no note", junk, std::nullopt, "/plain", {{"", ""}}},
      {"same link",
       body.substr(0, 300),
       PartialOrigin{.url = plain},
       "/plain",
       {{"bytes=300-", ""}}},
      {"another link", junk, PartialOrigin{.url = server_.url("/elsewhere")}, "/plain", {{"", ""}}},
      {"another link, weak tag",
       junk,
       PartialOrigin{.url = server_.url("/x"), .etag = "W/\"new\""},
       "/tagged",
       {{"", ""}}},
      {"another link, same tag",
       body.substr(0, 300),
       PartialOrigin{.url = server_.url("/x"), .etag = "\"new\""},
       "/tagged",
       {{"bytes=300-", "\"new\""}}},
      // The file at the link changed: the server sends it whole.
      {"same link, file changed",
       junk,
       PartialOrigin{.url = tagged, .etag = "\"old\""},
       "/tagged",
       {{"bytes=300-", "\"old\""}}},
      {"same link, dated",
       body.substr(0, 300),
       PartialOrigin{.url = plain, .last_modified = "Tue, 01 Apr 2025 10:00:00 GMT"},
       "/plain",
       {{"bytes=300-", "Tue, 01 Apr 2025 10:00:00 GMT"}}},
      // A server that cannot tell, but whose file has another size: asked again from the start.
      {"same link, other size",
       junk,
       PartialOrigin{.url = plain, .total = 5000},
       "/plain",
       {{"bytes=300-", ""}, {"", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = c.name;
    const auto dest = dir_ / (id + ".bin");
    write_file(dest, c.present);
    if (c.origin) PartialFile(dest).record(*c.origin);
    const std::size_t before = server_.seen().size();
    manager().submit(id, server_.url(c.route), dest);
    EXPECT_EQ(recorder_.wait_finished(id).status, "completed");
    std::vector<std::pair<std::string, std::string>> asked;
    const auto seen = server_.seen();
    // Collects the requests this case caused, as the server's list goes on growing over all cases.
    for (std::size_t i = before; i < seen.size(); ++i)
      asked.emplace_back(seen[i].range, seen[i].if_range);
    EXPECT_EQ(asked, c.asked);
    EXPECT_EQ(read_file(dest), body);
    // The note now names the link the bytes came from.
    EXPECT_EQ(PartialFile(dest).origin().value_or(PartialOrigin{}).url, server_.url(c.route));
  }
}

TEST_F(DownloadManagerTest, AFailedDownloadIsNotContinuedFromAnotherLink) {
  const std::string first = body_of(1000);
  std::string second = first;
  // Reversed, the second file has the same length as the first, so a size check could not notice a
  // mixture of the two. The comparison of the content does.
  std::reverse(second.begin(), second.end());
  server_.server().Get("/a/Pack.rwmod", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(first.size(), "application/octet-stream",
                             [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               if (offset > 0) return false;
                               sink.write(first.data(), 300);
                               return true;
                             });
  });
  server_.server().Get("/b/Pack.rwmod", [&](const httplib::Request& req, httplib::Response& res) {
    test::serve_file(req, res, second);
  });
  server_.start();
  const auto dest = dir_ / "tmp" / "pack.tmp";
  manager().submit("t", server_.url("/a/Pack.rwmod"), dest);
  EXPECT_EQ(recorder_.wait_finished("t").status, "failed");
  EXPECT_EQ(std::filesystem::file_size(dest), 300u);

  // Same id and same temporary file as the failed task, but another link and no tag. The 300 bytes
  // there must be replaced, not continued.
  manager().submit("t", server_.url("/b/Pack.rwmod"), dest,
                   {.store_to = dir_ / "mods" / "Pack.rwmod", .accept_ext = ".rwmod"});
  EXPECT_EQ(recorder_.wait_finished("t", 2).status, "completed");
  EXPECT_FALSE(server_.saw_range("/b/Pack.rwmod", "bytes=300-"));
  EXPECT_EQ(read_file(dir_ / "mods" / "Pack.rwmod"), second);
  // Nothing of the download is left behind.
  EXPECT_TRUE(std::filesystem::is_empty(dir_ / "tmp"));
}

TEST_F(DownloadManagerTest, FollowsRedirectsAndKeepsTheFinalAddress) {
  server_.server().Get("/go", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/files/real.bin");
  });
  server_.server().Get("/files/real.bin", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("real", "application/octet-stream");
  });
  server_.start();
  const auto task = manager().submit("t", server_.url("/go"), dir_ / "f.bin");
  EXPECT_EQ(recorder_.wait_finished("t").status, "completed");
  // The task keeps the address it was redirected to besides the one it was given.
  EXPECT_EQ(task->final_url(), server_.url("/files/real.bin"));
  EXPECT_EQ(read_file(dir_ / "f.bin"), "real");
}

TEST_F(DownloadManagerTest, WithoutLengthTheTotalStaysZeroAndReportsCarryTheCount) {
  const std::string body = body_of(3000);
  server_.server().Get("/chunked", [&](const httplib::Request&, httplib::Response& res) {
    // The body is sent in pieces without a length, so the client learns the size when the body
    // ends.
    server_.serve_slowly(res, body, 1000, std::chrono::milliseconds(200));
  });
  server_.start();
  const auto task = manager().submit("t", server_.url("/chunked"), dir_ / "f.bin");
  EXPECT_EQ(recorder_.wait_finished("t").status, "completed");
  const auto reports = recorder_.reports("t");
  // The pauses between the pieces leave time for reports while the transfer runs, so the first one
  // must show less than the whole.
  ASSERT_GE(reports.size(), 3u);
  for (std::size_t i = 0; i < reports.size(); ++i) {
    EXPECT_EQ(reports[i].total, 0);
    if (i > 0) {
      EXPECT_GE(reports[i].downloaded, reports[i - 1].downloaded);
    }
  }
  EXPECT_LT(reports.front().downloaded, 3000);
  EXPECT_EQ(reports.back().downloaded, 3000);
  const json record = manager().list_active().at(0);
  EXPECT_EQ(record["total"], 0);
  // With a total of 0 there is nothing to divide by, and progress stays at 0 even after
  // completion. The byte count is what tells the user something.
  EXPECT_EQ(record["progress"], 0.0);
  EXPECT_EQ(record["downloaded"], 3000);
}

// The single piece gives one report with a measured speed. The closing report repeats the count
// with speed 0, so a display does not go on showing a speed for a transfer that has ended.
TEST_F(DownloadManagerTest, OnePieceBodyGivesTwoReportsTheLastWithSpeedZero) {
  server_.server().Get("/small", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(100, 'z'), "application/octet-stream");
  });
  server_.start();
  const auto task = manager().submit("t", server_.url("/small"), dir_ / "f.bin");
  EXPECT_EQ(recorder_.wait_finished("t").status, "completed");
  const auto reports = recorder_.reports("t");
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].downloaded, 100);
  EXPECT_EQ(reports[0].total, 100);
  EXPECT_GT(reports[0].speed, 0.0);
  EXPECT_EQ(reports[1].downloaded, 100);
  EXPECT_EQ(reports[1].speed, 0.0);
  EXPECT_EQ(task->progress(), 1.0);
  // The completed task is still listed, and the fields without a value are present as null rather
  // than left out.
  EXPECT_EQ(manager().list_active(), (json::array({json{{"task_id", "t"},
                                                        {"status", "completed"},
                                                        {"downloaded", 100},
                                                        {"total", 100},
                                                        {"progress", 1.0},
                                                        {"speed", 0.0},
                                                        {"error", nullptr},
                                                        {"error_kind", nullptr},
                                                        {"kind", "game"},
                                                        {"catalogue", nullptr}}})));
}

// Covers three moments: before any answer, in the middle of the body, and after the last byte.
// Each must end as "canceled" with the same text and without a file, even where the download
// itself was already complete.
TEST_F(DownloadManagerTest, CancelEndsTheTaskAndRemovesTheFile) {
  const std::string body = body_of(20000);
  server_.server().Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
    server_.serve_slowly(res, body, 1000, std::chrono::milliseconds(50));
  });
  // Still answering after the test is over: holds its own copy.
  server_.server().Get("/late", [body](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    res.set_content(body, "application/octet-stream");
  });
  server_.server().Get("/quick", [body](const httplib::Request&, httplib::Response& res) {
    res.set_content(body, "application/octet-stream");
  });
  server_.start();

  // Right after submitting, before any answer.
  write_file(dir_ / "before.bin", "partial");
  manager().submit("before", server_.url("/late"), dir_ / "before.bin")->cancel();
  // As pieces of the body arrive.
  recorder_.on_progress = [this](const std::string& id, const test::Report& report) {
    if (id == "during") manager_->cancel(id);
    // The last report comes after the body is complete.
    if (id == "after" && report.downloaded == 20000) manager_->cancel(id);
  };
  manager().submit("during", server_.url("/slow"), dir_ / "during.bin");
  manager().submit("after", server_.url("/quick"), dir_ / "after.bin");

  for (const char* id : {"before", "during", "after"}) {
    SCOPED_TRACE(id);
    const auto last = recorder_.wait_finished(id);
    EXPECT_EQ(last.status, "canceled");
    EXPECT_EQ(last.error, "用户取消");
    EXPECT_EQ(manager().get(id)->error(), "用户取消");
    EXPECT_FALSE(std::filesystem::exists(dir_ / (std::string(id) + ".bin")));
  }
  // The transfer broke off in the middle and was not read to its end first.
  EXPECT_LT(manager().get("during")->downloaded(), 20000);
}

// The cancel is issued from the "extracting" report, so it reaches the task when the download is
// done and the unpacking is about to run. What was unpacked has to go, along with the archive,
// while a file that was in the folder before must stay.
TEST_F(DownloadManagerTest, CancelWhileUnpackingTakesTheUnpackBack) {
  test::make_zip(dir_ / "game.zip", {{"RW/game.exe", "exe"}, {"RW/data/a.txt", "a"}});
  const std::string archive = read_file(dir_ / "game.zip");
  server_.server().Get("/game.zip", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(archive, "application/zip");
  });
  server_.start();
  write_file(dir_ / "install" / "keep.txt", "mine");
  recorder_.on_status = [this](const std::string& id, const test::StatusChange& change) {
    if (change.status == "extracting") manager_->cancel(id);
  };
  manager().submit("g", server_.url("/game.zip"), dir_ / "tmp" / "rw.zip",
                   {.extract_to = dir_ / "install"});
  const auto last = recorder_.wait_finished("g");
  EXPECT_EQ(last.status, "canceled");
  EXPECT_EQ(last.error, "用户取消");
  EXPECT_EQ(recorder_.statuses("g"),
            (std::vector<std::string>{"downloading", "extracting", "canceled"}));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "install" / "RW"));
  EXPECT_EQ(read_file(dir_ / "install" / "keep.txt"), "mine");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "tmp" / "rw.zip"));
}

TEST_F(DownloadManagerTest, APauseKeepsTheBytesUntilTheTaskGoesOnOrEnds) {
  const std::string body = body_of(40000);
  server_.server().Get("/slow", [&](const httplib::Request& req, httplib::Response& res) {
    server_.serve_slowly_from(req, res, body, 1000, std::chrono::milliseconds(10));
  });
  server_.start();

  // What happens to the paused task: it is resumed, submitted again, canceled, or left paused
  // while the manager closes.
  enum class Then { RESUME, ASK_AGAIN, CANCEL, CLOSE };
  struct Case {
    const char* id;
    Then then;
    std::vector<std::string> statuses;
  };
  const Case cases[] = {
      {"resume", Then::RESUME, {"downloading", "paused", "downloading", "completed"}},
      // The same download asked for again goes on too.
      {"again", Then::ASK_AGAIN, {"downloading", "paused", "downloading", "completed"}},
      {"cancel", Then::CANCEL, {"downloading", "paused", "canceled"}},
      // The program closes: the bytes stay for the next start.
      {"close", Then::CLOSE, {"downloading", "paused"}},
  };
  std::mutex lock;
  // Remembers which ids were paused. Without it a resumed download, which is past 3000 bytes from
  // its first report on, would be paused again at once.
  std::set<std::string> paused;
  recorder_.on_progress = [&](const std::string& id, const test::Report& report) {
    std::lock_guard hold(lock);
    if (report.downloaded >= 3000 && paused.insert(id).second) {
      EXPECT_TRUE(manager_->pause(id));
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const auto dest = dir_ / (std::string(c.id) + ".bin");
    const auto task = manager().submit(c.id, server_.url("/slow"), dest);
    recorder_.wait_for_status(c.id, "paused");
    const auto kept = static_cast<std::int64_t>(std::filesystem::file_size(dest));
    // By the time "paused" is announced, the bytes counted must all be in the file, because the
    // next range starts from its size.
    EXPECT_EQ(kept, task->downloaded());
    EXPECT_LT(kept, 40000);
    EXPECT_EQ(read_file(dest), body.substr(0, static_cast<std::size_t>(kept)));
    // Not ended: clearing the ended tasks (of the cases before) leaves it.
    manager().clear_finished();
    ASSERT_EQ(manager().list_active().size(), 1u);
    EXPECT_EQ(manager().list_active()[0]["status"], "paused");
    // A task that is already paused refuses a second pause.
    EXPECT_FALSE(manager().pause(c.id));

    switch (c.then) {
      case Then::RESUME:
        EXPECT_TRUE(manager().resume(c.id, 1e9));
        // Resuming also sets the speed limit, so the task goes on with the new value and not the
        // one it had before the pause.
        EXPECT_EQ(task->speed_limit_bps(), 1e9);
        break;
      case Then::ASK_AGAIN:
        // Submitting a paused id returns the same task object and lets it go on, instead of
        // replacing it as happens with an ended one.
        EXPECT_EQ(manager().submit(c.id, server_.url("/slow"), dest), task);
        break;
      case Then::CANCEL:
        manager().cancel(c.id);
        break;
      case Then::CLOSE:
        // Closing announces nothing: "paused" stays the last status and the bytes stay in the
        // file. The task does not end here, so this case leaves before wait_finished().
        manager_.reset();
        EXPECT_EQ(recorder_.statuses(c.id), c.statuses);
        EXPECT_EQ(read_file(dest), body.substr(0, static_cast<std::size_t>(kept)));
        continue;
    }
    recorder_.wait_finished(c.id);
    EXPECT_EQ(recorder_.statuses(c.id), c.statuses);
    if (c.then == Then::CANCEL) {
      EXPECT_FALSE(std::filesystem::exists(dest));
      continue;
    }
    // The range begins exactly at the kept size. If 3000 bytes were kept, the request would be
    // "bytes=3000-".
    EXPECT_TRUE(server_.saw_range("/slow", "bytes=" + std::to_string(kept) + "-"));
    EXPECT_EQ(read_file(dest), body);
    // A completed task can be neither paused nor resumed.
    EXPECT_FALSE(manager().pause(c.id));
    EXPECT_FALSE(manager().resume(c.id, 0.0));
  }
  // The last case closed the manager, so manager() builds a new one here. Ids it does not know are
  // answered with false.
  EXPECT_FALSE(manager().pause("nope"));
  EXPECT_FALSE(manager().resume("nope", 0.0));
}

TEST_F(DownloadManagerTest, AnArchiveTooLargeForTheVolumeFailsAndLeavesNothingUnpacked) {
  test::make_zip(dir_ / "game.zip", {{"RW/big.bin", std::string(4 << 20, '\0')}, {"RW/a", "a"}});
  const std::string archive = read_file(dir_ / "game.zip");
  server_.server().Get("/game.zip", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(archive, "application/zip");
  });
  server_.start();
  // The probe is passed in the first call of manager() in this test. Once the manager exists, the
  // fixture ignores these arguments.
  manager(quick_timings(), [](const std::filesystem::path&) { return std::uintmax_t{50} << 20; })
      .submit("g", server_.url("/game.zip"), dir_ / "tmp" / "rw.zip",
              {.extract_to = dir_ / "install"});
  const auto last = recorder_.wait_finished("g");
  EXPECT_EQ(last.status, "failed");
  EXPECT_EQ(last.error, "磁盘空间不足，无法解压：需要约 68.2 MB，可用 50.0 MB");
  EXPECT_TRUE(std::filesystem::is_empty(dir_ / "install"));
  EXPECT_EQ(read_file(dir_ / "tmp" / "rw.zip"), archive);
}

// Both answers arrive with status 200, so the transfer succeeds and the failure comes from looking
// at the file. It is removed because trying it again could not help.
TEST_F(DownloadManagerTest, FileThatIsNotAnArchiveFailsAndIsRemoved) {
  server_.server().Get("/text", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<html>not here</html>", "text/html");
  });
  server_.server().Get("/empty", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("", "application/zip");
  });
  server_.start();
  for (const char* route : {"/text", "/empty"}) {
    SCOPED_TRACE(route);
    const std::string id = std::string("t") + route;
    manager().submit(id, server_.url(route), dir_ / "rw.zip", {.extract_to = dir_ / "install"});
    const auto last = recorder_.wait_finished(id);
    EXPECT_EQ(last.status, "failed");
    EXPECT_EQ(last.error, "下载的文件不是有效 zip");
    EXPECT_FALSE(std::filesystem::exists(dir_ / "rw.zip"));
  }
}

// The name comes from the path of the link without its query: "/files/readme.txt?x=1" gives
// readme.txt. A file of that name in the target folder is replaced, and the temporary file does
// not remain.
TEST_F(DownloadManagerTest, NonArchiveIsKeptUnderTheLinkNameWhenAllowed) {
  server_.server().Get("/files/readme.txt", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("read me", "text/plain");
  });
  server_.start();
  write_file(dir_ / "install" / "readme.txt", "old");
  manager().submit("t", server_.url("/files/readme.txt?x=1"), dir_ / "tmp" / "dl.part",
                   {.extract_to = dir_ / "install", .allow_non_zip = true});
  EXPECT_EQ(recorder_.wait_finished("t").status, "completed");
  EXPECT_EQ(read_file(dir_ / "install" / "readme.txt"), "read me");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "tmp" / "dl.part"));
}

TEST_F(DownloadManagerTest, SubmitWhileRunningOnlyChangesTheLimit) {
  server_.server().Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
    // A hundred pieces with pauses of 50 ms take about five seconds, which keeps the task running
    // while the second submit arrives.
    server_.serve_slowly(res, body_of(100000), 1000, std::chrono::milliseconds(50));
  });
  server_.start();
  const auto first = manager().submit("t", server_.url("/slow"), dir_ / "a.bin");
  // The second submit has to meet a running task, as an ended one would be replaced.
  recorder_.wait_for_status("t", "downloading");
  const auto again = manager().submit("t", server_.url("/other"), dir_ / "b.bin",
                                      {.extract_to = dir_ / "x", .speed_limit_bps = 5000});
  // The same task comes back with its own link, file and options. The speed limit is the one thing
  // taken over from the second call.
  EXPECT_EQ(again, first);
  EXPECT_EQ(again->url(), server_.url("/slow"));
  EXPECT_EQ(again->dest(), dir_ / "a.bin");
  EXPECT_FALSE(again->options().extract_to);
  EXPECT_EQ(again->speed_limit_bps(), 5000.0);
  manager().cancel("t");
  EXPECT_EQ(recorder_.wait_finished("t").status, "canceled");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "b.bin"));
}

// The new "a" is a different task object but takes the old one's position, so the list shows a
// before b although a was submitted last.
TEST_F(DownloadManagerTest, FinishedTaskIsReplacedInItsPlace) {
  server_.server().Get("/f", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("data", "text/plain");
  });
  server_.start();
  const auto old_a = manager().submit("a", server_.url("/missing"), dir_ / "a.bin");
  recorder_.wait_finished("a");
  manager().submit("b", server_.url("/f"), dir_ / "b.bin");
  recorder_.wait_finished("b");
  const auto new_a = manager().submit("a", server_.url("/f"), dir_ / "a.bin");
  EXPECT_NE(new_a, old_a);
  // The id already has one ending on record, the failed one, so the second is waited for.
  EXPECT_EQ(recorder_.wait_finished("a", 2).status, "completed");
  EXPECT_EQ(manager().get("a"), new_a);
  const json list = manager().list_active();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["task_id"], "a");
  EXPECT_EQ(list[0]["status"], "completed");
  EXPECT_EQ(list[1]["task_id"], "b");
  EXPECT_EQ(manager().get("nope"), nullptr);
  // Canceling an unknown id must simply do nothing.
  manager().cancel("nope");
}

// Completed, failed and canceled tasks all count as ended. Their ids come back in the order in
// which they were submitted, and the running task is left alone.
TEST_F(DownloadManagerTest, ClearingForgetsEndedTasksAndKeepsRunningOnes) {
  server_.server().Get("/f", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("data", "text/plain");
  });
  server_.server().Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
    server_.serve_slowly(res, body_of(100000), 1000, std::chrono::milliseconds(50));
  });
  server_.start();
  manager().submit("done", server_.url("/f"), dir_ / "done.bin");
  manager().submit("broken", server_.url("/missing"), dir_ / "broken.bin");
  manager().submit("stopped", server_.url("/slow"), dir_ / "stopped.bin")->cancel();
  // All three have to be over before clearing, because one that was still ending would be kept and
  // missing from the answer.
  for (const char* id : {"done", "broken", "stopped"})
    recorder_.wait_finished(id);
  manager().submit("running", server_.url("/slow"), dir_ / "running.bin");
  recorder_.wait_for_status("running", "downloading");

  EXPECT_EQ(manager().clear_finished(), (std::vector<std::string>{"done", "broken", "stopped"}));
  const json list = manager().list_active();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["task_id"], "running");
  EXPECT_EQ(manager().get("done"), nullptr);
  EXPECT_TRUE(manager().clear_finished().empty());
  // A cleared id can be used again.
  manager().submit("done", server_.url("/f"), dir_ / "done.bin");
  EXPECT_EQ(recorder_.wait_finished("done", 2).status, "completed");
  manager().cancel("running");
  recorder_.wait_finished("running");
}

// Clearing from inside the "completed" report works if the task already counts as ended at that
// moment and the manager holds no lock that clear_finished() needs.
TEST_F(DownloadManagerTest, AListenerOfTheLastReportCanClearItsOwnTask) {
  server_.server().Get("/f", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("data", "text/plain");
  });
  server_.start();
  std::promise<std::vector<std::string>> cleared;
  recorder_.on_status = [&](const std::string& id, const test::StatusChange& change) {
    if (id == "self" && change.status == "completed") cleared.set_value(manager_->clear_finished());
  };
  manager().submit("self", server_.url("/f"), dir_ / "self.bin");
  auto answer = cleared.get_future();
  // The wait is limited, so a listener that gets stuck shows as a failed assertion here.
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(answer.get(), std::vector<std::string>{"self"});
  EXPECT_EQ(manager().get("self"), nullptr);
}

// An exception from the progress listener ends the link attempt, and its text becomes the task's
// error. One from the status listener is swallowed: the hook throws at each status, and "failed"
// is still reached.
TEST_F(DownloadManagerTest, FailingProgressListenerFailsTheLinkAttempt) {
  server_.server().Get("/f", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("data", "text/plain");
  });
  server_.start();
  recorder_.on_progress = [](const std::string&, const test::Report&) {
    throw std::runtime_error("listener broke");
  };
  recorder_.on_status = [](const std::string&, const test::StatusChange&) {
    throw std::runtime_error("ignored");
  };
  manager().submit("t", server_.url("/f"), dir_ / "f.bin");
  const auto last = recorder_.wait_finished("t");
  EXPECT_EQ(last.status, "failed");
  EXPECT_EQ(last.error, "listener broke");
}

TEST_F(DownloadManagerTest, ClosingTheManagerKeepsThePartialFileAndAnnouncesNothing) {
  server_.server().Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
    server_.serve_slowly(res, body_of(100000), 1000, std::chrono::milliseconds(50));
  });
  server_.start();
  manager().submit("t", server_.url("/slow"), dir_ / "f.bin");
  // Waits for the first report, so that some of the body has arrived before the manager is closed.
  while (recorder_.reports("t").empty())
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Destroying the manager interrupts the transfer. It must not look like a cancel, which would
  // add a status and delete the file; the bytes stay so that a later start can continue them.
  manager_.reset();
  EXPECT_EQ(recorder_.statuses("t"), (std::vector<std::string>{"downloading"}));
  EXPECT_GT(std::filesystem::file_size(dir_ / "f.bin"), 0u);
}

}  // namespace
}  // namespace hvk
