#include "draw/window_controls.h"

#include <string>
#include <variant>

#include "draw/changes_panel.h"
#include "draw/conflicts_view.h"
#include "draw/history_search_view.h"
#include "draw/history_view.h"
#include "draw/window.h"
#include "support/hex.h"
#include "support/utf8.h"

namespace gitclient {
namespace {

using shell::AccessNode;
using shell::Rect;
using shell::Role;

// Controls whose rectangle has no area are not published.
void add(std::vector<AccessNode>& out, std::string id, Role role, std::string name,
         const Rect& bounds, bool selected = false, bool disabled = false) {
  if (bounds.is_empty()) return;
  AccessNode n;
  n.id = std::move(id);
  n.role = role;
  n.name = std::move(name);
  n.selected = selected;
  n.disabled = disabled;
  n.bounds = bounds;
  out.push_back(std::move(n));
}

// A text input's own node, published under the control list's id and name.
void add_input(std::vector<AccessNode>& out, const shell::TextInput& input, std::string_view id,
               std::string_view name) {
  AccessNode n = input.access_node();
  if (n.bounds.is_empty()) return;
  n.id = std::string(id);
  n.name = std::string(name);
  out.push_back(std::move(n));
}

// The key that does what the control just added does, when it was added.
void describe_last(std::vector<AccessNode>& out, std::string_view id, std::string_view key) {
  if (!out.empty() && out.back().id == id) out.back().description = std::string(key);
}

bool is_blank_text(std::string_view text) {
  return trim_whitespace(text).empty();
}

std::string_view verb_of(ChangeArea area) {
  return area == ChangeArea::Staged ? "Unstage" : "Stage";
}

void add_changes(std::vector<AccessNode>& out, const AppState& state, const WindowFrame& frame) {
  // While a remote operation or a commit runs, nothing that changes the
  // repository can act.
  const bool busy = state.remote_active || state.commit_run.running;
  for (const ChangesHit& hit : frame.changes_hits) {
    const auto& list = state.list(hit.area);
    const std::string area(area_word(hit.area));
    switch (hit.kind) {
      case ChangesHitKind::SelectRow: {
        if (hit.index >= list.size()) break;
        const ChangeEntry& e = list[hit.index];
        const bool selected = state.selected_change() != nullptr &&
                              *state.selected_area == hit.area && state.selected_index == hit.index;
        const std::string path = escape_invalid_utf8(e.path);
        add(out, "git.change.open:" + area + ":" + path, Role::ListItem,
            "Open " + path + " diff, " + std::string(status_letter(e.kind)) +
                (e.submodule.empty() ? std::string() : ", submodule: " + e.submodule),
            hit.rect, selected);
        break;
      }
      case ChangesHitKind::RowButton: {
        if (hit.index >= list.size()) break;
        const std::string path = escape_invalid_utf8(list[hit.index].path);
        const std::string verb(verb_of(hit.area));
        add(out, "git.change." + verb + ":" + area + ":" + path, Role::Button, verb + " " + path,
            hit.rect, false, busy);
        break;
      }
      case ChangesHitKind::StageAllLink:
        add(out, "git.changes.stage-all:" + area, Role::Button,
            hit.area == ChangeArea::Untracked ? "Stage all untracked files" : "Stage all changes",
            hit.rect, false, busy);
        break;
      case ChangesHitKind::UnstageAllLink:
        add(out, "git.changes.unstage-all:" + area, Role::Button, "Unstage all changes", hit.rect,
            false, busy);
        break;
      case ChangesHitKind::CommitButton:
        add(out, std::string(ID_COMMIT), Role::Button,
            state.pending.is_amend_published() ? std::string(AMEND_ARMED_LABEL)
            : state.amend                      ? "Amend last commit with staged changes"
                                               : "Commit staged changes",
            hit.rect, false,
            busy || (!state.amend && trim_whitespace(state.commit_input.text()).empty()));
        break;
      case ChangesHitKind::AmendToggle:
        add(out, std::string(ID_AMEND), Role::Button, std::string(AMEND_TOGGLE_LABEL), hit.rect,
            state.amend, busy);
        break;
      case ChangesHitKind::SkipHooksToggle:
        add(out, std::string(ID_SKIP_HOOKS), Role::Button, std::string(SKIP_HOOKS_LABEL), hit.rect,
            state.skip_hooks, busy);
        break;
      case ChangesHitKind::SignToggle:
        add(out, std::string(ID_SIGN), Role::Button, std::string(SIGN_TOGGLE_LABEL), hit.rect,
            state.sign, busy);
        break;
      case ChangesHitKind::SaveIdentity:
        add(out, std::string(ID_SAVE_IDENTITY), Role::Button,
            "Save identity to the repository's configuration", hit.rect, false,
            busy || trim_whitespace(state.identity_name_input.text()).empty() ||
                trim_whitespace(state.identity_email_input.text()).empty());
        break;
      case ChangesHitKind::UndoCommitLink:
        add(out, std::string(ID_UNDO_COMMIT), Role::Button, std::string(UNDO_COMMIT_LABEL),
            hit.rect, false, busy);
        break;
      case ChangesHitKind::CancelCommit:
        if (hit.rect.is_empty()) break;
        add(out, std::string(ID_CANCEL_COMMIT), Role::Button, state.commit_run.cancel_name,
            hit.rect);
        out.back().description = "Escape";  // the key that does the same
        break;
      case ChangesHitKind::MessageInput:
        break;  // the input publishes its own node below
      case ChangesHitKind::ConflictRow: {
        const auto& conflicts = state.snapshot.conflicts;
        if (hit.index >= conflicts.size()) break;
        const ConflictEntry& e = conflicts[hit.index];
        add(out, std::string(CONFLICT_OPEN_PREFIX) + e.path, Role::ListItem,
            "Open " + e.path + " conflict, " + std::string(conflict_kind_text(e.kind)), hit.rect,
            state.selected_conflict_entry() == &e);
        break;
      }
    }
  }
  add_input(out, state.identity_name_input, ID_IDENTITY_NAME, "Your name (user.name)");
  add_input(out, state.identity_email_input, ID_IDENTITY_EMAIL, "Your email (user.email)");
  add_input(out, state.commit_input, ID_COMMIT_MESSAGE, "Commit message");
}

void add_diff(std::vector<AccessNode>& out, const AppState& state, const WindowFrame& frame) {
  if (state.blame_view) {
    const BlameViewState& b = *state.blame_view;
    add(out, std::string(ID_BLAME), Role::StatusText, b.blame ? b.texts.title : b.texts.loading,
        frame.diff_body);
    add(out, std::string(ID_BLAME_CLOSE), Role::Button, b.texts.close, frame.blame_close_button);
    for (const BlameGroupHit& g : frame.blame_groups) {
      add(out, std::string(BLAME_GROUP_PREFIX) + std::to_string(g.group), Role::Button, g.name,
          g.rect, b.hovered_group == g.group);
    }
    return;
  }
  if (const ConflictEntry* conflict = state.selected_conflict_entry()) {
    const std::string& path = conflict->path;
    add(out, std::string(CONFLICT_TAKE_OURS_PREFIX) + path, Role::Button,
        std::string(TAKE_OURS_LABEL) + " for " + path, frame.take_ours_button);
    add(out, std::string(CONFLICT_TAKE_THEIRS_PREFIX) + path, Role::Button,
        std::string(TAKE_THEIRS_LABEL) + " for " + path, frame.take_theirs_button);
    add(out, std::string(CONFLICT_MARK_RESOLVED_PREFIX) + path, Role::Button,
        std::string(MARK_RESOLVED_LABEL) + " " + path, frame.mark_resolved_button);
    return;
  }
  const bool staged =
      state.selected_change() != nullptr && *state.selected_area == ChangeArea::Staged;
  if (const ChangeEntry* entry = state.selected_change();
      entry != nullptr && !entry->submodule.empty()) {
    // A submodule shows a description instead of a diff; it is read out too.
    add(out, std::string(ID_DIFF_SUBMODULE), Role::StatusText,
        std::string(DIFF_SUBMODULE_PREFIX) + entry->submodule, frame.diff_body);
  }
  for (const HunkButton& b : frame.hunk_buttons) {
    const std::string id =
        "git.hunk:" + std::to_string(b.hunk) + ":" + (b.is_discard ? "Discard" : "Toggle");
    const char* name = b.is_discard ? "Discard hunk" : staged ? "Unstage hunk" : "Stage hunk";
    add(out, id, Role::Button, name, b.rect, false, state.remote_active);
  }
  // Staging lines: the picked lines' buttons, and what is picked.
  for (const LineButton& b : frame.line_buttons) {
    const std::string_view id = b.kind == LineButtonKind::Stage     ? ID_STAGE_LINES
                                : b.kind == LineButtonKind::Unstage ? ID_UNSTAGE_LINES
                                                                    : ID_DISCARD_LINES;
    const std::string_view name = b.kind == LineButtonKind::Stage     ? STAGE_LINES_LABEL
                                  : b.kind == LineButtonKind::Unstage ? UNSTAGE_LINES_LABEL
                                                                      : DISCARD_LINES_LABEL;
    add(out, std::string(id), Role::Button, std::string(name), b.rect, false, state.remote_active);
  }
  if (const ChangeEntry* entry = state.selected_change(); entry != nullptr && state.line_pick) {
    const FileDiff* diff = state.selected_diff();
    if (const auto picked = resolve_pick(diff, entry->path, staged, state.line_pick)) {
      add(out, std::string(ID_PICKED_LINES), Role::StatusText,
          "Picked lines " + picked_lines_text(*diff, *picked), frame.diff_body);
    }
  }
  add(out, std::string(ID_DISCARD_FILE), Role::Button, "Discard file changes",
      frame.discard_file_button, false, state.remote_active);
}

void add_history(std::vector<AccessNode>& out, const AppState& state, const WindowFrame& frame) {
  const HistoryList& history = state.history;
  for (std::size_t k = 0; k < frame.history_rows.size(); ++k) {
    const std::size_t row = frame.history_first_row + k;
    if (row >= history.size()) break;
    CommitInfo expanded;
    const CommitInfo& c = row < state.snapshot.commits.size()
                              ? state.snapshot.commits[row]
                              : (expanded = history_commit(history, row));
    add(out, std::string(COMMIT_ID_PREFIX) + c.id, Role::ListItem,
        c.summary + " by " + c.author_name + ", " + c.relative_date, frame.history_rows[k],
        row == state.selected_commit);
  }
  // The selected commit's files and, for a merge, the other parent.
  const CommitInfo* commit = state.selected_commit_info();
  if (commit == nullptr) return;
  const auto& contents = state.commit_contents;
  const std::vector<ChangeEntry>* files = !state.root ? &commit->files
                                          : contents.commit_id == commit->id && contents.files
                                              ? &*contents.files
                                              : nullptr;
  for (std::size_t i = 0;
       files != nullptr && i < files->size() && i < frame.commit_file_rows.size(); ++i) {
    const ChangeEntry& f = (*files)[i];
    add(out, std::string(COMMIT_FILE_ID_PREFIX) + commit->id + ":" + hex_encode(f.path),
        Role::ListItem,
        std::string(status_letter(f.kind)) + " " + escape_invalid_utf8(f.path) + ", +" +
            std::to_string(f.added) + " -" + std::to_string(f.removed),
        frame.commit_file_rows[i], state.root && contents.selected_file == i);
  }
  if (frame.parent_toggle) {
    add(out, std::string(ID_HISTORY_PARENT2), Role::Button,
        std::string(contents.parent == 0 ? AGAINST_PARENT_2_LABEL : AGAINST_PARENT_1_LABEL),
        *frame.parent_toggle, contents.parent == 1);
  }
}

// Rebasing: the history screen's "Interactive rebase" and its list.
void add_rebase_plan(std::vector<AccessNode>& out, const AppState& state,
                     const WindowFrame& frame) {
  const bool busy = state.remote_active;
  if (const CommitInfo* c = state.selected_commit_info()) {
    add(out, std::string(ID_INTERACTIVE_REBASE), Role::Button,
        std::string(INTERACTIVE_REBASE_LABEL) + " onto " + short_id(c->id),
        frame.interactive_rebase_button, false, busy);
  }
  if (!frame.rebase_plan || !state.rebase_plan) return;
  const RebasePlanFrame& f = *frame.rebase_plan;
  const RebasePlan& plan = *state.rebase_plan;
  add(out, std::string(ID_REBASE_PLAN_TITLE), Role::StatusText, f.title_text, f.title);
  add(out, std::string(ID_RUN_REBASE_PLAN), Role::Button, std::string(RUN_REBASE_LABEL),
      f.run_button, false, busy);
  add(out, std::string(ID_CANCEL_REBASE_PLAN), Role::Button, std::string(CANCEL_REBASE_PLAN_LABEL),
      f.cancel_button);
  for (const RebasePlanRowFrame& r : f.rows) {
    if (r.index >= plan.rows.size()) continue;
    const RebasePlanRow& row = plan.rows[r.index];
    const std::string n = std::to_string(r.index);
    const std::string action(plan_action_name(row.action));
    const std::string commit = short_id(row.id);
    add(out, std::string(REBASE_PLAN_ROW_PREFIX) + n, Role::ListItem,
        action + " " + commit + " " + row.summary, r.row, r.index == plan.selected);
    add(out, std::string(REBASE_PLAN_ACTION_PREFIX) + n, Role::Button,
        "Action for " + commit + ": " + action, r.action);
    add(out, std::string(REBASE_PLAN_UP_PREFIX) + n, Role::Button, "Move " + commit + " up", r.up);
    add(out, std::string(REBASE_PLAN_DOWN_PREFIX) + n, Role::Button, "Move " + commit + " down",
        r.down);
  }
}

struct BranchesNode {
  std::vector<AccessNode>& out;
  const Rect& rect;
  const AppState& state;

