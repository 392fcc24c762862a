// Fetch, fast-forward-only pull and push through the system's own transports.
// Each opens the repository afresh and releases every handle before it returns.
#pragma once

#include <git2.h>

#include <optional>
#include <string>
#include <string_view>

#include "engine/pull_reconcile.h"
#include "engine/transfer_progress.h"
#include "support/result.h"

namespace gitclient {

// The remote to use: the requested one when it exists; otherwise "origin"
// when present, else the first remote listed.
Result<std::string> choose_remote(git_repository* repo,
                                  const std::optional<std::string>& requested);

// Why fetch and pull refuse a shallow clone (one whose history ends at
// commits listed in .git/shallow) whose remote is not served by the system's
// own transports (git://): libgit2 cannot fetch into it.
inline constexpr std::string_view MSG_SHALLOW_FETCH =
    "cannot fetch into a shallow clone: its history ends at commits whose parents were never "
    "fetched; use git fetch (or git fetch --unshallow) on the command line";

// What a remote operation that succeeded did, as one line for the user
// ("Fetched origin: 3 new commits on main").
struct RemoteReport {
  std::string remote;   // the remote's name
  std::string summary;  // the success line
  // Where an HTTP server redirected the operation (the summary ends with
  // " (redirected to URL)" then); nothing otherwise.
  std::optional<std::string> redirected_to;
  // The summary's catalogue key and values, for the user's language: a
  // fetch's references as its parts, the redirect as a note, further
  // remotes of a fetch of all as notes. Written from the en-US catalogue
  // it is the summary exactly. A pull's words leave {remote} to the job.
  Error::Words summary_words;
};

// Failures of the operations below read as git's do: the step ("git fetch
// origin"), then the cause (the transport's or library's reason), then the
// server's own lines ("remote: …" from its hooks, an SSH command's standard
// error), one per line. A password in the remote's URL never appears. The
// step carries its words, and so does a cause the program writes itself
// (see remote_failure_words.h), the server's lines as its tail.

// What a remote operation stopped through its progress says as cause.
inline constexpr std::string_view TEXT_TRANSFER_CANCELLED = "cancelled";

// Every operation below that takes a `progress` reports its transfer there
// (phase, objects, bytes) and stops cleanly when its cancel is set: a
// stopped fetch keeps no pack and moves no reference, a stopped push moves
// nothing on the server, a stopped pull leaves its branch where it was.

// Fetches the remote's configured refspecs; returns the remote's name.
// A shallow clone is fetched as git fetches it (see shallow_fetch.h), its
// boundary unchanged; refused with MSG_SHALLOW_FETCH when no own transport
// serves its remote (git://).
Result<std::string> fetch(const std::string& repo_path, const std::optional<std::string>& remote);
Result<RemoteReport> fetch_report(const std::string& repo_path,
                                  const std::optional<std::string>& remote);

// Fetches, then moves the current branch to its upstream when that is a fast
// forward. Local changes that the checkout would overwrite stop it before
// anything moves.
Status pull(const std::string& repo_path, const std::optional<std::string>& remote);
// Where the branch has diverged from its upstream (or pull.ff is false)
// the pull merges or rebases as pull.rebase and pull.ff configure, or as
// `choice` says; by default it refuses with PULL_DIVERGED_ADVICE as cause.
Result<RemoteReport> pull_report(const std::string& repo_path,
                                 const std::optional<std::string>& remote,
                                 PullChoice choice = PullChoice::Configured,
                                 TransferProgress* progress = nullptr);

// Pushes the current branch to the branch of the same name on the remote.
Status push(const std::string& repo_path, const std::optional<std::string>& remote);
Result<RemoteReport> push_report(const std::string& repo_path,
                                 const std::optional<std::string>& remote,
                                 TransferProgress* progress = nullptr);

// --- Push and fetch options ---

// fetch_report, with `prune` deleting the remote-tracking references whose
// branch is gone on the remote (git fetch --prune); the success line then
// ends with "pruned N deleted branches".
Result<RemoteReport> fetch_report(const std::string& repo_path,
                                  const std::optional<std::string>& remote, bool prune,
                                  TransferProgress* progress = nullptr);

// Fetches every remote in turn, as git fetch --all (leaving out those with
// remote.<name>.skipFetchAll); stops at the first failure. The success lines
// are joined by "; ".
Result<RemoteReport> fetch_all_report(const std::string& repo_path, bool prune,
                                      TransferProgress* progress = nullptr);

// Pushes the current branch to the branch of the same name on the remote and
// makes that its upstream (branch.<b>.remote and branch.<b>.merge), as git
// push -u REMOTE BRANCH.
Result<RemoteReport> push_set_upstream_report(const std::string& repo_path,
                                              const std::optional<std::string>& remote,
                                              TransferProgress* progress = nullptr);

// Pushes every tag to the tag of the same name, as git push --tags (a tag
// that differs on the remote is rejected, nothing forced).
Result<RemoteReport> push_tags_report(const std::string& repo_path,
                                      const std::optional<std::string>& remote,
                                      TransferProgress* progress = nullptr);

// Pushes the current branch over whatever the remote holds, provided the
// remote still holds what its remote-tracking branch says (git push
// --force-with-lease): refused with "(stale info)" when it moved.
Result<RemoteReport> force_push_report(const std::string& repo_path,
                                       const std::optional<std::string>& remote,
                                       TransferProgress* progress = nullptr);

// The remote that the current branch may be force-pushed to: its
// remote-tracking branch there exists and neither contains the other (an
// amend or a rebase rewrote the branch). Nothing otherwise.
Result<std::optional<std::string>> force_push_warranted(const std::string& repo_path,
                                                        const std::optional<std::string>& remote);

}  // namespace gitclient
