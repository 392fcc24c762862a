/*
 * Hosts the automation endpoint's server on the Qt event loop. The constructor opens a listener in
 * a per-application directory. If that fails, it reports one line through `notice` and leaves
 * server_ null, which every later callback checks. The server uses the host as its FdWatch to
 * watch or forget descriptors. Each notifier activation calls server_->ready and then re-arms the
 * single-shot expiry timer from the server's next deadline. wake_soon and frame_drawn each post at
 * most one queued call onto context_. follow polls the service's invocations on a 50 ms timer for
 * as long as the service reports it is following.
 */
#include "ui/endpoint_host.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <algorithm>
#include <chrono>
#include <cstdint>

namespace shell::ui {
namespace {

// While an operation started through the endpoint runs, its progress is
// collected this often.
constexpr int kFollowIntervalMs = 50;

// Notifiers being dropped may be the sender of the signal being handled:
// disable them now, delete them later.
void retire(std::unique_ptr<QSocketNotifier> notifier) {
  if (!notifier) return;
  notifier->setEnabled(false);
  // release hands the notifier to Qt's deferred deletion; resetting the unique_ptr here would
  // delete it while its activated signal may still be running.
  notifier.release()->deleteLater();
}

}  // namespace

EndpointHost::EndpointHost(const std::string& app_id, EndpointTarget& target,
                           const std::function<void(const std::string&)>& notice)
    : service_(target) {
  follow_timer_.setInterval(kFollowIntervalMs);
  // Both timer connections use context_ as receiver, so their lambdas stop firing once context_ is
  // gone.
  QObject::connect(&follow_timer_, &QTimer::timeout, &context_, [this] { follow(); });
  expiry_timer_.setSingleShot(true);
  QObject::connect(&expiry_timer_, &QTimer::timeout, &context_, [this] {
    // After expire drops what is due, the timer is re-armed for the next deadline, or stopped when
    // there is none.
    if (server_) server_->expire();
    schedule_expiry();
  });

  auto say = [&](const std::string& why) {
    if (notice) notice("no automation endpoint: " + why);
  };
  const Expected<std::filesystem::path> dir = endpoint_directory(app_id, /*create=*/true);
  if (!dir) {
    say(dir.error().text());
    return;
  }
  // The listener is opened for this process's id in the directory just obtained.
  Expected<EndpointListener> listener = EndpointListener::open(dir.value(), ::getpid());
  if (!listener) {
    say(listener.error().text());
    return;
  }
  // The server is given the service and this host as its FdWatch, so it can call watch during
  // construction.
  server_ = std::make_unique<EndpointServer>(std::move(listener).value(), service_, *this);
}

EndpointHost::~EndpointHost() {
  // The server goes before the notifiers, which are then deleted directly rather than through
  // retire.
  server_.reset();  // removes the socket file
  for (auto& [fd, n] : notifiers_) {
    n.read.reset();
    n.write.reset();
  }
}

std::string EndpointHost::path() const {
  return server_ ? server_->path().string() : std::string();
}

void EndpointHost::watch(int fd, bool read, bool write) {
  // operator[] creates an empty entry the first time a descriptor is watched.
  Notifiers& n = notifiers_[fd];
  auto ensure = [&](std::unique_ptr<QSocketNotifier>& slot, QSocketNotifier::Type type,
                    bool readable) {
    // An existing notifier is kept; only its enabled state changes below.
    if (slot) return;
    slot = std::make_unique<QSocketNotifier>(fd, type);
    QObject::connect(slot.get(), &QSocketNotifier::activated, &context_, [this, fd, readable] {
      if (!server_) return;
      // `readable` picks the direction: a read notifier reports (fd, true, false), a write
      // notifier reports (fd, false, true).
      server_->ready(fd, readable, !readable);
      schedule_expiry();
    });
  };
  if (read) ensure(n.read, QSocketNotifier::Read, true);
  if (write) ensure(n.write, QSocketNotifier::Write, false);
  // A notifier for a direction no longer wanted is disabled, not deleted. For example, watch(fd,
  // true, false) after watch(fd, true, true) keeps the write notifier but switches it off.
  if (n.read) n.read->setEnabled(read);
  if (n.write) n.write->setEnabled(write);
}

void EndpointHost::forget(int fd) {
  auto it = notifiers_.find(fd);
  if (it == notifiers_.end()) return;
  retire(std::move(it->second.read));
  retire(std::move(it->second.write));
  notifiers_.erase(it);
}

void EndpointHost::wake_soon() {
  // Calls made before the queued call runs are coalesced into one resume.
  if (wake_pending_) return;
  wake_pending_ = true;
  QMetaObject::invokeMethod(
      &context_,
      [this] {
        // The flag is cleared before resume, so a wake_soon made during resume posts a fresh call.
        wake_pending_ = false;
        if (!server_) return;
        server_->resume();
        schedule_expiry();
      },
      Qt::QueuedConnection);
}

void EndpointHost::schedule_expiry() {
  const auto next = server_ ? server_->next_deadline() : std::nullopt;
  if (!next) {
    expiry_timer_.stop();
    return;
  }
  const auto wait =
      std::chrono::ceil<std::chrono::milliseconds>(*next - std::chrono::steady_clock::now());
  expiry_timer_.start(static_cast<int>(std::max<std::int64_t>(wait.count(), 0) + 1));
}

void EndpointHost::frame_drawn() {
  // Nothing is posted while the service is not following, or while a call is already pending.
  if (!service_.following() || follow_pending_) return;
  follow_pending_ = true;
  QMetaObject::invokeMethod(
      &context_,
      [this] {
        follow_pending_ = false;
        follow();
      },
      Qt::QueuedConnection);
}

void EndpointHost::follow() {
  service_.follow_invocations();
  if (service_.following()) {
    // Started only when idle, because restarting on every frame would keep pushing the next tick
    // back.
    if (!follow_timer_.isActive()) follow_timer_.start();
  } else {
    follow_timer_.stop();
  }
}

}  // namespace shell::ui
