#include "support/wake_signal.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <thread>

namespace gitclient {
namespace {

bool readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) == 1;
}

// A signal raised from another thread makes the set readable until it is
// drained; raised twice, one drain is enough.
TEST(WakeSignal, RaisedFromAThreadUntilDrained) {
  const std::shared_ptr<WakeSignal> signal = WakeSignal::make();
  ASSERT_NE(signal, nullptr);
  const std::unique_ptr<WakeSet> set = WakeSet::make(signal);
  ASSERT_NE(set, nullptr);
  EXPECT_FALSE(readable(set->fd()));
  std::thread([&] {
    signal->raise();
    signal->raise();
  }).join();
  EXPECT_TRUE(readable(set->fd()));
  signal->drain();
  EXPECT_FALSE(readable(set->fd()));
}

// The set follows one other descriptor at a time, also when a new one has
// the number of one closed before.
TEST(WakeSignal, TheSetFollowsOneOtherDescriptor) {
  const std::unique_ptr<WakeSet> set = WakeSet::make(WakeSignal::make());
  ASSERT_NE(set, nullptr);
  int first[2];
  ASSERT_EQ(pipe(first), 0);
  set->follow(first[0]);
  ASSERT_EQ(write(first[1], "x", 1), 1);
  EXPECT_TRUE(readable(set->fd()));
  set->follow(-1);
  EXPECT_FALSE(readable(set->fd()));
  set->follow(first[0]);
  EXPECT_TRUE(readable(set->fd()));
  // Closed and another opened with the same number: followed again.
  const int number = first[0];
  close(first[0]);
  close(first[1]);
  EXPECT_FALSE(readable(set->fd()));
  int second[2];
  ASSERT_EQ(pipe(second), 0);
  ASSERT_EQ(second[0], number);
  set->follow(second[0]);
  ASSERT_EQ(write(second[1], "y", 1), 1);
  EXPECT_TRUE(readable(set->fd()));
  close(second[0]);
  close(second[1]);
}

}  // namespace
}  // namespace gitclient
