// Rebasing the current branch, plainly (`git rebase <upstream>`) or from a
// todo list (`git rebase -i <base>`), stopping on conflicts and on `edit`
// and `reword` commands, and continuing, skipping or aborting the rebase in
// progress (`git rebase --continue/--skip/--abort`).
//
// The state lives where git keeps it (.git/rebase-merge: head-name, onto,
// orig-head, git-rebase-todo, done, msgnum, end, interactive, author-script,
// message, stopped-sha, amend, current-fixups, message-squash; REBASE_HEAD
// and MERGE_MSG on a stop; ORIG_HEAD), so a rebase stopped here can be
// continued by `git rebase --continue` and one git stopped can be continued
// here. While it runs HEAD is detached; the branch moves at the end.
//
// A stop is not a failure: these return success with the rebase stopped,
// which the snapshot shows as a rebase in progress (with its conflicts).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/rebase_todo.h"
#include "support/result.h"

namespace gitclient {

// Replays the commits of the current branch that `upstream_ref` (a branch
// name such as "main" or "origin/main", or any revision) lacks onto it, each
// with its author and message: merge commits are left out and commits whose
// change upstream already has are dropped, as `git rebase` does by default;
// commits that become empty are dropped. Refused, changing nothing, with
// local changes to tracked files, while another operation is in progress,
// on a detached HEAD or an unborn branch. Nothing happens when the branch
// already contains `upstream_ref` with no merge to linearise.
Status rebase_onto(const std::string& repo_path, const std::string& upstream_ref);

// Runs `todo` (git's todo format: pick, reword, edit, squash, fixup, drop
// with abbreviated or full ids, '#' comments) on top of `base`, as
// `git rebase -i <base>` with that list. `reword` and `edit` stop after
// their commit is made, for the message or the commit to be amended; a
// squash or fixup chain ends in one commit whose message is composed as git
// composes it (the squashed messages joined, fixups' left out). Commits
// that become empty are dropped. An empty list (comments only) is refused
// with "nothing to do" and changes nothing, as git's; so are commands the
// client does not run, unknown or merge commits, and a squash or fixup with
// nothing before it.
// With `expected_head` given (a full id), refused when HEAD is elsewhere:
// a list made for another tip would lose the commits it does not name.
Status interactive_rebase(const std::string& repo_path, const std::string& base,
                          const std::string& todo, const std::string& expected_head = {});

// The todo list `git rebase -i <base>` starts from: a pick of every commit
// of base..HEAD that is not a merge, oldest first, with full ids and their
// subjects. Refused where interactive_rebase would refuse to start.
Result<std::vector<TodoItem>> interactive_rebase_plan(const std::string& repo_path,
                                                      const std::string& base);

// The full id of HEAD's commit (for interactive_rebase's expected_head).
std::optional<std::string> rebase_plan_head(const std::string& repo_path);

// `git rebase --continue`: commits the stopped commit's resolution (with
// its author and message; amending for an `edit` stop or a squash chain),
// or drops it when the index equals HEAD, then runs the rest of the list.
// Refused while conflicts remain or tracked files have unstaged changes.
Status continue_rebase(const std::string& repo_path);

// `git rebase --skip`: drops the stopped commit (the index and tracked
// files go back to HEAD) and runs the rest of the list.
Status skip_rebase_commit(const std::string& repo_path);

// `git rebase --abort`: the branch, index and tracked files go back to
// where they were before the rebase and its state is removed.
Status abort_rebase(const std::string& repo_path);

// Whether a rebase run by git's merge machinery (.git/rebase-merge) is in
// progress in the repository at or above `repo_path`.
bool rebase_in_progress(const std::string& repo_path);

}  // namespace gitclient
