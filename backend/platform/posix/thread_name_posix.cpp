#include <pthread.h>

#include "backend/platform/thread_name.hpp"

namespace hvk::platform {

void set_current_thread_name(const std::string& name) {
  // Linux keeps 15 bytes and a terminator.
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

}  // namespace hvk::platform
