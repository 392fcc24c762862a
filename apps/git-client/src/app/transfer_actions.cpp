// Progress of transfers: what a running clone, fetch, pull or push has
// done so far as the window shows it, and its Cancel.
#include <chrono>

#include "app/git_client_app.h"

namespace gitclient {
namespace {

// The catalogue's key of what a transfer is doing.
std::string_view phase_key(TransferPhase phase) {
  switch (phase) {
    case TransferPhase::Connecting:
      return "git-transfer-connecting";
    case TransferPhase::Counting:
      return "git-transfer-counting";
    case TransferPhase::Compressing:
      return "git-transfer-compressing";
    case TransferPhase::Writing:
      return "git-transfer-writing";
    case TransferPhase::Receiving:
      return "git-transfer-receiving";
    case TransferPhase::Resolving:
      return "git-transfer-resolving";
  }
  return "git-transfer-receiving";
}

}  // namespace

void GitClientApp::show_transfer_progress() {
  if (!remote_ || !remote_->clone_progress) return;
  const CloneProgress& p = *remote_->clone_progress;
  CloneDisplay& shown = remote_->clone_destination ? state_.clone : state_.transfer;
  const TransferPhase phase = p.phase.load();
  if (phase == TransferPhase::Resolving) {
    shown.received_objects = p.indexed_deltas.load();
    shown.total_objects = p.total_deltas.load();
  } else {
    shown.received_objects = p.received_objects.load();
    shown.total_objects = p.total_objects.load();
  }
  shown.received_bytes = p.received_bytes.load();
  // The clone's dialog has always read as receiving.
  if (!remote_->clone_destination || phase == TransferPhase::Resolving)
    shown.phase = message(phase_key(phase));
  shown.bytes_per_second = 0;
  const shell::Clock::time_point zero{};
  if (remote_->started != zero && now_ > remote_->started) {
    const double seconds = std::chrono::duration<double>(now_ - remote_->started).count();
    // As git: no rate before a second has passed, when it means little.
    if (seconds >= 1.0)
      shown.bytes_per_second =
          static_cast<std::uint64_t>(static_cast<double>(shown.received_bytes) / seconds);
  }
}

void GitClientApp::cancel_transfer() {
  if (remote_ && !remote_->clone_destination && remote_->clone_progress)
    remote_->clone_progress->cancel = true;
}

}  // namespace gitclient
