#pragma once

#include <chrono>

namespace hvk {

struct LinkTimeouts {
  std::chrono::milliseconds connect{std::chrono::seconds(60)};
  // The longest wait for more data (rounded up to whole seconds). Nothing limits a whole transfer.
  std::chrono::milliseconds data_wait{std::chrono::seconds(60)};
};

// Waits a download may make, injectable so tests never wait long.
struct DownloadTimings {
  LinkTimeouts link;
  // How long a nested mod package waits for the user's answer.
  std::chrono::milliseconds confirm_wait{std::chrono::seconds(120)};
};

}  // namespace hvk
