/*
 * Names the calling thread, cut to the 15 bytes Linux accepts.
 */
#include <pthread.h>

#include <string>

#include "backend/platform/threads.hpp"

namespace hvk::platform {

void set_current_thread_name(std::string_view name) noexcept {
  // The string copy may throw, which would end the process if it left a noexcept function.
  try {
    const std::string cut(name.substr(0, 15));
    ::pthread_setname_np(::pthread_self(), cut.c_str());
  } catch (...) {
  }
}

}  // namespace hvk::platform
