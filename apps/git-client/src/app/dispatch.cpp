// Dispatched operations: checks against the snapshot, then the same handlers
// the window's clicks use.
#include <algorithm>

#include "app/error_texts.h"
#include "app/git_client_app.h"
#include "app/status_texts.h"
#include "draw/conflicts_view.h"
#include "engine/conflict_ops.h"
#include "engine/reset_ops.h"
#include "engine/stash_ops.h"
#include "engine/tag_ops.h"
#include "shell/action_registry.h"
#include "support/utf8.h"

namespace gitclient {
namespace {

// Failure codes: kCheckFailed means a check against the snapshot refused the operation before
// anything ran. kOperationFailed means the step ran and failed. kRemoteFailed means the repository
// was busy or a background operation refused to start.
constexpr std::string_view kCheckFailed = "git.invalid_operation";
constexpr std::string_view kOperationFailed = "git.operation_failed";
constexpr std::string_view kRemoteFailed = "git.remote_failed";

// Every refusal in this file goes through here, so the code string and the message text travel
// together in one DispatchOutcome.
shell::DispatchOutcome fail(std::string_view code, std::string message) {
  return shell::DispatchOutcome::failed(std::string(code), std::move(message));
}

// Whitespace-only text counts as empty, so a name or message of "  " is refused just like "".
bool is_blank(std::string_view text) {
  return trim_whitespace(text).empty();
}

// Linear search for an exact path match, returning the first index. A std::nullopt result is
// reported by the callers as the file no longer being in that list.
std::optional<std::size_t> find_path(const std::vector<ChangeEntry>& list,
                                     const std::string& path) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i].path == path) return i;
  }
  return std::nullopt;
}

// Only these three lowercase words are accepted. Anything else, "Staged" included, gives
// std::nullopt and is refused as an unknown change area.
std::optional<ChangeArea> area_from_text(std::string_view text) {
  if (text == "staged") return ChangeArea::Staged;
  if (text == "unstaged") return ChangeArea::Unstaged;
  if (text == "untracked") return ChangeArea::Untracked;
  return std::nullopt;
}

// Compares against every branch in the snapshot, local and remote alike, because is_remote is not
// looked at.
bool has_branch(const RepoSnapshot& snapshot, const std::string& name) {
  return std::any_of(snapshot.branches.begin(), snapshot.branches.end(),
                     [&](const BranchInfo& b) { return b.name == name; });
}

// Reached in this file only after is_remote_operation. Any remote kind other than Pull, Push,
// PullMerge or PullRebase is treated as a plain Fetch.
RemoteKind remote_kind(const GitClientOperation& operation) {
  if (std::holds_alternative<op::Pull>(operation)) return RemoteKind::Pull;
  if (std::holds_alternative<op::Push>(operation)) return RemoteKind::Push;
  if (std::holds_alternative<op::PullMerge>(operation)) return RemoteKind::PullMerge;
  if (std::holds_alternative<op::PullRebase>(operation)) return RemoteKind::PullRebase;
  return RemoteKind::Fetch;
}

// The final std::get throws std::bad_variant_access unless the operation is a Push. So the
// operation must be one of the five alternatives named here.
const std::string& remote_name(const GitClientOperation& operation) {
  if (const auto* f = std::get_if<op::Fetch>(&operation)) return f->remote;
  if (const auto* p = std::get_if<op::Pull>(&operation)) return p->remote;
  if (const auto* m = std::get_if<op::PullMerge>(&operation)) return m->remote;
  if (const auto* r = std::get_if<op::PullRebase>(&operation)) return r->remote;
  return std::get<op::Push>(operation).remote;
}

}  // namespace

