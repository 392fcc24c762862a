// Committing the index, amending and undoing the last commit, and the
// committer identity.
#pragma once

#include <atomic>
#include <optional>
#include <string>

#include "support/result.h"

namespace gitclient {

struct CommitOptions {
  // Replace HEAD's commit (git commit --amend): its parents and author are
  // kept, the committer and time are now's. A blank message keeps HEAD's.
  bool amend = false;
  // Leave out the pre-commit and commit-msg hooks (git commit --no-verify).
  bool skip_hooks = false;
  // Sign even when commit.gpgSign is off (git commit -S).
  bool sign = false;
  // Stops a running hook or signer (its process group is killed); once set,
  // no commit is written.
  const std::atomic<bool>* cancel = nullptr;
};

// Turns the index into a new commit on the branch HEAD points at (creating
// it on an unborn branch, moving HEAD itself when detached), with the
// configured "user.name" and "user.email" as author and committer, as `git
// commit` does: the pre-commit hook first (it may still change the index),
// the message through .git/COMMIT_EDITMSG, prepare-commit-msg (source
// "message", or "commit HEAD" for an amend keeping HEAD's message) and
// commit-msg (which may rewrite it), then the commit, signed when asked,
// then post-commit (whose failure changes nothing). A failing hook or signer
// stops the commit with its message. The message is stored as the hooks
// leave it; it must not be blank. While a merge is being concluded the
// merged commits become further parents and the merge state is cleared.
// Returns the new commit's seven-character short id.
Result<std::string> commit(const std::string& repo_path, const std::string& message,
                           const CommitOptions& options = {});

// HEAD's commit message, exactly as stored.
Result<std::string> head_message(const std::string& repo_path);

// The upstream ("origin/main") of the branch HEAD is on when it already
// holds HEAD's commit (its tip is that commit or descends from it): amending
// would rewrite published history. Nothing otherwise, also on a detached
// HEAD or a branch without upstream.
Result<std::optional<std::string>> published_upstream(const std::string& repo_path);

// Moves the branch HEAD is on back to HEAD's first parent and leaves the
// index and working tree as they are (git reset --soft HEAD~1), recording
// the old HEAD in ORIG_HEAD. Refused on the root commit, on a merge commit
// and while a merge is in progress. Returns the short id of the commit undone.
Result<std::string> undo_last_commit(const std::string& repo_path);

// Writes user.name and user.email to the repository's own configuration
// (never the global one). Both must be non-blank single lines.
Status set_repository_identity(const std::string& repo_path, const std::string& name,
                               const std::string& email);

}  // namespace gitclient
