// Small pieces shared by the repository operations (index, commit, branch
// and stash operations). Not used while drawing.
#pragma once

#include <git2.h>

#include <optional>
#include <string>

#include "support/git_handles.h"
#include "support/result.h"

namespace gitclient {

// The commit HEAD points at, or null on an unborn branch or when HEAD cannot
// be peeled. Leaves no libgit2 error behind.
CommitPtr head_commit(git_repository* repo);

// The first seven characters of an object id in lower-case hexadecimal.
std::string short_oid(const git_oid& id);
// The whole id in lower-case hexadecimal.
std::string full_oid(const git_oid& id);

// The id of the file at `path` in `commit`'s tree; nothing when there is no
// file there. Leaves no libgit2 error behind.
std::optional<git_oid> blob_in_commit(git_commit* commit, const std::string& path);

// The path the file had in `parent` when `commit` made `path` by renaming
// it (libgit2's rename detection over the two trees, as git log --follow
// and git blame look); nothing when it did not.
std::optional<std::string> path_before_rename(git_repository* repo, git_commit* parent,
                                              git_commit* commit, const std::string& path);

// An error rendered exactly like one reported by libgit2 itself (message,
// class, code), wrapped in `context`. Used where we refuse an operation on
// libgit2's behalf before it could leave a half-done change behind.
Error libgit2_style_error(int code, int klass, const std::string& message,
                          const std::string& context);

// Fails with the operation's `context` when another process holds the
// index lock. libgit2 writes the working tree first and the index last in
// checkouts, resets and stashes; refusing up front keeps a locked index from
// leaving a half-finished change behind a reported failure.
Status refuse_if_index_locked(git_repository* repo, const std::string& context);

// Whether the working-tree entry `file` is special: a FIFO, socket or device
// rather than a regular file, symbolic link or directory. libgit2 would open
// such an entry to hash or write it, and a FIFO blocks that open forever;
// its status lists the entry as deleted.
bool is_special_file(git_repository* repo, const std::string& file);

// Fails with `context` when `file` is a special working-tree entry; git
// refuses to add one just the same.
Status refuse_special_file(git_repository* repo, const std::string& file,
                           const std::string& context);

// Fails with `context` when any tracked path of the working tree is a
// special entry (for operations that rewrite the whole working tree).
Status refuse_special_files(git_repository* repo, const std::string& context);

}  // namespace gitclient
