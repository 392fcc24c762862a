// Work that reads the repository on a thread of its own, so the window
// never waits for it: started with a function of a cancel flag, polled for
// its outcome (and raising a wake signal when it has one), cancelled and
// joined when dropped. What the work leaves in its Leftovers is freed after
// the outcome is handed over.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "support/leftovers.h"
#include "support/result.h"
#include "support/wake_signal.h"

namespace gitclient {

template <typename T>
class BackgroundTask {
 public:
  using Work = std::function<Result<T>(const std::atomic<bool>& cancel)>;

  // Starts `work` on a new thread; fails with the system's reason when no
  // thread can be made. `wake` (when given) is raised once the outcome can
  // be taken.
  static Result<std::unique_ptr<BackgroundTask>> start(Work work,
                                                       std::shared_ptr<WakeSignal> wake = nullptr) {
    return start_leaving([work = std::move(work)](const std::atomic<bool>& cancel,
                                                  Leftovers&) { return work(cancel); },
                         std::move(wake));
  }

  using WorkLeaving = std::function<Result<T>(const std::atomic<bool>& cancel, Leftovers& after)>;

  // As start, for work that leaves things to free in `after`: they are freed
  // on the worker's thread once the outcome can be taken (and the wake
  // signal is raised).
  static Result<std::unique_ptr<BackgroundTask>> start_leaving(
      WorkLeaving work, std::shared_ptr<WakeSignal> wake = nullptr) {
    std::unique_ptr<BackgroundTask> task(new BackgroundTask());
    std::shared_ptr<Shared> shared = task->shared_;
    try {
      task->thread_ = std::thread([shared, work = std::move(work), wake = std::move(wake)] {
        Leftovers after;
        Result<T> outcome = work(shared->cancel, after);
        {
          const std::lock_guard<std::mutex> lock(shared->mutex);
          shared->outcome.emplace(std::move(outcome));
          shared->ended = true;
        }
        shared->ended_cv.notify_all();
        if (wake) wake->raise();
        after.release();
        shared->finished.store(true);
      });
    } catch (const std::system_error& e) {
      return Error(std::string("cannot start a worker thread: ") + e.what());
    }
    return task;
  }

  // Asks the work to stop and waits for its thread.
  ~BackgroundTask() {
    cancel();
    if (thread_.joinable()) thread_.join();
  }
  BackgroundTask(const BackgroundTask&) = delete;
  BackgroundTask& operator=(const BackgroundTask&) = delete;

  void cancel() { shared_->cancel.store(true); }

  // Whether the thread is done, with what the work left freed too: dropping
  // the task then does not wait.
  bool finished() const { return shared_->finished.load(); }

  // Waits for the work to end and takes its outcome; nothing when an
  // earlier call took it.
  std::optional<Result<T>> wait_outcome() {
    std::unique_lock<std::mutex> lock(shared_->mutex);
    shared_->ended_cv.wait(lock, [&] { return shared_->ended; });
    std::optional<Result<T>> out;
    out.swap(shared_->outcome);
    return out;
  }

  // The outcome once the work has ended, taken by the first call; nothing
  // while it runs.
  std::optional<Result<T>> take_outcome() {
    const std::lock_guard<std::mutex> lock(shared_->mutex);
    std::optional<Result<T>> out;
    out.swap(shared_->outcome);
    return out;
  }

 private:
  struct Shared {
    std::atomic<bool> cancel{false};
    std::atomic<bool> finished{false};
    std::mutex mutex;
    std::condition_variable ended_cv;
    bool ended = false;  // the outcome was set (it may have been taken since)
    std::optional<Result<T>> outcome;
  };
  BackgroundTask() : shared_(std::make_shared<Shared>()) {}

  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

}  // namespace gitclient