// Looks up the conflict by path and runs the member-function pointer with its index. std::nullopt
// means the action ran; a value is the refusal to return. An unknown path is reported as no longer
// conflicted even without a repository, because the root is only checked once the path is found.
std::optional<shell::DispatchOutcome> GitClientApp::run_conflict_operation(
    const std::string& path, void (GitClientApp::*action)(std::size_t)) {
  const auto& conflicts = state_.snapshot.conflicts;
  for (std::size_t i = 0; i < conflicts.size(); ++i) {
    if (conflicts[i].path != path) continue;
    if (!state_.root)
      return fail(kCheckFailed, message(MSG_TEXT_RESOLVING_REQUIRES_A_REAL_REPOSITORY));
    (this->*action)(i);
    return std::nullopt;
  }
  return fail(kCheckFailed, message(MSG_TEXT_FILE_IS_NO_LONGER_CONFLICTED));
}

// The checks run in a fixed order: type name, busy (Change class only), payload parse, class
// match, then the refusal of remote operations. The busy check comes before parsing, so while busy
// even a malformed payload is answered with the busy message.
shell::DispatchOutcome GitClientApp::dispatch_operation(
    std::optional<shell::ActionClass> action_class, std::string_view type_name,
    std::string_view payload_json) {
  if (type_name != OPERATION_TYPE) return shell::DispatchOutcome::not_handled();
  // remote_busy() has a side effect: when a remote operation is running it writes MSG_REMOTE_BUSY
  // into status_error, and value_or returns that. When only a commit is busy, whatever
  // status_error already holds is returned.
  if (action_class == shell::ActionClass::Change && remote_busy()) {
    // The busy message of what holds the repository: a remote operation or
    // a commit from the window.
    return fail(kRemoteFailed, state_.status_error.value_or(message(MSG_REMOTE_BUSY)));
  }
  auto parsed = parse_operation(payload_json);
  if (!parsed) return fail(shell::kInvalidPayloadCode, parsed.error().text());
  const GitClientOperation& operation = *parsed;
  // The caller's class must equal the class the operation itself declares, and a missing class is
  // refused. This keeps a Change operation from running under a read-only class.
  if (!action_class || *action_class != operation_class(operation)) {
    return fail(shell::kInvalidArgumentsCode, "operation kind does not match Git operation");
  }
  // Remote operations run in the background and report under an invocation id, which only
  // dispatch_with_lifecycle has.
  if (is_remote_operation(operation)) {
    return fail(shell::kInvalidArgumentsCode,
                "remote operations require lifecycle-aware action dispatch");
  }
  return run_operation(operation);
}

