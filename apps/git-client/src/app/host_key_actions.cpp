// Window prompts: the unknown SSH host key band's two answers.
#include "app/git_client_app.h"

namespace gitclient {

// Trusts the offered key, then starts the remote operation again with its saved kind, remote and
// prune flag. Nothing happens without an offer or while a remote runs; on failure the prompt stays
// and the error chain goes to the status line.
void GitClientApp::trust_offered_host_key() {
  if (!host_key_offer_ || remote_) return;
  const Status trusted = trust_host_key(*host_key_offer_);
  if (!trusted.ok()) {
    state_.status_error = trusted.error().chain();
    return;
  }
  const RemoteKind kind = host_key_kind_;
  std::optional<std::string> remote = host_key_remote_;
  const bool prune = host_key_prune_;
  dismiss_host_key();
  start_remote(kind, std::move(remote), std::nullopt, prune);
}

void GitClientApp::dismiss_host_key() {
  host_key_offer_.reset();
  state_.host_key_prompt.reset();
}

}  // namespace gitclient
