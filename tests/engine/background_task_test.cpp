#include "engine/background_task.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <future>
#include <memory>

#include "support/leftovers.h"
#include "support/wake_signal.h"

namespace gitclient {
namespace {

bool readable_within(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, ms) == 1;
}

// Frees itself only once allowed to, and tells when it did.
struct SlowToFree {
  std::shared_future<void> allowed;
  std::atomic<bool>* freed;
  ~SlowToFree() {
    allowed.wait();
    freed->store(true);
  }
};

// What the work left is freed on its thread after the outcome is handed
// over: the outcome can be taken (and the wake comes) while it is being
// freed, and dropping the task waits for the freeing.
TEST(BackgroundTask, TheOutcomeComesBeforeWhatTheWorkLeftIsFreed) {
  std::promise<void> allow;
  const std::shared_future<void> allowed = allow.get_future().share();
  std::atomic<bool> freed{false};
  const std::shared_ptr<WakeSignal> wake = WakeSignal::make();
  ASSERT_NE(wake, nullptr);
  auto task = BackgroundTask<int>::start_leaving(
      [&](const std::atomic<bool>&, Leftovers& after) -> Result<int> {
        after.keep(std::unique_ptr<SlowToFree>(new SlowToFree{allowed, &freed}));
        return 7;
      },
      wake);
  ASSERT_TRUE(task.ok());
  ASSERT_TRUE(readable_within(wake->fd(), 20000));
  std::optional<Result<int>> outcome = (*task)->take_outcome();
  ASSERT_TRUE(outcome.has_value());
  ASSERT_TRUE(outcome->ok());
  EXPECT_EQ(**outcome, 7);
  EXPECT_FALSE(freed.load());
  allow.set_value();
  task->reset();
  EXPECT_TRUE(freed.load());
}

}  // namespace
}  // namespace gitclient