// Handles the operations that start background work tied to `invocation`: clone, the push and
// fetch options, and the plain fetch, pull and push kinds. Each start_* returns std::nullopt once
// the work has started, so ok() means started, not finished. Anything else is handed to
// dispatch_operation, which parses the payload a second time.
shell::DispatchOutcome GitClientApp::dispatch_with_lifecycle(
    std::optional<shell::ActionClass> action_class, std::string_view type_name,
    std::string_view payload_json, const shell::InvocationId& invocation) {
  if (type_name != OPERATION_TYPE) return shell::DispatchOutcome::not_handled();
  auto parsed = parse_operation(payload_json);
  if (!parsed) return fail(shell::kInvalidPayloadCode, parsed.error().text());
  // A clone is taken only under the Change class. Otherwise it falls through to
  // dispatch_operation's class check.
  if (const auto* clone = std::get_if<op::CloneRepository>(&*parsed);
      clone != nullptr && action_class == shell::ActionClass::Change) {
    auto refusal = start_clone(clone->url, clone->destination, invocation);
    if (refusal) return fail(kRemoteFailed, *refusal);
    return shell::DispatchOutcome::ok();
  }
  // Push and fetch options.
  if (action_class == shell::ActionClass::Change) {
    std::optional<std::string> refusal;
    // `started` tells "one of the four options matched and started" apart from "none matched",
    // because both leave `refusal` empty.
    bool started = true;
    if (const auto* up = std::get_if<op::PushSetUpstream>(&*parsed)) {
      refusal = start_remote(RemoteKind::PushSetUpstream, up->remote, invocation);
    } else if (const auto* tags = std::get_if<op::PushTags>(&*parsed)) {
      refusal = start_remote(RemoteKind::PushTags, tags->remote, invocation);
    } else if (const auto* force = std::get_if<op::ForcePush>(&*parsed)) {
      // A script asked for it: no second click.
      refusal = start_remote(RemoteKind::ForcePush, force->remote, invocation);
    } else if (const auto* fetch = std::get_if<op::FetchRemotes>(&*parsed)) {
      // An empty remote name means every remote, so FetchAll is started with no name. The prune
      // flag is passed on either way.
      refusal = fetch->remote.empty()
                    ? start_remote(RemoteKind::FetchAll, std::nullopt, invocation, fetch->prune)
                    : start_remote(RemoteKind::Fetch, fetch->remote, invocation, fetch->prune);
    } else {
      started = false;
    }
    if (refusal) return fail(kRemoteFailed, *refusal);
    if (started) return shell::DispatchOutcome::ok();
  }
  // Only remote kinds not handled above reach this point, and remote_name and remote_kind then map
  // them. Without the Change class they fall through, and dispatch_operation refuses them.
  if (is_remote_operation(*parsed) && action_class == shell::ActionClass::Change) {
    const std::string& name = remote_name(*parsed);
    auto refusal = start_remote(remote_kind(*parsed), name, invocation);
    if (refusal) return fail(kRemoteFailed, *refusal);
    return shell::DispatchOutcome::ok();
  }
  return dispatch_operation(action_class, type_name, payload_json);
}

