// Mod downloads from the real service: byte ranges as the service reads them, answers streamed
// from the stored file with one framing, memory that stays small under hostile Range headers, and
// downloads counted once.
#include <sys/socket.h>

#include <optional>
#include <random>
#include <thread>

#include "service/domain/tokens.hpp"
#include "tests/service/service_fixture.hpp"
#include "tests/support/process_view.hpp"
#include "tests/support/raw_connection.hpp"
#include "tests/support/wait.hpp"

namespace hvk::test {
namespace {

using hvk::service::sha256_hex;

// The sanitizers' run-times hold freed memory back (quarantine) or shadow every byte.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool PEAK_MEASURABLE = false;
#else
constexpr bool PEAK_MEASURABLE = true;
#endif

std::string header_of(const httplib::Headers& headers, const char* name) {
  return httplib::detail::get_header_value(headers, name, 0, "");
}

// 2,000 ranges of the whole file: the header that made the library build a body of 2,000 copies.
std::string repeated_ranges() {
  std::string header = "bytes=0-";
  for (int i = 1; i < 2000; ++i)
    header += ",0-";
  return header;
}

class Downloads : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    if (IsSkipped()) return;
    token_ = sign_up("alice");
  }

  // A real .rwmod whose one member is `size` random bytes: it stays about that big in the archive.
  std::string large_rwmod(std::size_t size) {
    std::mt19937_64 random(size);
    std::string noise(size, '\0');
    for (char& c : noise)
      c = static_cast<char>(random());
    const auto path = dir_ / "large.rwmod";
    make_zip(path, {{"unit/", ""}, {"unit/noise.bin", noise}});
    return read_file(path);
  }

  // Uploads `bytes` and returns the mod's download path.
  std::string stored(const std::string& bytes) {
    const Reply r =
        upload(token_, {{"title", "Tanks"}, {"kind", "mod"}, {"file_name", "t.rwmod"}}, bytes);
    if (r.status != 200) throw std::runtime_error("upload failed: " + r.raw);
    id_ = r.body.at("id").get<std::int64_t>();
    return "/api/modsDownload?mod_id=" + std::to_string(id_);
  }

  json downloads() {
    return get("/api/modsDetail?mod_id=" + std::to_string(id_)).body["mod"]["downloads"];
  }

  // Every download answer is framed once: by its Content-Length, never chunked.
  static void expect_one_framing(const Reply& r, const std::string& what) {
    EXPECT_EQ(r.headers.count("Content-Length"), 1u) << what;
    EXPECT_EQ(header_of(r.headers, "Content-Length"), std::to_string(r.raw.size())) << what;
    EXPECT_EQ(r.headers.count("Transfer-Encoding"), 0u) << what;
  }

  std::string token_;
  std::int64_t id_ = 0;
};

TEST_P(Downloads, RangeHeadersAreReadByTheService) {
  const std::string bytes = rwmod("[core]\nname=Ranged\n");
  const std::string path = stored(bytes);
  const std::uint64_t n = bytes.size();
  ASSERT_GT(n, 100u);
  const std::string size = std::to_string(n);
  const std::string whole = "bytes 0-" + std::to_string(n - 1) + "/" + size;

  struct Case {
    std::string range;
    int status;
    std::uint64_t first = 0;  // the bytes answered, for 200 and 206
    std::uint64_t length = 0;
    std::string content_range = "";
  };
  const std::vector<Case> cases = {
      {"bytes=0-9", 206, 0, 10, "bytes 0-9/" + size},
      {"bytes=5-5", 206, 5, 1, "bytes 5-5/" + size},
      {"bytes=10-", 206, 10, n - 10, "bytes 10-" + std::to_string(n - 1) + "/" + size},
      {"bytes=0-", 206, 0, n, whole},
      {"bytes=-5", 206, n - 5, 5,
       "bytes " + std::to_string(n - 5) + "-" + std::to_string(n - 1) + "/" + size},
      {"bytes=-" + std::to_string(n + 50), 206, 0, n, whole},  // more than the file: all of it
      {"bytes=" + std::to_string(n - 3) + "-" + std::to_string(n + 1000), 206, n - 3, 3,
       "bytes " + std::to_string(n - 3) + "-" + std::to_string(n - 1) + "/" + size},
      // Nothing of the file: 416 and the file's size.
      {"bytes=" + size + "-", 416, 0, 0, "bytes */" + size},
      {"bytes=" + size + "-" + std::to_string(n + 9), 416, 0, 0, "bytes */" + size},
      {"bytes=-0", 416, 0, 0, "bytes */" + size},
      // Several ranges, overlapping or repeated ones: the header is ignored.
      {"bytes=0-1,5-9", 200, 0, n},
      {"bytes=0-50, 20-60", 200, 0, n},
      {"bytes=0-0,0-0", 200, 0, n},
      {repeated_ranges(), 200, 0, n},
      {"bytes=-", 200, 0, n},
  };
  for (const Case& c : cases) {
    const std::string what = c.range.substr(0, 40);
    const Reply r = get(path, "", {{"Range", c.range}});
    ASSERT_EQ(r.status, c.status) << what;
    EXPECT_EQ(header_of(r.headers, "Content-Range"), c.content_range) << what;
    expect_one_framing(r, what);
    if (c.status == 416) {
      EXPECT_EQ(r.body["ok"], false) << what;
      EXPECT_EQ(r.body["error"], "请求的范围无效") << what;
    } else {
      EXPECT_EQ(r.raw, bytes.substr(c.first, c.length)) << what;
      EXPECT_EQ(header_of(r.headers, "Content-Type"), "application/octet-stream") << what;
    }
  }
}