  void operator()(const BranchesHit::RemoteButton& b) const {
    const bool busy = state.remote_active;
    switch (b.kind) {
      case RemoteButtonKind::Fetch:
        add(out, "git.remote.fetch", Role::Button, "Fetch from remote", rect, false, busy);
        break;
      case RemoteButtonKind::Pull:
        add(out, "git.remote.pull", Role::Button, "Pull from remote", rect, false, busy);
        break;
      case RemoteButtonKind::Push:
        add(out, "git.remote.push", Role::Button, "Push to remote", rect, false, busy);
        break;
    }
  }
  void operator()(const BranchesHit::RebaseOntoLink& b) const {  // Rebasing
    add(out, std::string(REBASE_ONTO_PREFIX) + b.name, Role::Button,
        std::string(REBASE_ONTO_LABEL) + " " + b.name, rect, false, state.remote_active);
  }
  void operator()(const BranchesHit::CheckoutRow& b) const {
    add(out, "git.branch.checkout:" + b.name, Role::Button, "Check out " + b.name, rect, false,
        state.remote_active);
  }
  void operator()(const BranchesHit::DeleteGlyph& b) const {
    const bool armed = state.pending.is_delete_branch(b.name);
    add(out, "git.branch.delete:" + b.name, Role::Button,
        armed ? std::string(DELETE_UNMERGED_ARMED_LABEL) + " " + b.name : "Delete " + b.name, rect,
        false, state.remote_active);
  }
  void operator()(const BranchesHit::ApplyLink& b) const {
    const std::string n = std::to_string(b.index);
    add(out, "git.stash.apply:" + n, Role::Button, "Apply stash " + n, rect, false,
        state.remote_active);
  }
  void operator()(const BranchesHit::PopLink& b) const {
    const std::string n = std::to_string(b.index);
    add(out, "git.stash.pop:" + n, Role::Button, "Pop stash " + n, rect, false,
        state.remote_active);
  }
  void operator()(const BranchesHit::DropLink& b) const {
    const std::string n = std::to_string(b.index);
    add(out, "git.stash.drop:" + n, Role::Button,
        state.pending.is_drop_stash(b.index) ? "Drop stash " + n + "? Click again to drop"
                                             : "Drop stash " + n,
        rect, false, state.remote_active);
  }
  void operator()(const BranchesHit::StashMessageField&) const {
    add_input(out, state.stash_input, ID_STASH_MESSAGE, "Stash message");
  }
  void operator()(const BranchesHit::UntrackedToggle&) const {
    add(out, std::string(ID_STASH_UNTRACKED), Role::Button, std::string(INCLUDE_UNTRACKED_LABEL),
        rect, state.stash_include_untracked, false);
  }
  void operator()(const BranchesHit::SaveStashButton&) const {
    add(out, std::string(ID_SAVE_STASH), Role::Button, std::string(SAVE_STASH_LABEL), rect, false,
        state.remote_active);
  }
  void operator()(const BranchesHit::TagNameField&) const {
    add_input(out, state.tag_name_input, ID_TAG_NAME, "Tag name");
  }
  void operator()(const BranchesHit::TagMessageField&) const {
    add_input(out, state.tag_message_input, ID_TAG_MESSAGE, "Tag message");
  }
  void operator()(const BranchesHit::TagTargetToggle&) const {
    const CommitInfo* c = state.selected_commit_info();
    add(out, std::string(ID_TAG_TARGET), Role::Button,
        state.tag_on_selected && c ? "Tag the commit selected in the history, " + short_id(c->id)
                                   : std::string("Tag HEAD"),
        rect, state.tag_on_selected, c == nullptr);
  }
  void operator()(const BranchesHit::CreateTagButton&) const {
    add(out, std::string(ID_CREATE_TAG), Role::Button, std::string(CREATE_TAG_LABEL), rect, false,
        trim_whitespace(state.tag_name_input.text()).empty() || state.remote_active);
  }
  void operator()(const BranchesHit::ViewStashLink& b) const {
    const std::string n = std::to_string(b.index);
    add(out, "git.stash.view:" + n, Role::Button, "Show changes of stash " + n, rect);
  }
  void operator()(const BranchesHit::StashFileRow& b) const {
    const auto& view = state.stash_view;
    if (!view || b.index >= view->files.size()) return;
    const std::string& path = view->files[b.index].path;
    add(out, "git.stash.file:" + path, Role::ListItem, path, rect, b.index == view->selected);
  }
  void operator()(const BranchesHit::CloseStashView&) const {
    add(out, "git.stash.close", Role::Button, "Close stash changes", rect);
  }
  void operator()(const BranchesHit::MergeLink& b) const {
    add(out, "git.branch.merge:" + b.name, Role::Button,
        "Merge " + b.name + " into the current branch", rect, false, state.remote_active);
  }
  // The remotes card.
  void operator()(const BranchesHit::RemoteNameField&) const {
    add_input(out, state.remote_name_input, ID_REMOTE_NAME, "Remote name");
  }
  void operator()(const BranchesHit::RemoteUrlField&) const {
    add_input(out, state.remote_url_input, ID_REMOTE_URL, "Remote URL");
  }
  void operator()(const BranchesHit::AddRemoteButton&) const {
    add(out, std::string(ID_ADD_REMOTE), Role::Button, std::string(ADD_REMOTE_LABEL), rect, false,
        is_blank_text(state.remote_name_input.text()) ||
            is_blank_text(state.remote_url_input.text()) || state.remote_active);
  }
  void operator()(const BranchesHit::RemoteLink& b) const {
    using Kind = BranchesHit::RemoteLinkKind;
    const std::string& r = b.remote;
    switch (b.kind) {
      case Kind::Rename:
        add(out, "git.remote.rename:" + r, Role::Button,
            "Rename remote " + r + " to the name typed in Remote name", rect, false,
            state.remote_active);
        break;
      case Kind::SetUrl:
        add(out, "git.remote.set-url:" + r, Role::Button,
            "Set the URL of remote " + r + " to the URL typed in Remote URL", rect, false,
            state.remote_active);
        break;
      case Kind::Remove:
        add(out, "git.remote.remove:" + r, Role::Button,
            state.pending.is_remove_remote(r) ? "Remove remote " + r + "? Click again to remove"
                                              : "Remove remote " + r,
            rect, false, state.remote_active);
        break;
      case Kind::Fetch:
        add(out, "git.remote.fetch:" + r, Role::Button, "Fetch " + r, rect, false,
            state.remote_active);
        break;
      case Kind::FetchPrune:
        add(out, "git.remote.fetch-prune:" + r, Role::Button,
            "Fetch " + r + " and prune deleted branches", rect, false, state.remote_active);
        break;
      case Kind::PushSetUpstream:
        add(out, "git.remote.push-set-upstream:" + r, Role::Button,
            "Push the current branch to " + r + " and set its upstream", rect, false,
            state.remote_active);
        break;
      case Kind::PushTags:
        add(out, "git.remote.push-tags:" + r, Role::Button, "Push tags to " + r, rect, false,
            state.remote_active);
        break;
      case Kind::FetchAll:
        add(out, "git.remote.fetch-all", Role::Button, "Fetch all remotes", rect, false,
            state.remote_active);
        break;
      case Kind::PruneToggle:
        add(out, "git.fetch.prune", Role::Button,
            "Prune remote-tracking branches deleted on the remote when fetching", rect,
            state.fetch_prune, false);
        break;
      case Kind::ForcePush:
        add(out, "git.remote.force-push:" + r, Role::Button,
            state.pending.is_force_push()
                ? "Force push the current branch to " + r + " with lease? Click again to push"
                : "Force push the current branch to " + r + " with lease",
            rect, false, state.remote_active);
        break;
    }
  }
  void operator()(const BranchesHit::DeleteTagGlyph& b) const {
    add(out, "git.tag.delete:" + b.name, Role::Button,
        state.pending.is_delete_tag(b.name) ? "Delete tag " + b.name + "? Click again to delete"
                                            : "Delete tag " + b.name,
        rect, false, state.remote_active);
  }
};

void add_branches(std::vector<AccessNode>& out, const AppState& state, const WindowFrame& frame) {
  for (const BranchesHit& hit : frame.branches_hits) {
    std::visit(BranchesNode{out, hit.rect, state}, hit.target);
  }
  if (frame.branch_input.is_empty()) return;
  add_input(out, state.branch_input, ID_NEW_BRANCH_NAME, "New branch name");
  add(out, std::string(ID_CREATE_BRANCH), Role::Button, "Create branch", frame.branch_button, false,
      trim_whitespace(state.branch_input.text()).empty() || state.remote_active);
}

}  // namespace

std::string_view area_word(ChangeArea area) {
  switch (area) {
    case ChangeArea::Staged:
      return "Staged";
    case ChangeArea::Unstaged:
      return "Unstaged";
    case ChangeArea::Untracked:
      return "Untracked";
  }
  return "";
}

// The switcher's rows, or the dialog's parts.
void add_repository_overlay(std::vector<AccessNode>& out, const AppState& state,
                            const WindowFrame& frame) {
  const OverlayFrame& o = frame.overlay;
  if (state.overlay == Overlay::Clone || state.overlay == Overlay::NewRepository) {
    const bool cloning = state.overlay == Overlay::Clone;
    if (cloning) {
      add_input(out, state.clone_url_input, ID_CLONE_URL, "Repository URL");
      add_input(out, state.clone_destination_input, ID_CLONE_DESTINATION, "Destination folder");
      add(out, std::string(ID_CLONE_START), Role::Button, "Clone", o.primary_button, false,
          state.clone.running || trim_whitespace(state.clone_url_input.text()).empty());
      if (state.clone.running) {
        AccessNode progress;
        progress.id = std::string(ID_CLONE_PROGRESS);
        progress.role = Role::StatusText;
        progress.name = o.progress_text;
        progress.value = o.progress_text;
        progress.bounds = o.progress_bar;
        if (!progress.bounds.is_empty()) out.push_back(std::move(progress));
      }
    } else {
      add_input(out, state.new_repository_folder_input, ID_NEW_REPOSITORY_FOLDER, "Folder");
      add_input(out, state.new_repository_branch_input, ID_NEW_REPOSITORY_BRANCH, "Initial branch");
      add(out, std::string(ID_NEW_REPOSITORY_CREATE), Role::Button, "Create repository",
          o.primary_button, false,
          trim_whitespace(state.new_repository_folder_input.text()).empty());
    }
    add(out, std::string(ID_DIALOG_CANCEL), Role::Button,
        state.clone.running ? "Cancel clone" : "Cancel", o.cancel_button);
    return;
  }
  const std::size_t keyboard_row =
      state.overlay == Overlay::Switcher ? state.switcher_row : switcher_rows(state);
  for (const SwitcherHit& hit : o.hits) {
    switch (hit.kind) {
      case SwitcherHit::Kind::Entry: {
        const RecentRepository& e = state.recent[hit.index];
        add(out, std::string(RECENT_PREFIX) + e.path, Role::ListItem,
            "Open " + e.name + " (" + e.path + ")" + (e.present ? "" : ", folder missing"),
            hit.rect, keyboard_row == hit.row, !e.present);
        break;
      }
      case SwitcherHit::Kind::Remove:
        add(out, std::string(RECENT_REMOVE_PREFIX) + state.recent[hit.index].path, Role::Button,
            "Remove " + state.recent[hit.index].path + " from recent repositories", hit.rect);
        break;
      case SwitcherHit::Kind::Open:
        add(out, std::string(ID_SWITCHER_OPEN), Role::Button, "Open…", hit.rect,
            keyboard_row == hit.row);
        break;
      case SwitcherHit::Kind::Clone:
        add(out, std::string(ID_SWITCHER_CLONE), Role::Button, "Clone…", hit.rect,
            keyboard_row == hit.row);
        break;
      case SwitcherHit::Kind::NewRepository:
        add(out, std::string(ID_SWITCHER_NEW), Role::Button, "New repository…", hit.rect,
            keyboard_row == hit.row);
        break;
      case SwitcherHit::Kind::Refresh:
        add(out, std::string(ID_SWITCHER_REFRESH), Role::Button, "Refresh (F5)", hit.rect,
            keyboard_row == hit.row);
        break;
    }
  }
}

std::vector<AccessNode> build_window_controls(const AppState& state, const WindowFrame& frame) {
  std::vector<AccessNode> out;
  if (state.overlay == Overlay::Clone || state.overlay == Overlay::NewRepository) {
    // The dialog is modal: nothing under it is reachable.
    add_repository_overlay(out, state, frame);
    return out;
  }
  if (frame.empty_state) {
    add_input(out, state.path_input, ID_OPEN_PATH, "Repository path");
    add(out, std::string(ID_OPEN_REPOSITORY), Role::Button, "Open repository", frame.open_button,
        false, trim_whitespace(state.path_input.text()).empty());
    add_repository_overlay(out, state, frame);
    return out;
  }
  add(out, std::string(ID_REPOSITORY_SWITCHER), Role::Button,
      "Switch repository: " + state.snapshot.name, frame.switcher_button,
      state.overlay == Overlay::Switcher);
  if (state.overlay == Overlay::Switcher) {
    add_repository_overlay(out, state, frame);
    return out;
  }

  const bool flap_open = state.flap.is_open();
  add(out, std::string(ID_NAVIGATION_TOGGLE), Role::Button,
      flap_open ? "Hide repository navigation" : "Show repository navigation",
      frame.navigation_toggle);

  // With the narrow flap open only the flap and the toggle are reachable.
  const bool covered = frame.narrow && flap_open;
  if (!covered) {
    add(out, std::string(ID_STATUS), Role::StatusText, frame.status_text, frame.status_rect);
    if (!frame.tab_group.is_empty()) {
      AccessNode group;
      group.role = Role::Group;
      group.name = std::string(TAB_GROUP_NAME);
      group.bounds = frame.tab_group;
      for (const ScreenTab& tab : frame.tabs) {
        add(group.children, std::string(screen_id(tab.screen)), Role::Tab,
            std::string(screen_label(tab.screen)), tab.rect, tab.screen == state.screen);
      }
      out.push_back(std::move(group));
    }
    add(out, std::string(ID_OPERATION), Role::StatusText, frame.operation_text,
        frame.operation_label);
    add(out, std::string(ID_ABORT_MERGE), Role::Button, frame.abort_text, frame.abort_button);
    // Bringing work together: the pull choice band.
    add(out, std::string(ID_PULL_CHOICE), Role::StatusText, frame.pull_choice.text,
        frame.pull_choice.label);
    add(out, std::string(ID_PULL_MERGE), Role::Button, "Merge the upstream into the branch",
        frame.pull_choice.merge_button, false, state.remote_active);
    add(out, std::string(ID_PULL_REBASE), Role::Button, "Rebase the branch onto its upstream",
        frame.pull_choice.rebase_button, false, state.remote_active);
    // Window prompts: the unknown SSH host key band.
    add(out, std::string(ID_HOST_KEY), Role::StatusText, frame.host_key.text, frame.host_key.label);
    add(out, std::string(ID_HOST_KEY_TRUST), Role::Button, std::string(HOST_KEY_TRUST_NAME),
        frame.host_key.trust_button, false, state.remote_active);
    add(out, std::string(ID_HOST_KEY_CANCEL), Role::Button, std::string(HOST_KEY_CANCEL_NAME),
        frame.host_key.cancel_button);
    // Window prompts: the sign-in band (the password field publishes no
    // text) and the SSH key passphrase band.
    if (state.sign_in_prompt) {
      add(out, std::string(ID_SIGN_IN), Role::StatusText, frame.sign_in.text, frame.sign_in.label);
      add_input(out, state.sign_in_user_input, ID_SIGN_IN_USER, SIGN_IN_USER_NAME);
      add_input(out, state.sign_in_password_input, ID_SIGN_IN_PASSWORD, SIGN_IN_PASSWORD_NAME);
      add(out, std::string(ID_SIGN_IN_REMEMBER), Role::Button, std::string(SIGN_IN_REMEMBER_NAME),
          frame.sign_in.remember, state.sign_in_remember, state.remote_active);
      if (!out.empty() && out.back().id == ID_SIGN_IN_REMEMBER)
        out.back().focused = state.focus == Focus::SignInRemember;
      add(out, std::string(ID_SIGN_IN_SUBMIT), Role::Button, std::string(SIGN_IN_SUBMIT_NAME),
          frame.sign_in.submit_button, false, state.remote_active);
      describe_last(out, ID_SIGN_IN_SUBMIT, "Enter");
      add(out, std::string(ID_SIGN_IN_CANCEL), Role::Button, std::string(SIGN_IN_CANCEL_NAME),
          frame.sign_in.cancel_button);
      describe_last(out, ID_SIGN_IN_CANCEL, "Escape");
    }
    if (state.passphrase_prompt) {
      add(out, std::string(ID_PASSPHRASE), Role::StatusText, frame.passphrase.text,
          frame.passphrase.label);
      add_input(out, state.passphrase_input, ID_PASSPHRASE_INPUT, PASSPHRASE_NAME);
      add(out, std::string(ID_PASSPHRASE_SUBMIT), Role::Button, std::string(PASSPHRASE_SUBMIT_NAME),
          frame.passphrase.submit_button, false, state.remote_active);
      describe_last(out, ID_PASSPHRASE_SUBMIT, "Enter");
      add(out, std::string(ID_PASSPHRASE_CANCEL), Role::Button, std::string(PASSPHRASE_CANCEL_NAME),
          frame.passphrase.cancel_button);
      describe_last(out, ID_PASSPHRASE_CANCEL, "Escape");
    }
    // Progress of transfers: the running fetch, pull or push and its Cancel.
    if (!frame.transfer.label.is_empty()) {
      add(out, std::string(ID_TRANSFER_PROGRESS), Role::StatusText, frame.transfer.text,
          frame.transfer.label);
      out.back().value = frame.transfer.text;
      add(out, std::string(ID_TRANSFER_CANCEL), Role::Button, std::string(TRANSFER_CANCEL_NAME),
          frame.transfer.cancel_button);
      out.back().description = "Escape";  // the key that does the same
    }
    // Rebasing
    add(out, std::string(ID_CONTINUE_REBASE), Role::Button, std::string(CONTINUE_REBASE_LABEL),
        frame.rebase_buttons.continue_button, false, state.remote_active);
    add(out, std::string(ID_SKIP_COMMIT), Role::Button, std::string(SKIP_COMMIT_LABEL),
        frame.rebase_buttons.skip_button, false, state.remote_active);
    add(out, std::string(ID_ABORT_REBASE), Role::Button, std::string(ABORT_REBASE_LABEL),
        frame.rebase_buttons.abort_button, false, state.remote_active);
    add(out, std::string(ID_DIFF_LAYOUT), Role::Button, "Diff layout", frame.diff_layout_switch);
    add(out, std::string(ID_SYNTAX), Role::Button, "Syntax highlighting", frame.syntax_toggle);
    // Reading the diff: the view menu and, while open, its entries.
    add_view_menu_controls(out, state.view_menu_labels, state.view_menu, frame.view_menu,
                           state.view.wrap_lines, state.view.show_whitespace);
    add(out, std::string(ID_REFRESH), Role::Button, "Refresh (F5)", frame.refresh_button);
  }

  switch (state.screen) {
    case Screen::Changes:
      if (frame.changes_panel_drawn) add_changes(out, state, frame);
      if (!covered) add_diff(out, state, frame);
      break;
    case Screen::History:
      add_history(out, state, frame);
      // Bringing work together: the commit detail's actions.
      for (const CommitActionHit& hit : frame.commit_action_hits) {
        const bool armed = hit.action == CommitAction::ResetHard &&
                           state.selected_commit_info() != nullptr &&
                           state.pending.is_reset_hard(state.selected_commit_info()->id);
        add(out, commit_action_id(hit.action), Role::Button,
            commit_action_name(hit.action, frame.commit_action_commit, armed), hit.rect, false,
            state.remote_active);
      }
      add_rebase_plan(out, state, frame);  // Rebasing
      break;
    case Screen::Branches:
      add_branches(out, state, frame);
      break;
  }
  // Finding things: the history's search box and narrowed list, and the
  // diff header's "History of this file" and "Blame".
  if (state.screen != Screen::Branches) {
    add_history_find_controls(out, state.history_filter, state.find_texts,
                              state.history_search_input, frame.history_find, frame.file_tools,
                              state.screen == Screen::History);
  }
  return out;
}

const AccessNode* find_control(const std::vector<AccessNode>& controls, std::string_view id) {
  for (const AccessNode& n : controls) {
    if (n.id == id) return &n;
    if (const AccessNode* inner = find_control(n.children, id)) return inner;
  }
  return nullptr;
}

}  // namespace gitclient
