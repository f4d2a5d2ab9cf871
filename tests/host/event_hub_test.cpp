/*
 * Checks how published script lines reach the pages subscribed to a hub. A subscription has its
 * own queue, and next() takes what has gathered there: an empty list means nothing arrived in
 * time, while an empty optional means the hub is closed.
 */
#include "host/event_hub.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace hvk {
namespace {

using namespace std::chrono_literals;

TEST(EventHub, EachConnectedPageGetsEveryLineInOrder) {
  EventHub hub;
  hub.publish("lost();");  // nobody listens yet
  const auto a = hub.subscribe();
  const auto b = hub.subscribe();
  EXPECT_EQ(hub.connected(), 2u);
  hub.publish("one();");
  hub.publish("two();");
  const std::vector<std::string> expected{"one();", "two();"};
  EXPECT_EQ(a->next(0ms), expected);
  EXPECT_EQ(b->next(0ms), expected);
  EXPECT_EQ(a->next(0ms), std::vector<std::string>{});
  hub.unsubscribe(a);
  hub.unsubscribe(b);
  EXPECT_EQ(hub.connected(), 0u);
}

TEST(EventHub, APageThatStopsReadingKeepsOnlyTheNewestLines) {
  EventHub hub;
  const auto page = hub.subscribe();
  // With a limit of N this publishes 0 to N+1, two lines too many, so 0 and 1 are dropped and "2"
  // becomes the oldest.
  for (std::size_t i = 0; i < EventHub::QUEUE_LIMIT + 2; ++i)
    hub.publish(std::to_string(i));
  const auto lines = page->next(0ms);
  ASSERT_TRUE(lines);
  EXPECT_EQ(lines->size(), EventHub::QUEUE_LIMIT);
  EXPECT_EQ(lines->front(), "2");
}

TEST(EventHub, CloseWakesWaitingPages) {
  EventHub hub;
  const auto page = hub.subscribe();
  std::thread closer([&] { hub.close(); });
  // Without the close this would wait for an hour.
  EXPECT_FALSE(page->next(std::chrono::hours(1)));
  closer.join();
  // A subscription made after the close is closed from the start.
  EXPECT_FALSE(hub.subscribe()->next(0ms));
}

}  // namespace
}  // namespace hvk
