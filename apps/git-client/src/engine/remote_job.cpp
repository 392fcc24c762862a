/*
 * Runs a remote operation (clone, fetch, pull, push) on a detached worker thread and hands its
 * single outcome back through a one-shot channel. make_outcome_channel creates a sender and a
 * receiver sharing one mutex-guarded state. The worker may call set_failure, then calls exactly
 * one send method, which stores the outcome and closes its side. The window polls try_receive,
 * which returns the message once it is stored, or Closed when the sender went away without
 * sending. A failure may come back as a sign-in or passphrase prompt, or as an SSH host key offer,
 * instead of a plain message.
 */
#include "engine/remote_job.h"

#include <pthread.h>

#include <mutex>
#include <system_error>
#include <thread>

#include "engine/remote_ops.h"
#include "engine/repository.h"
#include "support/git_error.h"
#include "support/git_handles.h"
#include "transport/known_hosts.h"
#include "transport/transport.h"

namespace gitclient {

// Shared by one sender and one receiver; every field is read and written under `mutex`. Either
// side closing clears its flag, and a send stores the outcome only while both flags are set.
struct OutcomeChannelState {
  std::mutex mutex;
  std::optional<RemoteOutcome> message;
  std::string summary;
  Error::Words summary_words;
  std::optional<Error> failure;
  std::optional<HostKeyOffer> host_key;
  std::optional<CredentialRequest> credentials;
  std::optional<PassphraseRequest> passphrase;
  bool sender_open = true;
  bool receiver_open = true;
};

OutcomeSender::OutcomeSender(std::shared_ptr<OutcomeChannelState> state)
    : state_(std::move(state)) {}

// Closes this sender's own side before taking over the other's state, so the channel it held sees
// its sender closed.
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

// Stores the outcome only while the receiver is still open. The sender then closes and drops the
// state, so any later call on it does nothing.
void OutcomeSender::send(RemoteOutcome outcome, std::string summary, Error::Words summary_words) {
  if (!state_) return;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->receiver_open && state_->sender_open) {
      state_->message = std::move(outcome);
      state_->summary = std::move(summary);
      state_->summary_words = std::move(summary_words);
    }
    state_->sender_open = false;
  }
  state_.reset();
}

// Sets the error that travels with the next message. The sender's side stays open, so a send
// method must still follow.
void OutcomeSender::set_failure(Error failure) {
  if (!state_) return;
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->failure = std::move(failure);
}

// Like send, but attaches the host key offer; the summary stays empty.
void OutcomeSender::send_host_key(RemoteOutcome outcome, HostKeyOffer offer) {
  if (!state_) return;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->receiver_open && state_->sender_open) {
      state_->message = std::move(outcome);
      state_->host_key = std::move(offer);
    }
    state_->sender_open = false;
  }
  state_.reset();
}

// Like send, but attaches whichever sign-in or passphrase request the window can answer.
void OutcomeSender::send_prompt(RemoteOutcome outcome, std::optional<CredentialRequest> credentials,
                                std::optional<PassphraseRequest> passphrase) {
  if (!state_) return;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->receiver_open && state_->sender_open) {
      state_->message = std::move(outcome);
      state_->credentials = std::move(credentials);
      state_->passphrase = std::move(passphrase);
    }
    state_->sender_open = false;
  }
  state_.reset();
}

OutcomeReceiver::OutcomeReceiver(std::shared_ptr<OutcomeChannelState> state)
    : state_(std::move(state)) {}

// Closes this receiver's own side first, so the sender of the channel it held stops storing
// outcomes.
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

