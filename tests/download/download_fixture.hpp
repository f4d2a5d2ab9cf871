#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "backend/download/download_manager.hpp"
#include "tests/download/task_recorder.hpp"
#include "tests/support/local_http_server.hpp"
#include "tests/support/temp_dir.hpp"

namespace hvk::test {

// A manager reporting to a recorder, a local server for its links and a temporary folder. The
// manager goes first when the test ends, then the server.
class DownloadTest : public ::testing::Test {
 protected:
  static DownloadTimings quick_timings() {
    DownloadTimings timings;
    timings.link.connect = std::chrono::seconds(5);
    timings.link.data_wait = std::chrono::seconds(5);
    timings.confirm_wait = std::chrono::seconds(30);
    return timings;
  }

  DownloadManager& manager(DownloadTimings timings = quick_timings(),
                           FreeSpaceProbe free_space = {}) {
    if (!manager_) {
      manager_ = std::make_unique<DownloadManager>(recorder_.progress_callback(),
                                                   recorder_.status_callback(), timings,
                                                   std::move(free_space));
      recorder_.watch(manager_.get());
    }
    return *manager_;
  }

  // Distinct bytes, so a misplaced range shows.
  static std::string body_of(std::size_t size) {
    std::string body(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
      body[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
    return body;
  }

  TempDir dir_;
  LocalHttpServer server_;
  TaskRecorder recorder_;
  std::unique_ptr<DownloadManager> manager_;
};

}  // namespace hvk::test
