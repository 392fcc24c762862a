// Push over the system's own transports (smart HTTP, SSH): git's
// receive-pack conversation run here instead of through libgit2's smart
// protocol, so that the pack goes out as push_pack.h writes it (stored
// objects and deltas reused, streamed) instead of being rebuilt object by
// object.
#pragma once

#include <git2.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/transfer_progress.h"
#include "support/result.h"
#include "transport/server_messages.h"

namespace gitclient {

// A lease: the full name of a reference on the remote and the id it must
// hold there for the push to go ahead (git push --force-with-lease).
struct PushLease {
  std::string reference;
  git_oid expected{};
};

// What a push refused by a lease says ("! [rejected] main -> main (stale
// info)" is built by the caller from `stale_reference`).
struct SendPackOutcome {
  bool stale = false;            // a lease did not hold: nothing was sent
  bool sent_pack = false;        // a pack went out (false: everything was up to date)
  std::uint32_t objects = 0;     // objects in the pack
  std::uint64_t pack_bytes = 0;  // its size
};

// Pushes `refspecs` ("[+]SRC:DST", full reference names) of `repo` to
// `remote` (its push URL) as git push does: refuses an update that is not a
// fast forward (unless forced) before anything is sent, with libgit2's
// messages; sends the commands and the pack; fails with "remote rejected
// REF: REASON" when the server refuses one; then moves the remote-tracking
// references of the updated ones ("update by push"). Only for a remote
// whose push URL an own transport serves over the network (HTTP, SSH).
Result<SendPackOutcome> send_pack(git_repository* repo, git_remote* remote,
                                  const std::vector<std::string>& refspecs,
                                  const std::optional<PushLease>& lease,
                                  std::shared_ptr<ServerMessages> messages,
                                  TransferProgress* progress);

// True when the push URL of `remote` is served by send_pack.
bool send_pack_serves(git_remote* remote);

}  // namespace gitclient
