// Ending the window cleanly on SIGINT, SIGTERM and SIGHUP (Ctrl+C in a
// terminal, the session ending): the window closes as if the user closed
// it, so the settings are saved and the automation socket is removed.
//
// The signals are blocked before Qt starts any thread (every thread started
// later inherits the mask) and read from a signalfd on the window's thread.
// Programs the window starts get an empty mask (the command runner resets it).
#pragma once

#include <signal.h>

#include <QObject>
#include <functional>
#include <memory>

#include "shell/unique_fd.h"

class QSocketNotifier;

namespace shell::ui {

// Blocks the three signals in the calling thread for the guard's lifetime.
class QuitSignalsBlocked {
 public:
  QuitSignalsBlocked();
  ~QuitSignalsBlocked();
  QuitSignalsBlocked(const QuitSignalsBlocked&) = delete;
  QuitSignalsBlocked& operator=(const QuitSignalsBlocked&) = delete;

 private:
  sigset_t previous_;
};

// Calls `quit` on the Qt event loop when one of the three signals arrives.
// Does nothing unless the signals are blocked in the calling thread (a
// signal that is not blocked keeps its default action).
class QuitSignalWatch {
 public:
  explicit QuitSignalWatch(std::function<void()> quit);
  ~QuitSignalWatch();
  QuitSignalWatch(const QuitSignalWatch&) = delete;
  QuitSignalWatch& operator=(const QuitSignalWatch&) = delete;

  bool active() const { return fd_.valid(); }

 private:
  UniqueFd fd_;
  std::unique_ptr<QSocketNotifier> notifier_;
  QObject context_;
  std::function<void()> quit_;
};

}  // namespace shell::ui