// The library refuses, before the service sees the request, a Range header its own pattern does
// not match ("bytes=" and digit-dash lists, first <= last, numbers that fit). That stays a plain
// 416: never a slice of the refusal, never a piece of the file.
TEST_P(Downloads, RangeHeadersTheLibraryRefusesGetA416Only) {
  const std::string path = stored(rwmod());
  const std::vector<std::string> refused = {
      "items=0-9", "BYTES=0-9", "bytes 0-9", "bytes=5-3", "bytes=abc", "bytes=0-9,",
      "bytes=0-1,5-3", "bytes=0-1,99999999999999999999-",
      // As long as a header line may be: the library's pattern match recurses per character.
      "bytes=" + std::string(8100, '1') + "-"};
  for (const std::string& range : refused) {
    const Reply r = get(path, "", {{"Range", range}});
    const std::string what = range.substr(0, 40);
    EXPECT_EQ(r.status, 416) << what;
    EXPECT_EQ(header_of(r.headers, "Content-Range"), "") << what;
    EXPECT_EQ(r.headers.count("Content-Length"), 1u) << what;
    EXPECT_TRUE(r.raw.empty() || r.body["error"] == "请求的范围无效") << what << ": " << r.raw;
  }
  EXPECT_EQ(downloads(), 0);
}

TEST_P(Downloads, OtherAnswersAreNeverSliced) {
  stored(rwmod());
  const Reply whole = get("/api/modsList");
  const Reply ranged = get("/api/modsList", "", {{"Range", "bytes=0-1"}});
  EXPECT_EQ(ranged.status, 200);
  EXPECT_EQ(ranged.raw, whole.raw);
  EXPECT_EQ(header_of(ranged.headers, "Content-Range"), "");
}

TEST_P(Downloads, IfRangeServesTheRestOfTheSameFileOnly) {
  const std::string bytes = rwmod();
  const std::string path = stored(bytes);
  const std::string etag = header_of(get(path, "", {{"Range", "bytes=0-0"}}).headers, "ETag");
  ASSERT_EQ(etag, "\"" + sha256_hex(bytes) + "\"");
  const Reply rest = get(path, "", {{"Range", "bytes=10-"}, {"If-Range", etag}});
  EXPECT_EQ(rest.status, 206);
  EXPECT_EQ(rest.raw, bytes.substr(10));
  expect_one_framing(rest, "matching If-Range");
  // Another file, a weak tag or a date: the whole file, framed once.
  for (const std::string& other :
       {std::string("\"other\""), "W/" + etag, std::string("Sat, 01 Jan 2000 00:00:00 GMT")}) {
    const Reply r = get(path, "", {{"Range", "bytes=10-"}, {"If-Range", other}});
    EXPECT_EQ(r.status, 200) << other;
    EXPECT_EQ(r.raw, bytes) << other;
    EXPECT_EQ(header_of(r.headers, "Content-Range"), "") << other;
    expect_one_framing(r, other);
  }
}

TEST_P(Downloads, LargeFilesAreStreamedIntact) {
  const std::string bytes = large_rwmod(5 * 1024 * 1024 + 12345);
  const std::string path = stored(bytes);
  const Reply whole = get(path);
  EXPECT_EQ(whole.status, 200);
  expect_one_framing(whole, "whole");
  EXPECT_EQ(whole.raw.size(), bytes.size());
  EXPECT_EQ(sha256_hex(whole.raw), sha256_hex(bytes));
  EXPECT_EQ(get("/api/modsDetail?mod_id=" + std::to_string(id_)).body["mod"]["sha256"],
            sha256_hex(bytes));
  // Ranges across the store's pieces of 1 MiB.
  const std::uint64_t mib = 1024 * 1024;
  for (const auto& [first, last] : std::vector<std::pair<std::uint64_t, std::uint64_t>>{
           {mib - 7, 3 * mib + 7}, {2 * mib, 2 * mib}, {mib, bytes.size() - 1}}) {
    const Reply r =
        get(path, "", {{"Range", "bytes=" + std::to_string(first) + "-" + std::to_string(last)}});
    EXPECT_EQ(r.status, 206);
    EXPECT_EQ(sha256_hex(r.raw), sha256_hex(bytes.substr(first, last - first + 1))) << first;
  }
}

