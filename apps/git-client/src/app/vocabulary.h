// Everything a user or a script can ask of the program, as values with a
// compact, externally tagged JSON form: {"StageFile":{"path":"a.txt"}},
// "ShowChanges". A file path that is not UTF-8 travels as its bytes in
// hexadecimal: {"StageFile":{"path":"a\\xff.txt","path_bytes":"61ff2e747874"}}
// ("path" is then only for reading).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "shell/actions.h"
#include "support/result.h"

namespace gitclient {

inline constexpr std::string_view OPERATION_TYPE = "git_client.operation";
inline constexpr std::string_view ACTION_TYPE = "git_client.action";
inline constexpr std::string_view RECORDED_APP_ID = "org.pexa.Git";
inline constexpr std::string_view RECORDED_DISPLAY_NAME = "Git";

namespace op {
struct ShowChanges {};
struct ShowHistory {};
struct ShowBranches {};
struct OpenChange {
  std::string area;  // "staged", "unstaged" or "untracked"
  std::string path;
};
struct OpenCommit {
  std::string id;
};
struct StageAll {};
struct UnstageAll {};
struct StageFile {
  std::string path;
};
struct UnstageFile {
  std::string path;
};
struct DiscardFile {
  std::string path;
};
struct Commit {
  std::string message;
};
struct CreateBranch {
  std::string name;
};
struct CheckoutBranch {
  std::string name;
};
struct DeleteBranch {
  std::string name;
};
struct SaveStash {
  std::string message;
};
struct ApplyStash {
  std::size_t index = 0;
};
struct Fetch {
  std::string remote;
};
struct Pull {
  std::string remote;
};
struct Push {
  std::string remote;
};
// Resolving one conflicted path, and leaving the merge (or cherry-pick, or
// revert) in progress.
struct TakeOurs {
  std::string path;
};
struct TakeTheirs {
  std::string path;
};
struct MarkResolved {
  std::string path;
};
struct AbortMerge {};
// Deletes a local branch even when its tip is not merged (git branch -D).
struct ForceDeleteBranch {
  std::string name;
};
// Stages the changes of tracked files only (git add -u).
struct StageTracked {};
// Stages the untracked files only.
struct StageUntracked {};
// Replaces HEAD's commit with one of the index and `message` (git commit
// --amend); an empty message keeps HEAD's.
struct AmendCommit {
  std::string message;
};
// Moves the branch back to HEAD's first parent, keeping the changes staged
// (git reset --soft HEAD~1).
struct UndoCommit {};
// Stashes the untracked files too (git stash push -u).
struct SaveStashUntracked {
  std::string message;
};
// Applies a stash and drops it once applied (git stash pop).
struct PopStash {
  std::size_t index = 0;
};
struct DropStash {
  std::size_t index = 0;
};
// Tags `target` (a commit id; HEAD when empty): lightweight without a
// message, annotated with one.
struct CreateTag {
  std::string name;
  std::string target;
  std::string message;
};
struct DeleteTag {
  std::string name;
};
// Shows the changes of a stash (read-only) on the branches screen.
struct OpenStash {
  std::size_t index = 0;
};
// Repositories: open one (it becomes the window's), clone one (a remote
// operation; an empty destination means a folder named after the repository
// in the folder clones last went to), create one, and drop one from the
// list of recent repositories.
struct OpenRepository {
  std::string path;
};
struct CloneRepository {
  std::string url;
  std::string destination;
};
struct InitRepository {
  std::string path;
  std::string branch;  // empty: init.defaultBranch, else "main"
};
struct RemoveRecentRepository {
  std::string path;
};
// Reloads what the window shows from the repository on disk.
struct Refresh {};
// Bringing work together: merging a branch (local or remote-tracking) into
// the current one, taking one commit (with git's -x note when `note`) or
// undoing one with a new commit, moving the current branch to a commit
// ("soft", "mixed" or "hard"), and a pull that merges or rebases where the
// branch has diverged (remote operations, like Pull).
struct MergeBranch {
  std::string name;
};
struct CherryPick {
  std::string id;
  bool note = false;
};
struct RevertCommit {
  std::string id;
};
struct ResetBranch {
  std::string id;
  std::string mode;
};
struct PullMerge {
  std::string remote;
};
struct PullRebase {
  std::string remote;
};
// Rebasing: the current branch onto branch `name` (git rebase name); the
// rebase in progress continued, its stopped commit skipped, or aborted; and
// the commits above `base` replayed as `todo` says (git's todo list format).
struct RebaseOnto {
  std::string name;
};
struct ContinueRebase {};
struct SkipRebaseCommit {};
struct AbortRebase {};
struct InteractiveRebase {
  std::string base;
  std::string todo;
};
// Remotes: add, remove, rename, change the URL (git remote add/remove/
// rename/set-url).
struct AddRemote {
  std::string name;
  std::string url;
};
struct RemoveRemote {
  std::string name;
};
struct RenameRemote {
  std::string name;
  std::string new_name;
};
struct SetRemoteUrl {
  std::string name;
  std::string url;
};
// Push options: the current branch setting its upstream (git push -u REMOTE
// BRANCH), every tag (git push --tags), the current branch over a rewritten
// upstream (git push --force-with-lease).
struct PushSetUpstream {
  std::string remote;
};
struct PushTags {
  std::string remote;
};
struct ForcePush {
  std::string remote;
};
// Fetches one remote, or every remote when `remote` is empty; with `prune`
// deletes the remote-tracking references gone on the remote (git fetch
// [--prune] (REMOTE | --all)).
struct FetchRemotes {
  std::string remote;
  bool prune = false;
};
// The whole history: a commit's file opened in the read-only diff, against
// the commit's parent number `parent` (0 the first).
struct OpenCommitFile {
  std::string id;
  std::string path;
  std::size_t parent = 0;
};
// Shows who last changed each line of `path` as it is in `revision` (a
// commit id; HEAD when empty), in place of the diff.
struct BlameFile {
  std::string path;
  std::string revision;
};
// Staging lines: the picked lines of the file's unstaged diff staged, of its
// staged diff unstaged, of its unstaged diff discarded. `lines` is the text
// form of a LineSelection ("+3..5,-7").
struct StageLines {
  std::string path;
  std::string lines;
};
struct UnstageLines {
  std::string path;
  std::string lines;
};
struct DiscardLines {
  std::string path;
  std::string lines;
};
// Finding things: the history list narrowed to the commits whose message or
// author contains `query` or whose id starts with it; the history list
// narrowed to the commits that changed `path` (renames followed) from
// `revision` (a commit id; HEAD when empty).
struct SearchHistory {
  std::string query;
};
struct FileHistory {
  std::string path;
  std::string revision;
};
}  // namespace op

// In declaration order; the variant index is the operation's index.
using GitClientOperation =
    std::variant<op::ShowChanges, op::ShowHistory, op::ShowBranches, op::OpenChange, op::OpenCommit,
                 op::StageAll, op::UnstageAll, op::StageFile, op::UnstageFile, op::DiscardFile,
                 op::Commit, op::CreateBranch, op::CheckoutBranch, op::DeleteBranch, op::SaveStash,
                 op::ApplyStash, op::Fetch, op::Pull, op::Push, op::TakeOurs, op::TakeTheirs,
                 op::MarkResolved, op::AbortMerge, op::ForceDeleteBranch, op::StageTracked,
                 op::StageUntracked, op::AmendCommit, op::UndoCommit, op::SaveStashUntracked,
                 op::PopStash, op::DropStash, op::CreateTag, op::DeleteTag, op::OpenStash,
                 op::OpenRepository, op::CloneRepository, op::InitRepository,
                 op::RemoveRecentRepository, op::Refresh,
                 // Bringing work together.
                 op::MergeBranch, op::CherryPick, op::RevertCommit, op::ResetBranch, op::PullMerge,
                 op::PullRebase,
                 // Rebasing
                 op::RebaseOnto, op::ContinueRebase, op::SkipRebaseCommit, op::AbortRebase,
                 op::InteractiveRebase,
                 // Remote management and push/fetch options.
                 op::AddRemote, op::RemoveRemote, op::RenameRemote, op::SetRemoteUrl,
                 op::PushSetUpstream, op::PushTags, op::ForcePush, op::FetchRemotes,
                 // The whole history.
                 op::OpenCommitFile,
                 // Finding things.
                 op::BlameFile,
                 // Staging lines.
                 op::StageLines, op::UnstageLines, op::DiscardLines,
                 // Finding things: search and file history.
                 op::SearchHistory, op::FileHistory>;

namespace act {
struct SetDiffLayout {
  std::string layout;  // "split" or "unified"
};
struct SetShowWhitespace {
  bool on = false;
};
struct SetSyntaxHighlight {
  bool on = false;
};
struct SetWrapLines {
  bool on = false;
};
// The colour theme: "system", "light", "dark" or "high-contrast".
struct SetTheme {
  std::string theme;
};
}  // namespace act

using GitClientAction = std::variant<act::SetDiffLayout, act::SetShowWhitespace,
                                     act::SetSyntaxHighlight, act::SetWrapLines,
                                     // The colour theme.
                                     act::SetTheme>;

// The variant's name ("StageFile", "SetDiffLayout").
std::string_view variant_name(const GitClientOperation& operation);
std::string_view variant_name(const GitClientAction& action);

// Compact JSON, fields in declaration order. Texts must be valid UTF-8;
// try_to_json reports a text that is not instead.
std::string to_json(const GitClientOperation& operation);
std::string to_json(const GitClientAction& action);
Result<std::string> try_to_json(const GitClientOperation& operation);

// Reads the JSON forms written above; members of a field object may come in
// any order and unknown members are skipped. An unknown variant, a missing
// field or a value of the wrong JSON type is an error with a clear message.
Result<GitClientOperation> parse_operation(std::string_view json);
Result<GitClientAction> parse_action(std::string_view json);

// View operations (ShowChanges to OpenCommit, OpenStash, BlameFile,
// OpenCommitFile, SearchHistory, FileHistory) are of the view class, every other operation of the
// change class.
shell::ActionClass operation_class(const GitClientOperation& operation);

// The marks and destructive flag every operation action carries.
struct OperationMarks {
  bool first = false;
  bool second = false;
  bool destructive = false;
};
OperationMarks operation_marks(const GitClientOperation& operation);

// Whether the operation needs the remote-operation lifecycle.
bool is_remote_operation(const GitClientOperation& operation);

}  // namespace gitclient
