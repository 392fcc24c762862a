// Remote operations on the "git-remote" worker: at most one at a time,
// collected on the window's thread, reported to the action framework when
// they were dispatched.
#include "app/error_texts.h"
#include "app/git_client_app.h"
#include "engine/pull_reconcile.h"
#include "engine/remote_ops.h"
#include "support/git_error.h"

namespace gitclient {

std::optional<std::string> GitClientApp::start_remote(RemoteKind kind,
                                                      std::optional<std::string> remote,
                                                      std::optional<shell::InvocationId> invocation,
                                                      bool prune) {
  if (commit_busy()) return state_.status_error;
  if (remote_) {
    std::string busy = message(MSG_REMOTE_BUSY);
    state_.status_error = busy;
    return busy;
  }
  if (!state_.root) {
    std::string text = message("git-status-remote-needs-repository");
    state_.status_error = text;
    return text;
  }
  OutcomeChannel channel = make_outcome_channel();
  RemoteJob job;
  job.repo_path = *state_.root;
  job.remote = remote;
  job.kind = kind;
  job.prune = prune;
  // Window prompts: only the window offers an unknown host key for trust.
  job.offer_host_key = !invocation.has_value();
  // Window prompts: only the window asks for a sign-in or a passphrase; the
  // answers entered for this run go with it.
  if (!invocation) {
    job.prompts = NetworkPrompts::create(std::move(next_credentials_), std::move(next_passphrase_));
  }
  next_credentials_.reset();
  next_passphrase_.reset();
  hide_prompts();
  job.sender = std::move(channel.sender);
  auto progress = std::make_shared<CloneProgress>();
  job.clone_progress = progress;
  const Status spawned = spawner_(std::move(job));
  if (!spawned.ok()) {
    state_.status_error = spawned.error().text();
    return spawned.error().text();
  }
  state_.status_error.reset();
  state_.status_notice.reset();
  RemoteOperation operation;
  operation.receiver = std::move(channel.receiver);
  operation.invocation = invocation;
  operation.kind = kind;
  operation.remote_name = remote;
  operation.prune = prune;
  operation.clone_progress = progress;
  operation.started = now_;
  remote_ = std::move(operation);
  state_.transfer = CloneDisplay{};
  state_.transfer.running = true;
  state_.force_push_offered.reset();
  state_.remote_active = true;
  return std::nullopt;
}

void GitClientApp::poll_remote() {
  if (!remote_ || remote_->outcome != RemoteOperation::Outcome::Pending) return;
  ReceiveResult received = remote_->receiver.try_receive();
  if (received.state == ReceiveResult::State::Empty) return;
  if (received.state == ReceiveResult::State::Closed) {
    remote_->outcome = RemoteOperation::Outcome::Failure;
    remote_->failure = message(MSG_WORKER_STOPPED);
  } else if (received.message) {
    remote_->outcome = RemoteOperation::Outcome::Failure;
    remote_->failure = *received.message;
  } else {
    remote_->outcome = RemoteOperation::Outcome::Success;
  }
  // Window prompts: a host key the user may trust.
  state_.host_key_prompt.reset();
  host_key_offer_.reset();
  if (received.host_key && remote_->outcome == RemoteOperation::Outcome::Failure) {
    const HostKeyOffer& offer = *received.host_key;
    state_.host_key_prompt =
        HostKeyPrompt{offer.host, offer.port, offer.key_type, offer.fingerprint};
    host_key_offer_ = std::move(received.host_key);
    host_key_kind_ = remote_->kind;
    host_key_remote_ = remote_->remote_name;
    host_key_prune_ = remote_->prune;
  }
  // Window prompts: a sign-in or a passphrase asked for.
  show_prompt(received);
  state_.transfer = CloneDisplay{};
  if (remote_->outcome == RemoteOperation::Outcome::Failure) {
    // The window leaves libgit2's class and code out; the lifecycle event
    // keeps the whole chain for scripts.
    state_.status_error = received.failure ? error_chain_text(catalogue_, *received.failure)
                                           : without_diagnostics(remote_->failure);
    state_.status_notice.reset();
    // Bringing work together: a pull refused over diverged branches offers
    // to merge or rebase.
    const std::string& failure_text = remote_->failure;
    if (failure_text.find(PULL_DIVERGED_ADVICE) != std::string::npos) {
      const std::string lead = "non-fast-forward: ";
      const std::size_t from = failure_text.find(lead);
      const std::size_t to = failure_text.find(" has diverged from its upstream");
      if (from != std::string::npos && to != std::string::npos && to > from + lead.size())
        state_.pull_choice = failure_text.substr(from + lead.size(), to - from - lead.size());
    }
  } else {
    state_.status_error.reset();
    state_.pull_choice.reset();
    if (!received.summary_words.key.empty())
      state_.status_notice = words_text(catalogue_, received.summary_words);
    else if (!received.summary.empty())
      state_.status_notice = received.summary;
  }
  // A push refused over a branch that an amend or a rebase rewrote: offer
  // the force push with lease (armed by a second click).
  if (remote_->outcome == RemoteOperation::Outcome::Failure && remote_->kind == RemoteKind::Push &&
      state_.root) {
    auto warranted = force_push_warranted(*state_.root, remote_->remote_name);
    if (warranted.ok() && *warranted) state_.force_push_offered = **warranted;
  }
  const std::optional<std::string> clone_destination = remote_->clone_destination;
  const bool succeeded = remote_->outcome == RemoteOperation::Outcome::Success;
  const std::string failure = remote_->failure;
  if (!remote_->invocation) remote_.reset();
  state_.remote_active = remote_.has_value();
  if (clone_destination) {
    finish_clone(succeeded, without_diagnostics(failure), *clone_destination);
  } else {
    reload();
  }
}

std::optional<shell::LifecycleEvent> GitClientApp::poll_lifecycle(
    const shell::InvocationId& invocation) {
  if (!remote_ || !remote_->invocation || *remote_->invocation != invocation) return std::nullopt;
  poll_remote();
  if (!remote_) return std::nullopt;
  const RemoteOperation::Outcome outcome = remote_->outcome;
  switch (outcome) {
    case RemoteOperation::Outcome::Pending:
      if (remote_->running_reported) return std::nullopt;
      remote_->running_reported = true;
      return shell::LifecycleEvent{shell::LifecycleEvent::Kind::Progress, "git.remote",
                                   message(MSG_REMOTE_RUNNING), ""};
    case RemoteOperation::Outcome::Success:
      remote_.reset();
      state_.remote_active = false;
      return shell::LifecycleEvent{shell::LifecycleEvent::Kind::Completed, "", "", ""};
    case RemoteOperation::Outcome::Failure: {
      std::string failure = remote_->failure;
      remote_.reset();
      state_.remote_active = false;
      return shell::LifecycleEvent{shell::LifecycleEvent::Kind::Failed, "", std::move(failure),
                                   "git.remote_failed"};
    }
  }
  return std::nullopt;
}

}  // namespace gitclient
