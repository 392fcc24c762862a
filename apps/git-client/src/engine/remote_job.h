// The body of the "git-remote" worker thread and the one-message channel that
// carries its outcome back to the window's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/clone_ops.h"
#include "support/result.h"
#include "transport/host_key_trust.h"
#include "transport/network_prompts.h"

namespace gitclient {

// PullMerge and PullRebase: a pull that merges or rebases where the branch
// has diverged, whatever pull.rebase says (the window's choice).
enum class RemoteKind : uint8_t {
  Fetch = 0,
  Pull = 1,
  Push = 2,
  Clone = 3,
  PullMerge = 4,
  PullRebase = 5,
  // Every remote (git fetch --all), the current branch setting its upstream
  // (git push -u), the tags (git push --tags), the current branch forced
  // with lease (git push --force-with-lease).
  FetchAll = 6,
  PushSetUpstream = 7,
  PushTags = 8,
  ForcePush = 9,
};

// The outcome of a remote operation: nothing on success, the error's whole
// chain (outermost first, joined by ": ") on failure.
using RemoteOutcome = std::optional<std::string>;

struct OutcomeChannelState;

// The sending end: sends at most one outcome. Destroyed without sending, it
// closes the channel.
class OutcomeSender {
 public:
  OutcomeSender() = default;
  explicit OutcomeSender(std::shared_ptr<OutcomeChannelState> state);
  OutcomeSender(OutcomeSender&&) noexcept = default;
  OutcomeSender& operator=(OutcomeSender&& other) noexcept;
  ~OutcomeSender();
  OutcomeSender(const OutcomeSender&) = delete;
  OutcomeSender& operator=(const OutcomeSender&) = delete;

  // Sends the outcome, with the success line when it succeeded; dropped
  // silently when the receiver is gone. Sends after the first are ignored.
  void send(RemoteOutcome outcome, std::string summary = {}, Error::Words summary_words = {});
  // The failure about to be sent as an error, whose parts that carry words
  // the window writes in the user's language; call before sending.
  void set_failure(Error failure);
  // Sends a failure that an unknown SSH host key caused, with the key the
  // user may choose to trust.
  void send_host_key(RemoteOutcome outcome, HostKeyOffer offer);
  // Window prompts: sends a failure that needs the user's sign-in or an SSH
  // key's passphrase before the operation can run again.
  void send_prompt(RemoteOutcome outcome, std::optional<CredentialRequest> credentials,
                   std::optional<PassphraseRequest> passphrase);

 private:
  void close();
  std::shared_ptr<OutcomeChannelState> state_;
};

struct ReceiveResult {
  enum class State : uint8_t {
    Empty = 0,    // nothing yet, the sender is still there
    Message = 1,  // the outcome arrived (taken by this call)
    Closed = 2,   // the sender went away without sending, or the message was taken before
  };
  State state = State::Empty;
  RemoteOutcome message;       // with State::Message
  std::string summary;         // with State::Message on success: what was done, in one line
  Error::Words summary_words;  // the summary's catalogue key and values; no key without
  // With State::Message on a failure the job set as an error: its parts.
  std::optional<Error> failure;
  // With State::Message on a failure an unknown SSH host key caused, when
  // the job asked for it: the key the user may trust.
  std::optional<HostKeyOffer> host_key;
  // With State::Message on a failure that needs the window to ask (window
  // prompts): the server's sign-in, or the SSH key's passphrase.
  std::optional<CredentialRequest> credentials;
  std::optional<PassphraseRequest> passphrase;
};

// The receiving end: polled without waiting.
class OutcomeReceiver {
 public:
  OutcomeReceiver() = default;
  explicit OutcomeReceiver(std::shared_ptr<OutcomeChannelState> state);
  OutcomeReceiver(OutcomeReceiver&&) noexcept = default;
  OutcomeReceiver& operator=(OutcomeReceiver&& other) noexcept;
  ~OutcomeReceiver();
  OutcomeReceiver(const OutcomeReceiver&) = delete;
  OutcomeReceiver& operator=(const OutcomeReceiver&) = delete;

  ReceiveResult try_receive();

 private:
  void close();
  std::shared_ptr<OutcomeChannelState> state_;
};

struct OutcomeChannel {
  OutcomeSender sender;
  OutcomeReceiver receiver;
};
OutcomeChannel make_outcome_channel();

struct RemoteJob {
  std::string repo_path;
  std::optional<std::string> remote;  // absent: the operation chooses one
  RemoteKind kind = RemoteKind::Fetch;
  OutcomeSender sender;
  // Clone only: what to clone where (repo_path is empty).
  std::string url{};
  std::string destination{};
  // Every kind: the progress of the transfer, which the window shows and
  // may cancel through; none when nobody watches.
  std::shared_ptr<CloneProgress> clone_progress{};
  // Fetch and FetchAll: also delete the remote-tracking references gone on
  // the remote (git fetch --prune).
  bool prune = false;
  // A failure over an unknown SSH host key comes with the key (read by a
  // second connection as far as the key exchange) for the window to offer.
  bool offer_host_key = false;
  // Window prompts: what the transports note and find for the window (the
  // sign-in and the passphrase the user entered); null without a window.
  std::shared_ptr<NetworkPrompts> prompts{};
};

// The unknown host key of the SSH server that `remote` (or the chosen one)
// of the repository at `repo_path` fetches from, or pushes to (its push URL
// when it has one) with `push`; see unknown_host_key_offer.
Result<HostKeyOffer> remote_host_key_offer(const std::string& repo_path,
                                           const std::optional<std::string>& remote,
                                           bool push = false);

// The worker body: runs the operation, sends its outcome, ends.
void run_remote_job(RemoteJob job);

// Starts a detached thread named "git-remote" running `run_remote_job`.
// Fails with the system's error text when no thread can be created.
Status spawn_remote_worker(RemoteJob job);

}  // namespace gitclient
