// The download side of the download benchmark, driven by run.py:
//   halvik_download_bench fetch URL DEST                  whole file, time and peak memory
//   halvik_download_bench limit URL DEST BYTES_PER_S SEC  bytes held after SEC seconds
//   halvik_download_bench unzip ARCHIVE FOLDER            unpacking time
// Each prints one JSON line.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "backend/core/json.hpp"
#include "backend/download/download_manager.hpp"
#include "backend/download/zip_archive.hpp"
#include "backend/download/zip_extractor.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The high-water mark of this program's own memory (ru_maxrss would also count what the parent
// held before exec).
long peak_rss_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  // The label is 6 characters long; stol skips the blanks after it and stops before the unit.
  // Without such a line the result is -1.
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// Lets the main thread wait for the end of a download that is reported through a callback. An
// empty status_ means that no end was reported yet. The callback keeps a pointer to this object,
// so the object must outlive the manager that calls it.
class Finish {
 public:
  hvk::StatusCallback callback() {
    return [this](const hvk::StatusReport& report) {
      // Reports of a download still under way are ignored, so only a final one wakes the waiter.
      if (hvk::is_running(report.status)) return;
      std::lock_guard lock(mutex_);
      status_ = std::string(hvk::to_string(report.status));
      error_ = report.failure ? report.failure->page_text() : "";
      done_.notify_all();
    };
  }
  std::string wait() {
    std::unique_lock lock(mutex_);
    // The condition is checked before sleeping, so a download that ended before this call is
    // noticed too, and a spurious wake-up goes back to waiting.
    done_.wait(lock, [this] { return !status_.empty(); });
    // Any error text is appended, so the result equals "completed" only when no error came with
    // it; fetch() relies on that for its exit code.
    return error_.empty() ? status_ : status_ + ": " + error_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  std::string status_;
  std::string error_;
};

int fetch(const std::string& url, const std::string& dest) {
  // Declared before the manager and so destroyed after it, as the callback points here.
  Finish finish;
  hvk::DownloadManager manager([](const std::string&, std::int64_t, std::int64_t) {},
                               finish.callback());
  // Started before submit(), so the time includes setting up the download.
  const auto start = Clock::now();
  const auto task = manager.submit("bench", url, dest);
  const std::string status = finish.wait();
  const double seconds = seconds_since(start);
  std::cout << hvk::json{{"status", status},
                         {"bytes", task->downloaded()},
                         {"seconds", seconds},
                         {"peak_rss_kib", peak_rss_kib()}}
                   .dump()
            << std::endl;
  return status == "completed" ? 0 : 1;
}

// The file must be large enough to last the whole window; a download that ends early leaves the
// rate below the limit for lack of data.
int limit(const std::string& url, const std::string& dest, double limit_bps, double window) {
  Finish finish;
  hvk::DownloadManager manager([](const std::string&, std::int64_t, std::int64_t) {},
                               finish.callback());
  hvk::SubmitOptions options;
  options.speed_limit_bps = limit_bps;
  const auto start = Clock::now();
  const auto task = manager.submit("bench", url, dest, options);
  // Sleeps until a point counted from start, so the time spent in submit() is part of the window.
  std::this_thread::sleep_until(
      start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(window)));
  const std::int64_t bytes = task->downloaded();
  // The sleep may overrun, so the rate uses the time measured here and not the window: 10,500,000
  // bytes in 5.25 s are 2,000,000 per second, a ratio of 1 for that limit.
  const double seconds = seconds_since(start);
  manager.cancel("bench");
  // Waits for the final report after the cancel, or returns at once if the download had already
  // ended.
  finish.wait();
  std::cout << hvk::json{{"bytes", bytes},
                         {"seconds", seconds},
                         {"rate", static_cast<double>(bytes) / seconds},
                         {"ratio", static_cast<double>(bytes) / seconds / limit_bps}}
                   .dump()
            << std::endl;
  return 0;
}

int unzip(const std::string& archive_path, const std::string& folder) {
  // Covers opening the archive as well as unpacking it.
  const auto start = Clock::now();
  const auto archive = hvk::ZipArchive::open_for_reading(archive_path);
  if (!archive) {
    std::cerr << "not an archive\n";
    return 1;
  }
  hvk::extract_zip(*archive, folder);
  std::cout << hvk::json{{"seconds", seconds_since(start)}}.dump() << std::endl;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // argc counts the program name too, so fetch with its two operands has 4. An unknown mode or a
  // wrong count ends with code 2.
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "fetch" && argc == 4) return fetch(argv[2], argv[3]);
  if (mode == "limit" && argc == 6)
    return limit(argv[2], argv[3], std::stod(argv[4]), std::stod(argv[5]));
  if (mode == "unzip" && argc == 4) return unzip(argv[2], argv[3]);
  std::cerr << "usage: halvik_download_bench fetch URL DEST | limit URL DEST BPS SECONDS | unzip "
               "ARCHIVE FOLDER\n";
  return 2;
}