// One if-else chain over the operation variant. Each branch checks the snapshot and the root, then
// calls the same handler a click would. Those handlers report failure only through
// state_.status_error, which the check after the chain turns into a failed outcome for
// Change-class operations. An operation no branch matches succeeds without doing anything.
shell::DispatchOutcome GitClientApp::run_operation(const GitClientOperation& operation) {
  finish_loading();  // Opening large repositories: operations act on all of it
  AppState& s = state_;
  if (std::holds_alternative<op::ShowChanges>(operation)) {
    set_screen(Screen::Changes);
  } else if (std::holds_alternative<op::ShowHistory>(operation)) {
    set_screen(Screen::History);
  } else if (std::holds_alternative<op::ShowBranches>(operation)) {
    set_screen(Screen::Branches);
  } else if (const auto* open = std::get_if<op::OpenChange>(&operation)) {
    // The area word picks the list, and the path is looked up only in that list. A file that moved
    // from unstaged to staged is therefore refused rather than opened in its new area.
    const auto area = area_from_text(open->area);
    if (!area) return fail(kCheckFailed, message(MSG_TEXT_UNKNOWN_CHANGE_AREA));
    const auto index = find_path(s.list(*area), open->path);
    if (!index) return fail(kCheckFailed, message(MSG_TEXT_CHANGED_FILE_NO_LONGER_EXISTS));
    set_screen(Screen::Changes);
    select_change(*area, *index);
  } else if (const auto* commit_op = std::get_if<op::OpenCommit>(&operation)) {
    // The loaded commits are searched first, and a hit's position is its row. Only when the id is
    // not there does history_row_of search the paged history.
    const auto& commits = s.snapshot.commits;
    auto it = std::find_if(commits.begin(), commits.end(),
                           [&](const CommitInfo& c) { return c.id == commit_op->id; });
    // Rows of later pages are opened as well.
    const std::optional<std::size_t> row = it != commits.end()
                                               ? std::optional<std::size_t>(it - commits.begin())
                                               : history_row_of(s.history, commit_op->id);
    if (!row) return fail(kCheckFailed, message(MSG_TEXT_COMMIT_IS_OUTSIDE_THE_CURRENT_HISTORY));
    set_screen(Screen::History);
    select_commit(*row);
  } else if (std::holds_alternative<op::StageAll>(operation)) {
    // Conflicts block staging everything. The refusal names how many files are conflicted, through
    // resolve_first_message's plural key.
    if (!s.snapshot.conflicts.empty()) {
      return fail(kCheckFailed, resolve_first_message(catalogue_, s.snapshot.conflicts.size(),
                                                      "staging all changes"));
    }
    stage_everything();
  } else if (std::holds_alternative<op::UnstageAll>(operation)) {
    unstage_everything();
  } else if (const auto* stage = std::get_if<op::StageFile>(&operation)) {
    // Unstaged is tried before untracked, and toggling a row there stages it. A path that is only
    // staged has nothing to stage and is refused.
    if (auto i = find_path(s.snapshot.unstaged, stage->path)) {
      toggle_change(ChangeArea::Unstaged, *i);
    } else if (auto j = find_path(s.snapshot.untracked, stage->path)) {
      toggle_change(ChangeArea::Untracked, *j);
    } else {
      return fail(kCheckFailed, message(MSG_TEXT_FILE_IS_NO_LONGER_UNSTAGED));
    }
  } else if (const auto* unstage = std::get_if<op::UnstageFile>(&operation)) {
    auto i = find_path(s.snapshot.staged, unstage->path);
    if (!i) return fail(kCheckFailed, message(MSG_TEXT_FILE_IS_NO_LONGER_STAGED));
    toggle_change(ChangeArea::Staged, *i);
  } else if (const auto* discard = std::get_if<op::DiscardFile>(&operation)) {
    // Only worktree changes can be discarded, so the staged list is not searched. The repository
    // check comes after the lookup, so a missing path is reported first.
    std::optional<std::pair<ChangeArea, std::size_t>> found;
    if (auto i = find_path(s.snapshot.unstaged, discard->path)) {
      found = {ChangeArea::Unstaged, *i};
    } else if (auto j = find_path(s.snapshot.untracked, discard->path)) {
      found = {ChangeArea::Untracked, *j};
    }
    if (!found) return fail(kCheckFailed, message(MSG_TEXT_FILE_HAS_NO_WORKTREE_CHANGES));
    if (!s.root)
      return fail(kCheckFailed, message(MSG_TEXT_DISCARD_IS_UNAVAILABLE_IN_THE_DEMONSTRATION));
    discard_change(found->first, found->second);
  } else if (const auto* c = std::get_if<op::Commit>(&operation)) {
    if (!s.snapshot.conflicts.empty())
      return fail(kCheckFailed,
                  resolve_first_message(catalogue_, s.snapshot.conflicts.size(), "committing"));
    // While a merge is in progress, the merge itself is what gets committed, so no staged change
    // is needed.
    if (s.snapshot.staged.empty() && s.snapshot.in_progress.kind != OperationKind::Merge)
      return fail(kCheckFailed, message(MSG_TEXT_THERE_ARE_NO_STAGED_CHANGES_TO));
    if (is_blank(c->message))
      return fail(kCheckFailed, message(MSG_TEXT_COMMIT_MESSAGE_CANNOT_BE_EMPTY));
    // The input is set to show the message, and commit_message runs in the foreground. Its result
    // is in status_error before the check at the end of run_operation.
    s.commit_input.set_text(c->message);
    commit_message(c->message);
  } else if (const auto* amend_op = std::get_if<op::AmendCommit>(&operation)) {
    // The root is checked before conflicts here, unlike Commit, so in the sample the repository
    // refusal comes first.
    if (!s.root) return fail(kCheckFailed, message(MSG_TEXT_AMENDING_REQUIRES_A_REAL_REPOSITORY));
    if (!s.snapshot.conflicts.empty())
      return fail(kCheckFailed,
                  resolve_first_message(catalogue_, s.snapshot.conflicts.size(), "amending"));
    // A script asked for it: no second click, whatever the upstream holds.
    amend_with(amend_op->message, true);
  } else if (std::holds_alternative<op::UndoCommit>(operation)) {
    if (!s.root) return fail(kCheckFailed, message(MSG_TEXT_UNDOING_A_COMMIT_REQUIRES_A_REAL));
    undo_commit();
  } else if (const auto* b = std::get_if<op::CreateBranch>(&operation)) {
    // The name goes through branch_input, because create_branch_from_input reads, trims and clears
    // that input just as it does for a click.
    if (is_blank(b->name)) return fail(kCheckFailed, message(MSG_TEXT_BRANCH_NAME_CANNOT_BE_EMPTY));
    if (!s.root)
      return fail(kCheckFailed, message(MSG_TEXT_BRANCH_CREATION_REQUIRES_A_REAL_REPOSITORY));
    s.branch_input.set_text(b->name);
    create_branch_from_input();
  } else if (const auto* co = std::get_if<op::CheckoutBranch>(&operation)) {
    if (!s.snapshot.conflicts.empty())
      return fail(kCheckFailed,
                  resolve_first_message(catalogue_, s.snapshot.conflicts.size(), "checking out"));
    checkout(co->name);
  } else if (const auto* del = std::get_if<op::DeleteBranch>(&operation)) {
    // Unlike press_delete_branch, there is no two-press confirmation here. A refusal from the
    // engine comes back through status_error.
    delete_branch_named(del->name);
  } else if (const auto* force = std::get_if<op::ForceDeleteBranch>(&operation)) {
    force_delete_branch_named(force->name);
  } else if (std::holds_alternative<op::StageTracked>(operation)) {
    stage_section(ChangeArea::Unstaged);
  } else if (std::holds_alternative<op::StageUntracked>(operation)) {
    stage_section(ChangeArea::Untracked);
  } else if (const auto* open = std::get_if<op::OpenRepository>(&operation)) {
    if (is_blank(open->path))
      return fail(kCheckFailed, message(MSG_TEXT_REPOSITORY_PATH_CANNOT_BE_EMPTY));
    open_repository_at(open->path);
  } else if (const auto* init = std::get_if<op::InitRepository>(&operation)) {
    if (is_blank(init->path))
      return fail(kCheckFailed, message(MSG_TEXT_REPOSITORY_FOLDER_CANNOT_BE_EMPTY));
    // Both path and branch are trimmed. A non-empty return from create_repository is the refusal
    // text and becomes kOperationFailed.
    if (auto refused = create_repository(std::string(trim_whitespace(init->path)),
                                         std::string(trim_whitespace(init->branch)))) {
      return fail(kOperationFailed, *refused);
    }
  } else if (const auto* forget = std::get_if<op::RemoveRecentRepository>(&operation)) {
    remove_recent(forget->path);
  } else if (const auto* apply = std::get_if<op::ApplyStash>(&operation)) {
    apply_stash_at(apply->index);
  } else if (const auto* stash = std::get_if<op::SaveStash>(&operation)) {
    if (!s.root) return fail(kCheckFailed, message(MSG_TEXT_STASHING_REQUIRES_A_REAL_REPOSITORY));
    if (!s.snapshot.conflicts.empty())
      return fail(kCheckFailed,
                  resolve_first_message(catalogue_, s.snapshot.conflicts.size(), "stashing"));
    // While busy nothing runs, and the text remote_busy() may have written is reported at the end
    // of run_operation. Here save_stash is called directly with only the message, unlike
    // SaveStashUntracked, which goes through save_stash_from.
    if (!remote_busy()) {
      auto result = save_stash(*s.root, stash->message);
      if (result) {
        finish(Status{});
      } else {
        finish(std::move(result).error());
      }
    }
  } else if (const auto* untracked = std::get_if<op::SaveStashUntracked>(&operation)) {
    if (!s.root) return fail(kCheckFailed, message(MSG_TEXT_STASHING_REQUIRES_A_REAL_REPOSITORY));
    if (!s.snapshot.conflicts.empty())
      return fail(kCheckFailed,
                  resolve_first_message(catalogue_, s.snapshot.conflicts.size(), "stashing"));
    save_stash_from(untracked->message, true);
  } else if (const auto* pop = std::get_if<op::PopStash>(&operation)) {
    // The index is unsigned, so only the upper bound needs checking against the stashes in the
    // snapshot.
    if (pop->index >= s.snapshot.stashes.size())
      return fail(kCheckFailed, message(MSG_TEXT_NO_SUCH_STASH));
    pop_stash_at(pop->index);
  } else if (const auto* drop = std::get_if<op::DropStash>(&operation)) {
    if (drop->index >= s.snapshot.stashes.size())
      return fail(kCheckFailed, message(MSG_TEXT_NO_SUCH_STASH));
    drop_stash_at(drop->index);
  } else if (const auto* show = std::get_if<op::OpenStash>(&operation)) {
    if (show->index >= s.snapshot.stashes.size())
      return fail(kCheckFailed, message(MSG_TEXT_NO_SUCH_STASH));
    if (!s.root) return fail(kCheckFailed, message(MSG_TEXT_SHOWING_A_STASH_REQUIRES_A_REAL));
    open_stash(show->index);
    // open_stash signals failure only by leaving stash_view empty and setting status_error. No
    // stash_view and no error falls back to the no-such-stash text.
    if (!s.stash_view)
      return fail(kOperationFailed, s.status_error.value_or(message(MSG_TEXT_NO_SUCH_STASH)));
  } else if (const auto* tag = std::get_if<op::CreateTag>(&operation)) {
    if (is_blank(tag->name)) return fail(kCheckFailed, message(MSG_TEXT_TAG_NAME_IS_EMPTY));
    if (!s.root) return fail(kCheckFailed, message(MSG_TEXT_TAGGING_REQUIRES_A_REAL_REPOSITORY));
    create_tag_on(tag->name, tag->target, tag->message);
  } else if (const auto* untag = std::get_if<op::DeleteTag>(&operation)) {
    if (!s.root) return fail(kCheckFailed, message(MSG_TEXT_DELETING_A_TAG_REQUIRES_A_REAL));
    delete_tag_named(untag->name);
  } else if (const auto* ours = std::get_if<op::TakeOurs>(&operation)) {
    // Each conflict action passes its member function, and a refusal is returned as it is. On
    // success the end-of-chain status_error check still applies.
    auto refusal = run_conflict_operation(ours->path, &GitClientApp::take_ours_at);
    if (refusal) return *refusal;
  } else if (const auto* theirs = std::get_if<op::TakeTheirs>(&operation)) {
    auto refusal = run_conflict_operation(theirs->path, &GitClientApp::take_theirs_at);
    if (refusal) return *refusal;
  } else if (const auto* resolved = std::get_if<op::MarkResolved>(&operation)) {
    auto refusal = run_conflict_operation(resolved->path, &GitClientApp::mark_conflict_resolved);
    if (refusal) return *refusal;
  } else if (std::holds_alternative<op::Refresh>(operation)) {
    refresh();
  } else if (std::holds_alternative<op::AbortMerge>(operation)) {
    // An empty abort label means nothing is in progress that this operation can abort.
    if (abort_label(s.snapshot.in_progress.kind).empty())
      return fail(kCheckFailed, message(MSG_TEXT_THERE_IS_NO_MERGE_CHERRY_PICK));
    if (!s.root) return fail(kCheckFailed, message(MSG_TEXT_ABORTING_REQUIRES_A_REAL_REPOSITORY));
    abort_operation();
    // Bringing work together.
  } else if (const auto* merge = std::get_if<op::MergeBranch>(&operation)) {
    if (!s.root) return fail(kCheckFailed, message(MSG_TEXT_MERGING_REQUIRES_A_REAL_REPOSITORY));
    if (!has_branch(s.snapshot, merge->name))
      return fail(kCheckFailed, message(MSG_TEXT_NO_SUCH_BRANCH));
    merge_branch_named(merge->name);
  } else if (const auto* pick = std::get_if<op::CherryPick>(&operation)) {
    if (!s.root)
      return fail(kCheckFailed, message(MSG_TEXT_CHERRY_PICKING_REQUIRES_A_REAL_REPOSITORY));
    if (is_blank(pick->id)) return fail(kCheckFailed, message(MSG_TEXT_COMMIT_ID_CANNOT_BE_EMPTY));
    cherry_pick_commit(pick->id, pick->note);
  } else if (const auto* revert = std::get_if<op::RevertCommit>(&operation)) {
    if (!s.root) return fail(kCheckFailed, message(MSG_TEXT_REVERTING_REQUIRES_A_REAL_REPOSITORY));
    if (is_blank(revert->id))
      return fail(kCheckFailed, message(MSG_TEXT_COMMIT_ID_CANNOT_BE_EMPTY));
    revert_commit_id(revert->id);
  } else if (const auto* reset = std::get_if<op::ResetBranch>(&operation)) {
    if (!s.root) return fail(kCheckFailed, message(MSG_TEXT_RESETTING_REQUIRES_A_REAL_REPOSITORY));
    if (is_blank(reset->id)) return fail(kCheckFailed, message(MSG_TEXT_COMMIT_ID_CANNOT_BE_EMPTY));
    // reset_mode_from maps the payload's mode word to a mode. An unrecognised word gives
    // std::nullopt and a refusal.
    const auto mode = reset_mode_from(reset->mode);
    if (!mode) return fail(kCheckFailed, message(MSG_TEXT_RESET_MODE_MUST_BE_SOFT_MIXED));
    // A script asked for it: no second click.
    reset_branch_to(reset->id, *mode, true);
    // Rebasing
  } else if (const auto* onto = std::get_if<op::RebaseOnto>(&operation)) {
    if (is_blank(onto->name))
      return fail(kCheckFailed, message(MSG_TEXT_BRANCH_NAME_CANNOT_BE_EMPTY));
    if (!s.root) return fail(kCheckFailed, message(MSG_TEXT_REBASING_REQUIRES_A_REAL_REPOSITORY));
    rebase_onto_branch(onto->name);
  } else if (std::holds_alternative<op::ContinueRebase>(operation) ||
             std::holds_alternative<op::SkipRebaseCommit>(operation) ||
             std::holds_alternative<op::AbortRebase>(operation)) {
    // The three rebase steps share the same checks, then branch on which step was asked for.
    if (s.snapshot.in_progress.kind != OperationKind::Rebase)
      return fail(kCheckFailed, message(MSG_TEXT_THERE_IS_NO_REBASE_IN_PROGRESS));
    if (!s.root) return fail(kCheckFailed, message(MSG_TEXT_REBASING_REQUIRES_A_REAL_REPOSITORY));
    if (std::holds_alternative<op::ContinueRebase>(operation)) {
      continue_rebase_now();
    } else if (std::holds_alternative<op::SkipRebaseCommit>(operation)) {
      skip_rebase_commit_now();
    } else {
      abort_rebase_now();
    }
  } else if (const auto* interactive = std::get_if<op::InteractiveRebase>(&operation)) {
    if (is_blank(interactive->base))
      return fail(kCheckFailed, message(MSG_TEXT_BASE_COMMIT_CANNOT_BE_EMPTY));
    if (!s.root) return fail(kCheckFailed, message(MSG_TEXT_REBASING_REQUIRES_A_REAL_REPOSITORY));
    run_interactive_rebase(interactive->base, interactive->todo);
  }
  // Remote management.
  else if (const auto* add = std::get_if<op::AddRemote>(&operation)) {
    if (is_blank(add->name)) return fail(kCheckFailed, message(MSG_TEXT_REMOTE_NAME_IS_EMPTY));
    if (is_blank(add->url)) return fail(kCheckFailed, message(MSG_TEXT_REMOTE_URL_IS_EMPTY));
    if (!s.root) return fail(kCheckFailed, message(MSG_TEXT_ADDING_A_REMOTE_REQUIRES_A_REAL));
    add_remote_named(add->name, add->url);
  } else if (const auto* rm = std::get_if<op::RemoveRemote>(&operation)) {
    if (!s.root) return fail(kCheckFailed, message(MSG_TEXT_REMOVING_A_REMOTE_REQUIRES_A_REAL));
    remove_remote_named(rm->name);
  } else if (const auto* mv = std::get_if<op::RenameRemote>(&operation)) {
    if (is_blank(mv->new_name)) return fail(kCheckFailed, message(MSG_TEXT_REMOTE_NAME_IS_EMPTY));
    if (!s.root) return fail(kCheckFailed, message(MSG_TEXT_RENAMING_A_REMOTE_REQUIRES_A_REAL));
    rename_remote_named(mv->name, mv->new_name);
  } else if (const auto* url = std::get_if<op::SetRemoteUrl>(&operation)) {
    if (is_blank(url->url)) return fail(kCheckFailed, message(MSG_TEXT_REMOTE_URL_IS_EMPTY));
    if (!s.root) return fail(kCheckFailed, message(MSG_TEXT_CHANGING_A_REMOTE_URL_REQUIRES_A));
    set_remote_url_named(url->name, url->url);
  }
  // The whole history.
  else if (const auto* file = std::get_if<op::OpenCommitFile>(&operation)) {
    // open_commit_file_now returns refusal text when it cannot open the file, and that text is
    // reported as a check failure.
    if (auto refusal = open_commit_file_now(file->id, file->path, file->parent))
      return fail(kCheckFailed, *refusal);
  }
  // Finding things.
  else if (const auto* blame = std::get_if<op::BlameFile>(&operation)) {
    if (is_blank(blame->path)) return fail(kCheckFailed, message(MSG_TEXT_PATH_CANNOT_BE_EMPTY));
    if (!s.root) return fail(kCheckFailed, message(MSG_TEXT_BLAME_REQUIRES_A_REAL_REPOSITORY));
    // blame_now returns failure text instead of setting status_error, so its failure is reported
    // here directly.
    if (auto failure = blame_now(blame->path, blame->revision)) {
      return fail(kOperationFailed, *failure);
    }
  }
  // Staging lines.
  else if (auto outcome = run_line_operation(operation)) {
    return *outcome;
  }
  // Finding things: search and file history.
  else if (const auto* search = std::get_if<op::SearchHistory>(&operation)) {
    if (!s.root) return fail(kCheckFailed, message(MSG_TEXT_SEARCHING_THE_HISTORY_REQUIRES_A_REAL));
    // Search and file history report their failure text directly, like blame.
    if (auto failure = search_history_now(search->query)) return fail(kOperationFailed, *failure);
  } else if (const auto* history = std::get_if<op::FileHistory>(&operation)) {
    if (is_blank(history->path)) return fail(kCheckFailed, message(MSG_TEXT_PATH_CANNOT_BE_EMPTY));
    if (!s.root) return fail(kCheckFailed, message(MSG_TEXT_A_FILE_HISTORY_REQUIRES_A_REAL));
    if (auto failure = file_history_now(history->path, history->revision)) {
      return fail(kOperationFailed, *failure);
    }
  }
  // Handlers only set status_error, so for Change-class operations a set error becomes the
  // failure. Operations of any other class succeed whatever status_error holds.
  if (operation_class(operation) == shell::ActionClass::Change && s.status_error) {
    return fail(kOperationFailed, *s.status_error);
  }
  return shell::DispatchOutcome::ok();
}

}  // namespace gitclient