// Every client at once fetches `path` with 2,000 ranges; the answers.
std::vector<std::optional<Reply>> fetch_together(const ServiceProcess& service, int clients,
                                                 const std::string& path) {
  std::vector<std::optional<Reply>> replies(static_cast<std::size_t>(clients));
  std::vector<std::thread> threads;
  for (auto& reply : replies)
    threads.emplace_back([&service, &path, &reply] {
      httplib::Client client = service.client();
      if (auto r = client.Get(path.c_str(), {{"Range", repeated_ranges()}}))
        reply = Reply{r->status, {}, std::move(r->body), r->headers};
    });
  for (std::thread& t : threads)
    t.join();
  return replies;
}

TEST_P(Downloads, MemoryStaysSmallWhileClientsSendThousandsOfRanges) {
  constexpr int CLIENTS = 4;
  // As many workers as clients, so that the warm-up below reaches every one of them.
  restart({"--threads", std::to_string(CLIENTS)});
  const std::size_t size = 16 * 1024 * 1024;
  const std::string bytes = large_rwmod(size);
  const std::string large = stored(bytes);
  const std::string small = stored(rwmod());
  // Workers, their stacks (the library's pattern match of the header takes megabytes) and
  // allocator arenas come with a small file first; then only what a large file adds is measured
  // (the upload held the file in memory before).
  for (const auto& r : fetch_together(*service_, CLIENTS, small))
    ASSERT_TRUE(r && r->status == 200);
  const int pid = service_->pid();
  reset_peak_memory(pid);
  const std::int64_t before = status_kib(pid, "VmHWM");

  for (const auto& r : fetch_together(*service_, CLIENTS, large)) {
    ASSERT_TRUE(r) << "the service did not answer";
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(sha256_hex(r->raw), sha256_hex(bytes));
    expect_one_framing(*r, "2,000 ranges");
  }
  if (!PEAK_MEASURABLE)
    GTEST_SKIP() << "a sanitizer's run-time holds memory back: no peak to measure";
  // A piece at a time per client; a single copy of the file would pass the limit.
  const std::int64_t added_kib = status_kib(pid, "VmHWM") - before;
  EXPECT_LT(added_kib, static_cast<std::int64_t>(size / 1024))
      << "peak grew by " << added_kib << " KiB";
}

TEST_P(Downloads, AWholeDownloadCountsOncePerAddressAndDay) {
  const std::string bytes = large_rwmod(12 * 1024 * 1024);
  const std::string path = stored(bytes);

  // Pieces and a resumed rest are not downloads of their own.
  EXPECT_EQ(get(path, "", {{"Range", "bytes=0-0"}}).status, 206);
  EXPECT_EQ(get(path, "", {{"Range", "bytes=1-"}}).raw, bytes.substr(1));
  EXPECT_EQ(downloads(), 0);

  // A client that takes the head and a little of the body, then hangs up.
  auto abandoned = std::make_unique<RawConnection>(service_->port());
  const int small = 4096;
  ::setsockopt(abandoned->fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  ASSERT_TRUE(abandoned->send("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  ASSERT_TRUE(abandoned->receive_until("\r\n\r\n"));
  EXPECT_EQ(abandoned->received.rfind("HTTP/1.1 200", 0), 0u);
  const auto inode = server_socket_inode(service_->port(), local_port(abandoned->fd()));
  ASSERT_TRUE(inode);
  // Closed with bytes unread, the connection is reset and the service's next write fails; once
  // the service lets go of its socket, it is done with the transfer.
  abandoned.reset();
  ASSERT_TRUE(wait_until([&] { return !holds_socket(service_->pid(), *inode); }));
  EXPECT_EQ(downloads(), 0);

  const Reply first = get(path);
  EXPECT_EQ(sha256_hex(first.raw), sha256_hex(bytes));
  EXPECT_EQ(downloads(), 1);
  // The same address again the same day, whole or as the one range of all of it: no more.
  EXPECT_EQ(get(path).raw.size(), bytes.size());
  EXPECT_EQ(get(path, "", {{"Range", "bytes=0-"}}).status, 206);
  EXPECT_EQ(downloads(), 1);
}

HVK_SERVICE_SUITE(Downloads);

}  // namespace
}  // namespace hvk::test
