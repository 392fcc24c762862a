#include "engine/remote_job.h"

#include <pthread.h>

#include <mutex>
#include <system_error>
#include <thread>

#include "engine/remote_ops.h"

namespace gitclient {

struct OutcomeChannelState {
  std::mutex mutex;
  std::optional<RemoteOutcome> message;
  std::string summary;
  bool sender_open = true;
  bool receiver_open = true;
};

OutcomeSender::OutcomeSender(std::shared_ptr<OutcomeChannelState> state)
    : state_(std::move(state)) {}

OutcomeSender& OutcomeSender::operator=(OutcomeSender&& other) noexcept {
  if (this != &other) {
    close();
    state_ = std::move(other.state_);
  }
  return *this;
}

OutcomeSender::~OutcomeSender() {
  close();
}

void OutcomeSender::close() {
  if (!state_) return;
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->sender_open = false;
}

void OutcomeSender::send(RemoteOutcome outcome, std::string summary) {
  if (!state_) return;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->receiver_open && state_->sender_open) {
      state_->message = std::move(outcome);
      state_->summary = std::move(summary);
    }
    state_->sender_open = false;
  }
  state_.reset();
}

OutcomeReceiver::OutcomeReceiver(std::shared_ptr<OutcomeChannelState> state)
    : state_(std::move(state)) {}

OutcomeReceiver& OutcomeReceiver::operator=(OutcomeReceiver&& other) noexcept {
  if (this != &other) {
    close();
    state_ = std::move(other.state_);
  }
  return *this;
}

OutcomeReceiver::~OutcomeReceiver() {
  close();
}

void OutcomeReceiver::close() {
  if (!state_) return;
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->receiver_open = false;
}

ReceiveResult OutcomeReceiver::try_receive() {
  ReceiveResult result;
  if (!state_) {
    result.state = ReceiveResult::State::Closed;
    return result;
  }
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (state_->message) {
    result.state = ReceiveResult::State::Message;
    result.message = std::move(*state_->message);
    result.summary = std::move(state_->summary);
    state_->message.reset();
  } else if (!state_->sender_open) {
    result.state = ReceiveResult::State::Closed;
  }
  return result;
}

OutcomeChannel make_outcome_channel() {
  auto state = std::make_shared<OutcomeChannelState>();
  return OutcomeChannel{OutcomeSender(state), OutcomeReceiver(state)};
}

void run_remote_job(RemoteJob job) {
  if (job.kind == RemoteKind::Clone) {
    auto progress = job.clone_progress ? job.clone_progress : std::make_shared<CloneProgress>();
    auto cloned = clone_repository(job.url, job.destination, *progress);
    if (!cloned.ok()) {
      job.sender.send(RemoteOutcome(cloned.error().chain()));
      return;
    }
    job.sender.send(RemoteOutcome(), "Cloned into " + *cloned);
    return;
  }
  Result<RemoteReport> report = Error("unknown remote operation");
  TransferProgress* progress = job.clone_progress.get();
  switch (job.kind) {
    case RemoteKind::Fetch:
      report = fetch_report(job.repo_path, job.remote, job.prune, progress);
      break;
    case RemoteKind::Pull:
      report = pull_report(job.repo_path, job.remote, PullChoice::Configured, progress);
      break;
    case RemoteKind::Push:
      report = push_report(job.repo_path, job.remote, progress);
      break;
    case RemoteKind::PullMerge:
      report = pull_report(job.repo_path, job.remote, PullChoice::Merge, progress);
      break;
    case RemoteKind::PullRebase:
      report = pull_report(job.repo_path, job.remote, PullChoice::Rebase, progress);
      break;
    case RemoteKind::Clone:
      break;
    case RemoteKind::FetchAll:
      report = fetch_all_report(job.repo_path, job.prune, progress);
      break;
    case RemoteKind::PushSetUpstream:
      report = push_set_upstream_report(job.repo_path, job.remote, progress);
      break;
    case RemoteKind::PushTags:
      report = push_tags_report(job.repo_path, job.remote, progress);
      break;
    case RemoteKind::ForcePush:
      report = force_push_report(job.repo_path, job.remote, progress);
      break;
  }
  if (!report.ok()) {
    job.sender.send(RemoteOutcome(report.error().chain()));
    return;
  }
  job.sender.send(RemoteOutcome(), std::move(report->summary));
}

Status spawn_remote_worker(RemoteJob job) {
  try {
    std::thread worker([job = std::move(job)]() mutable {
      pthread_setname_np(pthread_self(), "git-remote");
      try {
        run_remote_job(std::move(job));
      } catch (...) {
        // The sender goes away unsent: the receiver sees the channel closed.
      }
    });
    worker.detach();
    return {};
  } catch (const std::system_error& e) {
    return Error(e.code().message());
  }
}

}  // namespace gitclient
