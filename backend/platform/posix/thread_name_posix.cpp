#include <pthread.h>

#include <string>

#include "backend/platform/thread_name.hpp"

namespace hvk::platform {

void set_thread_name(std::string_view name) {
  // Linux keeps at most 15 bytes plus the terminator.
  const std::string cut(name.substr(0, 15));
  pthread_setname_np(pthread_self(), cut.c_str());
}

}  // namespace hvk::platform
