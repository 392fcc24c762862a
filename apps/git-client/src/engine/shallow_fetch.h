// Fetch into a shallow clone. libgit2 1.5 cannot: its negotiation walks the
// whole local history (and fails at the first parent below the boundary) and
// never tells the server where the clone ends. This fetch speaks protocol v0
// itself over the system's own subtransports (smart HTTP, SSH, and git
// upload-pack run locally for a path or file:// remote), as git's
// fetch-pack does: the server learns the boundary from one "shallow" line
// per commit of `.git/shallow`, so it sends every object the clone lacks,
// history below the boundary that new commits merge in included. The
// boundary itself stays as it is (nothing is deepened).
#pragma once

#include <git2.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "engine/transfer_progress.h"
#include "support/result.h"
#include "transport/server_messages.h"

namespace gitclient {

// Negotiation limits: local commits offered as "have", and lines the server
// may send before the pack.
inline constexpr std::size_t SHALLOW_FETCH_HAVE_LIMIT = 1024;
inline constexpr std::size_t SHALLOW_FETCH_ACK_LINES = 64;
inline constexpr const char* MSG_SERVER_NOT_SHALLOW_CAPABLE =
    "the server cannot fetch into a shallow clone (it lacks the \"shallow\" capability)";

// One reference the fetch created or moved (`from` zero when created).
struct FetchedTip {
  std::string name;
  git_oid from;
  git_oid to;
};

// Fetches `refspecs` of `remote` (named `remote_name`) into the shallow
// clone `repo`: remote-tracking references and FETCH_HEAD as git fetch
// writes them, tags followed as git fetch follows them by default
// (remote.<name>.tagOpt honoured). A refspec without "+" refuses a
// non-fast-forward update of its destination, as git does, after the other
// updates. The pack received is reported to `progress`; its cancel stops
// the fetch before any reference moves. Fails for a remote no own transport serves (git://).
Result<std::vector<FetchedTip>> fetch_into_shallow(git_repository* repo, git_remote* remote,
                                                   const std::string& remote_name,
                                                   const std::vector<std::string>& refspecs,
                                                   std::shared_ptr<ServerMessages> messages,
                                                   TransferProgress* progress = nullptr);

}  // namespace gitclient
