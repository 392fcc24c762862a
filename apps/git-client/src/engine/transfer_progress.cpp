/*
 * Connects libgit2's transfer callbacks to the shared TransferProgress. Each recorder copies the
 * counters it is given into the atomics, sets the phase, and returns the cancel check's result to
 * libgit2. A push reuses received_objects, total_objects and received_bytes for what it sends.
 * remove_partial_packs deletes libgit2's temporary pack files after a stopped fetch.
 */
#include "engine/transfer_progress.h"

#include <filesystem>
#include <system_error>

namespace gitclient {

namespace {

int stop_if_cancelled(const TransferProgress& progress) {
  // An atomic load, so a cancel set by the window's thread is seen at the next callback.
  return progress.cancel.load() ? GIT_EUSER : 0;
}

}  // namespace

int record_indexer_progress(TransferProgress& progress, const git_indexer_progress& stats) {
  progress.total_objects = stats.total_objects;
  progress.received_objects = stats.received_objects;
  progress.indexed_objects = stats.indexed_objects;
  progress.received_bytes = stats.received_bytes;
  progress.total_deltas = stats.total_deltas;
  progress.indexed_deltas = stats.indexed_deltas;
  // All received and some to resolve: the deltas are being resolved.
  const bool resolving = stats.total_objects > 0 && stats.received_objects >= stats.total_objects &&
                         stats.total_deltas > 0;
  progress.phase = resolving ? TransferPhase::Resolving : TransferPhase::Receiving;
  return stop_if_cancelled(progress);
}

int record_push_transfer(TransferProgress& progress, unsigned int current, unsigned int total,
                         std::size_t bytes) {
  progress.phase = TransferPhase::Writing;
  progress.received_objects = current;
  progress.total_objects = total;
  progress.received_bytes = bytes;
  return stop_if_cancelled(progress);
}

int record_pack_building(TransferProgress& progress, int stage, std::uint32_t current,
                         std::uint32_t total) {
  // Every stage other than delta search, such as adding objects, is shown as Counting.
  progress.phase =
      stage == GIT_PACKBUILDER_DELTAFICATION ? TransferPhase::Compressing : TransferPhase::Counting;
  progress.received_objects = current;
  progress.total_objects = total;
  return stop_if_cancelled(progress);
}

void remove_partial_packs(const std::string& pack_dir) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // The error_code overload means a missing or unreadable folder ends the loop instead of
  // throwing; a failed removal is ignored too.
  for (const auto& entry : fs::directory_iterator(pack_dir, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("pack_git2_", 0) != 0) continue;
    std::error_code ignored;
    fs::remove(entry.path(), ignored);
  }
}

}  // namespace gitclient
