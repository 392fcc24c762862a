// Waking a window from other threads. A WakeSignal is raised by work that
// ends on a thread of its own; a WakeSet gathers it with one other
// descriptor (the repository watcher's) into the single descriptor a
// window watches, readable while either is.
#pragma once

#include <memory>

namespace gitclient {

class WakeSignal {
 public:
  // Nothing when the system gives no descriptor.
  static std::shared_ptr<WakeSignal> make();
  ~WakeSignal();
  WakeSignal(const WakeSignal&) = delete;
  WakeSignal& operator=(const WakeSignal&) = delete;

  // From any thread: the descriptor becomes readable.
  void raise();
  // Makes it not readable again (until the next raise).
  void drain();
  int fd() const { return fd_; }

 private:
  explicit WakeSignal(int fd) : fd_(fd) {}
  int fd_;
};

class WakeSet {
 public:
  // Nothing when the system gives no descriptor.
  static std::unique_ptr<WakeSet> make(std::shared_ptr<WakeSignal> signal);
  ~WakeSet();
  WakeSet(const WakeSet&) = delete;
  WakeSet& operator=(const WakeSet&) = delete;

  // Watches `other` (-1: none) beside the signal, instead of the one before.
  void follow(int other);
  int fd() const { return fd_; }

 private:
  WakeSet(int fd, std::shared_ptr<WakeSignal> signal) : fd_(fd), signal_(std::move(signal)) {}
  int fd_;
  std::shared_ptr<WakeSignal> signal_;
  int other_ = -1;
};

}  // namespace gitclient
