#include "support/wake_signal.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>

namespace gitclient {

std::shared_ptr<WakeSignal> WakeSignal::make() {
  const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) return nullptr;
  return std::shared_ptr<WakeSignal>(new WakeSignal(fd));
}

WakeSignal::~WakeSignal() {
  close(fd_);
}

void WakeSignal::raise() {
  const uint64_t one = 1;
  // A full counter is raised already.
  [[maybe_unused]] const ssize_t written = write(fd_, &one, sizeof one);
}

void WakeSignal::drain() {
  uint64_t count = 0;
  [[maybe_unused]] const ssize_t read_bytes = read(fd_, &count, sizeof count);
}

std::unique_ptr<WakeSet> WakeSet::make(std::shared_ptr<WakeSignal> signal) {
  if (signal == nullptr) return nullptr;
  const int fd = epoll_create1(EPOLL_CLOEXEC);
  if (fd < 0) return nullptr;
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = signal->fd();
  if (epoll_ctl(fd, EPOLL_CTL_ADD, signal->fd(), &event) != 0) {
    close(fd);
    return nullptr;
  }
  return std::unique_ptr<WakeSet>(new WakeSet(fd, std::move(signal)));
}

WakeSet::~WakeSet() {
  close(fd_);
}

void WakeSet::follow(int other) {
  // A descriptor closed leaves the set by itself, and the next one opened
  // may have its number: adding tells whether it is still there (EEXIST).
  if (other != other_ && other_ >= 0) epoll_ctl(fd_, EPOLL_CTL_DEL, other_, nullptr);
  other_ = -1;
  if (other < 0) return;
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = other;
  if (epoll_ctl(fd_, EPOLL_CTL_ADD, other, &event) == 0 || errno == EEXIST) other_ = other;
}

}  // namespace gitclient
