/*
 * Blocks SIGINT, SIGTERM and SIGHUP with a scoped mask guard and turns their arrival into a call
 * on the Qt event loop. It does this by reading a signalfd that a QSocketNotifier watches. The
 * watch opens the descriptor only when all three signals are already blocked in the calling
 * thread, so the guard must be in place before the watch is made.
 */
#include "ui/quit_signals.h"

#include <sys/signalfd.h>
#include <unistd.h>

#include <QSocketNotifier>

namespace shell::ui {
namespace {

sigset_t quit_set() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

}  // namespace

QuitSignalsBlocked::QuitSignalsBlocked() {
  const sigset_t set = quit_set();
  pthread_sigmask(SIG_BLOCK, &set, &previous_);
}

QuitSignalsBlocked::~QuitSignalsBlocked() {
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

QuitSignalWatch::QuitSignalWatch(std::function<void()> quit) : quit_(std::move(quit)) {
  sigset_t current;
  // If any of the three is still unblocked, the watch stays inactive, because a signalfd only
  // receives signals that are blocked.
  if (pthread_sigmask(SIG_BLOCK, nullptr, &current) != 0) return;
  for (int s : {SIGINT, SIGTERM, SIGHUP}) {
    if (sigismember(&current, s) != 1) return;
  }
  const sigset_t set = quit_set();
  fd_.reset(::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC));
  if (!fd_) return;
  notifier_ = std::make_unique<QSocketNotifier>(fd_.get(), QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, &context_, [this] {
    signalfd_siginfo info{};
    bool received = false;
    // Drains every queued signal in one pass; the nonblocking read stops once none remain, and
    // quit runs once per wakeup.
    while (::read(fd_.get(), &info, sizeof(info)) == static_cast<ssize_t>(sizeof(info))) {
      received = true;
    }
    if (received && quit_) quit_();
  });
}

QuitSignalWatch::~QuitSignalWatch() {
  notifier_.reset();
}

}  // namespace shell::ui
