#include "backend/platform/thread_name.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <thread>

namespace hvk {
namespace {

TEST(ThreadName, TheThreadCarriesItsName) {
  std::string seen;
  std::thread([&] {
    platform::set_current_thread_name("game-monitor");
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    seen = name;
  }).join();
  EXPECT_EQ(seen, "game-monitor");
}

}  // namespace
}  // namespace hvk
