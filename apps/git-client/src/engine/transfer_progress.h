// The progress of a transfer (clone, fetch, pull or push) that the thread
// doing it writes and the window reads, and the cancel request the window
// makes through it.
#pragma once

#include <git2.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace gitclient {

// What the transfer is doing, in the order git reports its own phases.
enum class TransferPhase : std::uint8_t {
  Connecting = 0,
  Counting = 1,     // push: "Counting objects" (building the pack)
  Compressing = 2,  // push: "Compressing objects" (delta search)
  Writing = 3,      // push: "Writing objects" (sending the pack)
  Receiving = 4,    // clone, fetch, pull: "Receiving objects"
  Resolving = 5,    // clone, fetch, pull: "Resolving deltas"
};

// Shared between the thread that transfers and the window that shows it.
// The objects and bytes are those received (clone, fetch) or sent (push).
struct TransferProgress {
  std::atomic<std::uint64_t> received_objects{0};
  std::atomic<std::uint64_t> total_objects{0};
  std::atomic<std::uint64_t> indexed_objects{0};
  std::atomic<std::uint64_t> received_bytes{0};
  std::atomic<std::uint64_t> indexed_deltas{0};
  std::atomic<std::uint64_t> total_deltas{0};
  std::atomic<TransferPhase> phase{TransferPhase::Connecting};
  // Set by anyone; the transfer stops at its next progress report.
  std::atomic<bool> cancel{false};
};

// libgit2's progress callbacks write here; each returns GIT_EUSER once a
// cancel was asked for, which makes libgit2 stop the transfer.
int record_indexer_progress(TransferProgress& progress, const git_indexer_progress& stats);
int record_push_transfer(TransferProgress& progress, unsigned int current, unsigned int total,
                         std::size_t bytes);
int record_pack_building(TransferProgress& progress, int stage, std::uint32_t current,
                         std::uint32_t total);

// Removes what a stopped fetch may leave in `pack_dir` (the objects/pack
// folder): libgit2's temporary pack files ("pack_git2_*"). Completed packs
// stay.
void remove_partial_packs(const std::string& pack_dir);

}  // namespace gitclient