// A receiver with no state reports Closed. With nothing stored and the sender still open, the
// result keeps its default state, meaning the outcome has not arrived yet.
ReceiveResult OutcomeReceiver::try_receive() {
  ReceiveResult result;
  if (!state_) {
    result.state = ReceiveResult::State::Closed;
    return result;
  }
  std::lock_guard<std::mutex> lock(state_->mutex);
  // Every field is moved out and reset, so a second call after a message sees only the sender's
  // closed state.
  if (state_->message) {
    result.state = ReceiveResult::State::Message;
    result.message = std::move(*state_->message);
    result.summary = std::move(state_->summary);
    result.summary_words = std::move(state_->summary_words);
    result.failure = std::move(state_->failure);
    state_->failure.reset();
    result.host_key = std::move(state_->host_key);
    state_->host_key.reset();
    result.credentials = std::move(state_->credentials);
    result.passphrase = std::move(state_->passphrase);
    state_->credentials.reset();
    state_->passphrase.reset();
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
    // Clone needs no open repository and installs no prompt guard. Without a progress object from
    // the caller, a private one absorbs the progress.
    auto progress = job.clone_progress ? job.clone_progress : std::make_shared<CloneProgress>();
    auto cloned = clone_repository(job.url, job.destination, *progress);
    if (!cloned.ok()) {
      // The failure is set before send, because send closes the sender and ends the job's use of
      // it.
      job.sender.set_failure(cloned.error());
      job.sender.send(RemoteOutcome(cloned.error().chain()));
      return;
    }
    job.sender.send(RemoteOutcome(), "Cloned into " + *cloned,
                    {"git-status-cloned", {{"path", *cloned}}});
    return;
  }
  // Window prompts: the transports of this thread note and find there.
  NetworkPromptGuard prompt_guard(job.prompts);
  // The default error stands for any kind the switch leaves unset, such as Clone, which returned
  // above.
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
    std::string failure = report.error().chain();
    job.sender.set_failure(report.error());
    // Window prompts: a sign-in or a passphrase the window can ask for.
    if (job.prompts) {
      job.prompts->note_failure(failure);
      auto credentials = job.prompts->credential_request();
      auto passphrase = job.prompts->passphrase_request();
      if (credentials || passphrase) {
        job.sender.send_prompt(RemoteOutcome(std::move(failure)), std::move(credentials),
                               std::move(passphrase));
        return;
      }
    }
    // A host key offer is made only when the job asks for one and the failure text carries
    // UNKNOWN_HOST_KEY_PREFIX. If the offer cannot be built, a plain failure is sent instead.
    if (job.offer_host_key && failure.find(UNKNOWN_HOST_KEY_PREFIX) != std::string::npos) {
      // The push kinds look up the push URL, because that is the host the push contacted.
      const bool pushing = job.kind == RemoteKind::Push || job.kind == RemoteKind::PushTags ||
                           job.kind == RemoteKind::PushSetUpstream ||
                           job.kind == RemoteKind::ForcePush;
      auto offer = remote_host_key_offer(job.repo_path, job.remote, pushing);
      if (offer.ok()) {
        job.sender.send_host_key(RemoteOutcome(std::move(failure)), std::move(offer.value()));
        return;
      }
    }
    job.sender.send(RemoteOutcome(std::move(failure)));
    return;
  }
  // The words name the remote.
  Error::Words words;
  // Only a report with a words key gains the "remote" argument; otherwise the words stay empty.
  if (!report->summary_words.key.empty()) {
    words = std::move(report->summary_words);
    words.args.emplace_back("remote", report->remote);
  }
  job.sender.send(RemoteOutcome(), std::move(report->summary), std::move(words));
}

Result<HostKeyOffer> remote_host_key_offer(const std::string& repo_path,
                                           const std::optional<std::string>& remote, bool push) {
  auto repo = open_repository(repo_path);
  if (!repo) return std::move(repo).error();
  auto name = choose_remote(repo->get(), remote);
  if (!name) return std::move(name).error();
  git_remote* raw = nullptr;
  if (const int rc = git_remote_lookup(&raw, repo->get(), name->c_str()); rc < 0)
    return libgit2_error(rc);
  const RemotePtr handle(raw);
  // A push uses pushurl when it is set and falls back to url; a fetch always uses url.
  const char* url = push ? git_remote_pushurl(handle.get()) : nullptr;
  if (url == nullptr) url = git_remote_url(handle.get());
  // Only a remote reached over the program's own SSH transport can offer a host key.
  if (url == nullptr || own_transport_of(url) != OwnTransport::Ssh)
    return Error("the remote is not reached over SSH");
  return unknown_host_key_offer(url);
}

Status spawn_remote_worker(RemoteJob job) {
  try {
    // The job, and with it the sender, is moved into the thread, so the sender's lifetime is the
    // thread's.
    std::thread worker([job = std::move(job)]() mutable {
      // The thread is named "git-remote" so it can be told apart in process listings and
      // debuggers.
      pthread_setname_np(pthread_self(), "git-remote");
      try {
        run_remote_job(std::move(job));
      } catch (...) {
        // The sender goes away unsent: the receiver sees the channel closed.
      }
    });
    // Detached: nothing joins the worker, and its outcome arrives only through the channel.
    worker.detach();
    return {};
  } catch (const std::system_error& e) {
    return Error(e.code().message());
  }
}

}  // namespace gitclient
