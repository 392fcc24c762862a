/*
 * Builds the window's accessibility tree: a flat, ordered list of AccessNode values, some with
 * children, that names, places and enables each visible control from the app state and the frame's
 * drawn layout. build_window_controls is the entry point. It publishes a modal dialog alone, or
 * the empty-state opener, or the switcher, or else the top bands followed by the current screen's
 * controls through add_changes, add_diff, add_history, add_rebase_plan or add_branches. Every
 * helper appends through add or add_input, which drop controls whose rectangle has no area, so
 * nodes come out in call order. find_control later looks up a node by id in the finished list.
 */
#include "draw/window_controls.h"

#include <string>
#include <variant>

#include "draw/changes_panel.h"
#include "draw/conflicts_view.h"
#include "draw/history_search_view.h"
#include "draw/history_view.h"
#include "draw/window.h"
#include "shell/catalogue.h"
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
  // Because this can return without pushing, code that edits out.back() afterwards must first
  // confirm that the last node is the one it just tried to add.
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
  // The input supplies its own node, with role, value and bounds, and only its id and name are
  // overwritten, so the caller's label replaces whatever name the input gave itself.
  AccessNode n = input.access_node();
  if (n.bounds.is_empty()) return;
  n.id = std::string(id);
  n.name = std::string(name);
  out.push_back(std::move(n));
}

// The key that does what the control just added does, when it was added.
void describe_last(std::vector<AccessNode>& out, std::string_view id, std::string_view key) {
  // Matching on the id means that if add dropped the control for an empty rectangle, the key is
  // not attached to some unrelated earlier node.
  if (!out.empty() && out.back().id == id) out.back().description = std::string(key);
}

// `text` with its placeholders filled.
std::string fill(const std::string& text, shell::MessageArgs args) {
  // Thin wrapper that keeps the many name-building calls below short.
  return shell::fill_placeholders(text, args);
}

// Text made only of whitespace, such as "  ", counts as blank, just like "".
bool is_blank_text(std::string_view text) {
  return trim_whitespace(text).empty();
}

std::string_view verb_of(ChangeArea area) {
  // Staged rows offer Unstage, and both Unstaged and Untracked rows offer Stage; the verb also
  // becomes part of the row button's id.
  return area == ChangeArea::Staged ? "Unstage" : "Stage";
}

// Walks the frame's changes hits in drawn order, so nodes match the visual order, and resolves
// each row hit's index against the list for that hit's area. The three text inputs are appended
// after all hits, whatever the hits contained.
void add_changes(std::vector<AccessNode>& out, const AppState& state, const WindowFrame& frame) {
  // While a remote operation or a commit runs, nothing that changes the
  // repository can act.
  const bool busy = state.remote_active || state.commit_run.running;
  // One set of localized templates serves every case below.
  const UiTexts& t = state.ui_texts;
  for (const ChangesHit& hit : frame.changes_hits) {
    const auto& list = state.list(hit.area);
    const std::string area(area_word(hit.area));
    switch (hit.kind) {
      case ChangesHitKind::SelectRow: {
        // A row index past the end of its area's list publishes nothing.
        if (hit.index >= list.size()) break;
        const ChangeEntry& e = list[hit.index];
        // selected_area is dereferenced only after a selected change is known to exist, and both
        // the area and the index must match, so row 0 of Staged is not marked when row 0 of
        // Unstaged is selected.
        const bool selected = state.selected_change() != nullptr &&
                              *state.selected_area == hit.area && state.selected_index == hit.index;
        // The escaped path is used in both id and name, e.g. an Unstaged "src/main.c" row gets the
        // id "git.change.open:Unstaged:src/main.c".
        const std::string path = escape_invalid_utf8(e.path);
        add(out, "git.change.open:" + area + ":" + path, Role::ListItem,
            e.submodule.empty()
                ? fill(t.open_change_name, {{"path", path}, {"status", status_letter(e.kind)}})
                : fill(t.open_submodule_change_name,
                       {{"path", path},
                        {"status", status_letter(e.kind)},
                        {"submodule", submodule_description(e.submodule, t)}}),
            hit.rect, selected);
        break;
      }
      case ChangesHitKind::RowButton: {
        if (hit.index >= list.size()) break;
        const std::string path = escape_invalid_utf8(list[hit.index].path);
        // With the verb and area words the id reads, for example,
        // "git.change.Unstage:Staged:src/a.c".
        const std::string verb(verb_of(hit.area));
        add(out, "git.change." + verb + ":" + area + ":" + path, Role::Button,
            fill(hit.area == ChangeArea::Staged ? t.unstage_path_name : t.stage_path_name,
                 {{"path", path}}),
            hit.rect, false, busy);
        break;
      }
      case ChangesHitKind::StageAllLink:
        // Untracked files get their own stage-all wording; the other areas share one.
        add(out, "git.changes.stage-all:" + area, Role::Button,
            hit.area == ChangeArea::Untracked ? t.stage_all_untracked_name : t.stage_all_name,
            hit.rect, false, busy);
        break;
      case ChangesHitKind::UnstageAllLink:
        add(out, "git.changes.unstage-all:" + area, Role::Button, t.unstage_all_name, hit.rect,
            false, busy);
        break;
      case ChangesHitKind::CommitButton:
        // The name is chosen in priority order: the armed amend text while a published amend is
        // pending, then the amend text, then the plain commit text.
        add(out, std::string(ID_COMMIT), Role::Button,
            state.pending.is_amend_published() ? t.amend_armed
            : state.amend                      ? t.amend_name
                                               : t.commit_name,
            hit.rect, false,
            busy || (!state.amend && trim_whitespace(state.commit_input.text()).empty()));
        break;
      case ChangesHitKind::AmendToggle:
        add(out, std::string(ID_AMEND), Role::Button, t.amend_toggle, hit.rect, state.amend, busy);
        break;
      case ChangesHitKind::SkipHooksToggle:
        add(out, std::string(ID_SKIP_HOOKS), Role::Button, t.skip_hooks, hit.rect, state.skip_hooks,
            busy);
        break;
      case ChangesHitKind::SignToggle:
        add(out, std::string(ID_SIGN), Role::Button, t.sign_toggle, hit.rect, state.sign, busy);
        break;
      case ChangesHitKind::SaveIdentity:
        add(out, std::string(ID_SAVE_IDENTITY), Role::Button, t.save_identity_name, hit.rect, false,
            busy || trim_whitespace(state.identity_name_input.text()).empty() ||
                trim_whitespace(state.identity_email_input.text()).empty());
        break;
      case ChangesHitKind::UndoCommitLink:
        add(out, std::string(ID_UNDO_COMMIT), Role::Button, t.undo_commit, hit.rect, false, busy);
        break;
      case ChangesHitKind::CancelCommit:
        // Checked here, before add, because the next line writes to out.back(); were add to drop
        // the button silently, the key would land on the previous node.
        if (hit.rect.is_empty()) break;
        add(out, std::string(ID_CANCEL_COMMIT), Role::Button, state.commit_run.cancel_name,
            hit.rect);
        out.back().description = "Escape";  // the key that does the same
        break;
      // The commit message input is published once, after the loop, with the other inputs.
      case ChangesHitKind::MessageInput:
        break;  // the input publishes its own node below
      case ChangesHitKind::ConflictRow: {
        // Conflict rows index the snapshot's conflict list, not the per-area change list.
        const auto& conflicts = state.snapshot.conflicts;
        if (hit.index >= conflicts.size()) break;
        const ConflictEntry& e = conflicts[hit.index];
        add(out, std::string(CONFLICT_OPEN_PREFIX) + e.path, Role::ListItem,
            fill(t.open_conflict_name, {{"path", e.path}, {"kind", conflict_kind_text(e.kind, t)}}),
            hit.rect, state.selected_conflict_entry() == &e);
        break;
      }
    }
  }
  // These run whatever the hits held; an input whose bounds are empty is dropped by add_input.
  add_input(out, state.identity_name_input, ID_IDENTITY_NAME, t.identity_name_label);
  add_input(out, state.identity_email_input, ID_IDENTITY_EMAIL, t.identity_email_label);
  add_input(out, state.commit_input, ID_COMMIT_MESSAGE, t.commit_message_label);
}

// Publishes one of three exclusive sets, chosen in order: the blame view, the conflict resolution
// buttons for a selected conflict, or the normal diff's hunk, line and file controls.
void add_diff(std::vector<AccessNode>& out, const AppState& state, const WindowFrame& frame) {
  if (state.blame_view) {
    const BlameViewState& b = *state.blame_view;
    // Until the blame data arrives the node reads the loading text; it covers the whole diff body.
    add(out, std::string(ID_BLAME), Role::StatusText, b.blame ? b.texts.title : b.texts.loading,
        frame.diff_body);
    add(out, std::string(ID_BLAME_CLOSE), Role::Button, b.texts.close, frame.blame_close_button);
    for (const BlameGroupHit& g : frame.blame_groups) {
      // Group ids are the prefix plus the group number, e.g. the prefix then "3"; the hovered
      // group is the one marked selected.
      add(out, std::string(BLAME_GROUP_PREFIX) + std::to_string(g.group), Role::Button, g.name,
          g.rect, b.hovered_group == g.group);
    }
    return;
  }
  // A selected conflict replaces the diff controls with its three resolution buttons, each named
  // with the conflict's path.
  if (const ConflictEntry* conflict = state.selected_conflict_entry()) {
    const std::string& path = conflict->path;
    add(out, std::string(CONFLICT_TAKE_OURS_PREFIX) + path, Role::Button,
        fill(state.ui_texts.take_ours_name, {{"path", path}}), frame.take_ours_button);
    add(out, std::string(CONFLICT_TAKE_THEIRS_PREFIX) + path, Role::Button,
        fill(state.ui_texts.take_theirs_name, {{"path", path}}), frame.take_theirs_button);
    add(out, std::string(CONFLICT_MARK_RESOLVED_PREFIX) + path, Role::Button,
        fill(state.ui_texts.mark_resolved_name, {{"path", path}}), frame.mark_resolved_button);
    return;
  }
  // Computed once because it picks both the hunk button names and the way a line pick is resolved
  // below.
  const bool staged =
      state.selected_change() != nullptr && *state.selected_area == ChangeArea::Staged;
  // For a submodule entry the description node is added and the hunk and line controls below still
  // follow.
  if (const ChangeEntry* entry = state.selected_change();
      entry != nullptr && !entry->submodule.empty()) {
    // A submodule shows a description instead of a diff; it is read out too.
    add(out, std::string(ID_DIFF_SUBMODULE), Role::StatusText,
        shell::fill_placeholders(
            state.ui_texts.diff_submodule,
            {{"description", submodule_description(entry->submodule, state.ui_texts)}}),
        frame.diff_body);
  }
  for (const HunkButton& b : frame.hunk_buttons) {
    // For hunk 2 this yields "git.hunk:2:Toggle" for the stage or unstage button and
    // "git.hunk:2:Discard" for the discard one.
    const std::string id =
        "git.hunk:" + std::to_string(b.hunk) + ":" + (b.is_discard ? "Discard" : "Toggle");
    const UiTexts& t = state.ui_texts;
    const std::string& name = b.is_discard ? t.discard_hunk_name
                              : staged     ? t.unstage_hunk
                                           : t.stage_hunk;
    // Only a running remote operation disables hunk buttons here; a running commit does not.
    add(out, id, Role::Button, name, b.rect, false, state.remote_active);
  }
  // Staging lines: the picked lines' buttons, and what is picked.
  for (const LineButton& b : frame.line_buttons) {
    // Any kind other than Stage or Unstage maps to the discard id and name.
    const std::string_view id = b.kind == LineButtonKind::Stage     ? ID_STAGE_LINES
                                : b.kind == LineButtonKind::Unstage ? ID_UNSTAGE_LINES
                                                                    : ID_DISCARD_LINES;
    const std::string_view name = b.kind == LineButtonKind::Stage ? state.ui_texts.stage_lines
                                  : b.kind == LineButtonKind::Unstage
                                      ? state.ui_texts.unstage_lines
                                      : state.ui_texts.discard_lines;
    add(out, std::string(id), Role::Button, std::string(name), b.rect, false, state.remote_active);
  }
  // The picked-lines summary needs a selected change and a line pick, and resolve_pick may still
  // produce nothing, in which case no node is added.
  if (const ChangeEntry* entry = state.selected_change(); entry != nullptr && state.line_pick) {
    const FileDiff* diff = state.selected_diff();
    if (const auto picked = resolve_pick(diff, entry->path, staged, state.line_pick)) {
      add(out, std::string(ID_PICKED_LINES), Role::StatusText,
          fill(state.ui_texts.picked_lines_name, {{"lines", picked_lines_text(*diff, *picked)}}),
          frame.diff_body);
    }
  }
  // Attempted on every pass that reaches it; whether it appears depends only on its rectangle.
  add(out, std::string(ID_DISCARD_FILE), Role::Button, state.ui_texts.discard_file_name,
      frame.discard_file_button, false, state.remote_active);
}

// The k-th drawn row rectangle belongs to history row history_first_row + k, so only the visible
// slice of the history is published.
void add_history(std::vector<AccessNode>& out, const AppState& state, const WindowFrame& frame) {
  const HistoryList& history = state.history;
  for (std::size_t k = 0; k < frame.history_rows.size(); ++k) {
    const std::size_t row = frame.history_first_row + k;
    // Stops at the history's end even if more row rectangles were laid out.
    if (row >= history.size()) break;
    // Declared inside the loop so that a commit expanded from the history lives until the end of
    // this iteration, keeping the reference c valid through the add call.
    CommitInfo expanded;
    const CommitInfo& c = row < state.snapshot.commits.size()
                              ? state.snapshot.commits[row]
                              : (expanded = history_commit(history, row));
    add(out, std::string(COMMIT_ID_PREFIX) + c.id, Role::ListItem,
        fill(state.ui_texts.commit_row_name,
             {{"summary", c.summary}, {"author", c.author_name}, {"date", c.relative_date}}),
        frame.history_rows[k], row == state.selected_commit);
  }
  // The selected commit's files and, for a merge, the other parent.
  const CommitInfo* commit = state.selected_commit_info();
  if (commit == nullptr) return;
  const auto& contents = state.commit_contents;
  // Without root the commit's own file list is used; with root only the loaded contents are used,
  // and only when they belong to this commit id, otherwise no file rows are published.
  const std::vector<ChangeEntry>* files = !state.root ? &commit->files
                                          : contents.commit_id == commit->id && contents.files
                                              ? &*contents.files
                                              : nullptr;
  // Bounded by both the file count and the drawn rows, so files without a row rectangle are
  // skipped.
  for (std::size_t i = 0;
       files != nullptr && i < files->size() && i < frame.commit_file_rows.size(); ++i) {
    const ChangeEntry& f = (*files)[i];
    // The id carries the hex-encoded path while the name carries the readable, escaped one, e.g. a
    // status letter, " src/a.c, +3 -1".
    add(out, std::string(COMMIT_FILE_ID_PREFIX) + commit->id + ":" + hex_encode(f.path),
        Role::ListItem,
        std::string(status_letter(f.kind)) + " " + escape_invalid_utf8(f.path) + ", +" +
            std::to_string(f.added) + " -" + std::to_string(f.removed),
        frame.commit_file_rows[i], state.root && contents.selected_file == i);
  }
  if (frame.parent_toggle) {
    // The name offers the parent not currently shown: with parent 0 it reads "against parent 2",
    // and the toggle counts as selected when parent is 1.
    add(out, std::string(ID_HISTORY_PARENT2), Role::Button,
        contents.parent == 0 ? state.ui_texts.against_parent_2 : state.ui_texts.against_parent_1,
        *frame.parent_toggle, contents.parent == 1);
  }
}

// Rebasing: the history screen's "Interactive rebase" and its list.
void add_rebase_plan(std::vector<AccessNode>& out, const AppState& state,
                     const WindowFrame& frame) {
  // Rebase controls are disabled only by a running remote operation.
  const bool busy = state.remote_active;
  // The interactive rebase button is tried for any selected commit, naming its short id; an empty
  // rectangle drops it.
  if (const CommitInfo* c = state.selected_commit_info()) {
    add(out, std::string(ID_INTERACTIVE_REBASE), Role::Button,
        fill(state.ui_texts.interactive_rebase_onto, {{"commit", short_id(c->id)}}),
        frame.interactive_rebase_button, false, busy);
  }
  // The plan's list needs both its laid-out frame and the plan itself.
  if (!frame.rebase_plan || !state.rebase_plan) return;
  const RebasePlanFrame& f = *frame.rebase_plan;
  const RebasePlan& plan = *state.rebase_plan;
  add(out, std::string(ID_REBASE_PLAN_TITLE), Role::StatusText, f.title_text, f.title);
  add(out, std::string(ID_RUN_REBASE_PLAN), Role::Button, state.ui_texts.run_rebase, f.run_button,
      false, busy);
  add(out, std::string(ID_CANCEL_REBASE_PLAN), Role::Button, state.ui_texts.cancel_rebase_plan,
      f.cancel_button);
  for (const RebasePlanRowFrame& r : f.rows) {
    // A laid-out row whose index is past the plan's rows publishes nothing.
    if (r.index >= plan.rows.size()) continue;
    const RebasePlanRow& row = plan.rows[r.index];
    const std::string n = std::to_string(r.index);
    const std::string action(plan_action_name(row.action));
    const std::string commit = short_id(row.id);
    // Each plan row yields four nodes sharing its index n: the row, named from its action, short
    // id and summary, then its action, up and down buttons.
    add(out, std::string(REBASE_PLAN_ROW_PREFIX) + n, Role::ListItem,
        action + " " + commit + " " + row.summary, r.row, r.index == plan.selected);
    add(out, std::string(REBASE_PLAN_ACTION_PREFIX) + n, Role::Button,
        fill(state.ui_texts.rebase_action_name, {{"commit", commit}, {"action", action}}),
        r.action);
    add(out, std::string(REBASE_PLAN_UP_PREFIX) + n, Role::Button,
        fill(state.ui_texts.rebase_up_name, {{"commit", commit}}), r.up);
    add(out, std::string(REBASE_PLAN_DOWN_PREFIX) + n, Role::Button,
        fill(state.ui_texts.rebase_down_name, {{"commit", commit}}), r.down);
  }
}

// A visitor for std::visit over a branches hit's target, with one call operator per alternative.
// It holds references to the output list, the hit's rectangle and the state, so each instance must
// only live for the single visit it is built for.
struct BranchesNode {
  std::vector<AccessNode>& out;
  const Rect& rect;
  const AppState& state;

  void operator()(const BranchesHit::RemoteButton& b) const {
    const bool busy = state.remote_active;
    switch (b.kind) {
      case RemoteButtonKind::Fetch:
        add(out, "git.remote.fetch", Role::Button, state.ui_texts.fetch_name, rect, false, busy);
        break;
      case RemoteButtonKind::Pull:
        add(out, "git.remote.pull", Role::Button, state.ui_texts.pull_name, rect, false, busy);
        break;
      case RemoteButtonKind::Push:
        add(out, "git.remote.push", Role::Button, state.ui_texts.push_name, rect, false, busy);
        break;
    }
  }
  void operator()(const BranchesHit::RebaseOntoLink& b) const {  // Rebasing
    add(out, std::string(REBASE_ONTO_PREFIX) + b.name, Role::Button,
        fill(state.ui_texts.rebase_onto_name, {{"branch", b.name}}), rect, false,
        state.remote_active);
  }
  void operator()(const BranchesHit::CheckoutRow& b) const {
    add(out, "git.branch.checkout:" + b.name, Role::Button,
        fill(state.ui_texts.checkout_name, {{"branch", b.name}}), rect, false, state.remote_active);
  }
  void operator()(const BranchesHit::DeleteGlyph& b) const {
    // When this branch's delete is already pending, the button takes the unmerged-delete wording.
    const bool armed = state.pending.is_delete_branch(b.name);
    add(out, "git.branch.delete:" + b.name, Role::Button,
        fill(armed ? state.ui_texts.delete_unmerged_name : state.ui_texts.delete_branch_name,
             {{"branch", b.name}}),
        rect, false, state.remote_active);
  }
  void operator()(const BranchesHit::ApplyLink& b) const {
    const std::string n = std::to_string(b.index);
    add(out, "git.stash.apply:" + n, Role::Button,
        fill(state.ui_texts.apply_stash_name, {{"index", n}}), rect, false, state.remote_active);
  }
  void operator()(const BranchesHit::PopLink& b) const {
    const std::string n = std::to_string(b.index);
    add(out, "git.stash.pop:" + n, Role::Button,
        fill(state.ui_texts.pop_stash_name, {{"index", n}}), rect, false, state.remote_active);
  }
  void operator()(const BranchesHit::DropLink& b) const {
    const std::string n = std::to_string(b.index);
    add(out, "git.stash.drop:" + n, Role::Button,
        fill(state.pending.is_drop_stash(b.index) ? state.ui_texts.drop_stash_armed_name
                                                  : state.ui_texts.drop_stash_name,
             {{"index", n}}),
        rect, false, state.remote_active);
  }
  // Inputs ignore the hit rectangle and use the bounds from the input's own node.
  void operator()(const BranchesHit::StashMessageField&) const {
    add_input(out, state.stash_input, ID_STASH_MESSAGE, state.ui_texts.stash_message_label);
  }
  void operator()(const BranchesHit::UntrackedToggle&) const {
    // The include-untracked toggle is never disabled, even during a remote operation.
    add(out, std::string(ID_STASH_UNTRACKED), Role::Button, state.ui_texts.include_untracked, rect,
        state.stash_include_untracked, false);
  }
  void operator()(const BranchesHit::SaveStashButton&) const {
    add(out, std::string(ID_SAVE_STASH), Role::Button, state.ui_texts.save_stash, rect, false,
        state.remote_active);
  }
  void operator()(const BranchesHit::TagNameField&) const {
    add_input(out, state.tag_name_input, ID_TAG_NAME, state.ui_texts.tag_name_label);
  }
  void operator()(const BranchesHit::TagMessageField&) const {
    add_input(out, state.tag_message_input, ID_TAG_MESSAGE, state.ui_texts.tag_message_label);
  }
  void operator()(const BranchesHit::TagTargetToggle&) const {
    // Tagging the selected commit names it by short id; with no commit selected the toggle falls
    // back to the HEAD text and is disabled.
    const CommitInfo* c = state.selected_commit_info();
    add(out, std::string(ID_TAG_TARGET), Role::Button,
        state.tag_on_selected && c
            ? fill(state.ui_texts.tag_selected_name, {{"commit", short_id(c->id)}})
            : state.ui_texts.tag_head_name,
        rect, state.tag_on_selected, c == nullptr);
  }
  void operator()(const BranchesHit::CreateTagButton&) const {
    // Creating a tag needs a non-blank name and no running remote operation.
    add(out, std::string(ID_CREATE_TAG), Role::Button, state.ui_texts.create_tag, rect, false,
        trim_whitespace(state.tag_name_input.text()).empty() || state.remote_active);
  }
  void operator()(const BranchesHit::ViewStashLink& b) const {
    const std::string n = std::to_string(b.index);
    add(out, "git.stash.view:" + n, Role::Button,
        fill(state.ui_texts.show_stash_name, {{"index", n}}), rect);
  }
  void operator()(const BranchesHit::StashFileRow& b) const {
    const auto& view = state.stash_view;
    // A missing stash view or an out-of-range index publishes nothing.
    if (!view || b.index >= view->files.size()) return;
    const std::string& path = view->files[b.index].path;
    add(out, "git.stash.file:" + path, Role::ListItem, path, rect, b.index == view->selected);
  }
  void operator()(const BranchesHit::CloseStashView&) const {
    add(out, "git.stash.close", Role::Button, state.ui_texts.close_stash_name, rect);
  }
  void operator()(const BranchesHit::MergeLink& b) const {
    add(out, "git.branch.merge:" + b.name, Role::Button,
        fill(state.ui_texts.merge_name, {{"branch", b.name}}), rect, false, state.remote_active);
  }
  // The remotes card.
  void operator()(const BranchesHit::RemoteNameField&) const {
    add_input(out, state.remote_name_input, ID_REMOTE_NAME, state.ui_texts.remote_name_label);
  }
  void operator()(const BranchesHit::RemoteUrlField&) const {
    add_input(out, state.remote_url_input, ID_REMOTE_URL, state.ui_texts.remote_url_label);
  }
  void operator()(const BranchesHit::AddRemoteButton&) const {
    // Both the remote's name and URL must be non-blank.
    add(out, std::string(ID_ADD_REMOTE), Role::Button, state.ui_texts.add_remote, rect, false,
        is_blank_text(state.remote_name_input.text()) ||
            is_blank_text(state.remote_url_input.text()) || state.remote_active);
  }
  // Most ids end with the remote's name; the fetch-all and prune toggle ids are fixed, as they do
  // not belong to one remote.
  void operator()(const BranchesHit::RemoteLink& b) const {
    using Kind = BranchesHit::RemoteLinkKind;
    const std::string& r = b.remote;
    const UiTexts& t = state.ui_texts;
    switch (b.kind) {
      case Kind::Rename:
        add(out, "git.remote.rename:" + r, Role::Button,
            fill(t.rename_remote_name, {{"remote", r}}), rect, false, state.remote_active);
        break;
      case Kind::SetUrl:
        add(out, "git.remote.set-url:" + r, Role::Button, fill(t.set_url_name, {{"remote", r}}),
            rect, false, state.remote_active);
        break;
      case Kind::Remove:
        add(out, "git.remote.remove:" + r, Role::Button,
            fill(state.pending.is_remove_remote(r) ? t.remove_remote_armed_name
                                                   : t.remove_remote_name,
                 {{"remote", r}}),
            rect, false, state.remote_active);
        break;
      case Kind::Fetch:
        add(out, "git.remote.fetch:" + r, Role::Button, fill(t.fetch_remote_name, {{"remote", r}}),
            rect, false, state.remote_active);
        break;
      case Kind::FetchPrune:
        add(out, "git.remote.fetch-prune:" + r, Role::Button,
            fill(t.fetch_prune_name, {{"remote", r}}), rect, false, state.remote_active);
        break;
      case Kind::PushSetUpstream:
        add(out, "git.remote.push-set-upstream:" + r, Role::Button,
            fill(t.push_set_upstream_name, {{"remote", r}}), rect, false, state.remote_active);
        break;
      case Kind::PushTags:
        add(out, "git.remote.push-tags:" + r, Role::Button, fill(t.push_tags_name, {{"remote", r}}),
            rect, false, state.remote_active);
        break;
      case Kind::FetchAll:
        add(out, "git.remote.fetch-all", Role::Button, t.fetch_all_name, rect, false,
            state.remote_active);
        break;
      case Kind::PruneToggle:
        // The prune toggle's selected state follows fetch_prune and it is never disabled.
        add(out, "git.fetch.prune", Role::Button, t.prune_toggle_name, rect, state.fetch_prune,
            false);
        break;
      case Kind::ForcePush:
        // While a force push is pending the armed wording is used.
        add(out, "git.remote.force-push:" + r, Role::Button,
            fill(state.pending.is_force_push() ? t.force_push_armed_name : t.force_push_name,
                 {{"remote", r}}),
            rect, false, state.remote_active);
        break;
    }
  }
  void operator()(const BranchesHit::DeleteTagGlyph& b) const {
    add(out, "git.tag.delete:" + b.name, Role::Button,
        fill(state.pending.is_delete_tag(b.name) ? state.ui_texts.delete_tag_armed_name
                                                 : state.ui_texts.delete_tag_name,
             {{"tag", b.name}}),
        rect, false, state.remote_active);
  }
};

// Visits each hit in drawn order, then publishes the new-branch input and its create button only
// when that input was laid out.
void add_branches(std::vector<AccessNode>& out, const AppState& state, const WindowFrame& frame) {
  for (const BranchesHit& hit : frame.branches_hits) {
    // A fresh visitor is built per hit so that it carries that hit's rectangle.
    std::visit(BranchesNode{out, hit.rect, state}, hit.target);
  }
  if (frame.branch_input.is_empty()) return;
  add_input(out, state.branch_input, ID_NEW_BRANCH_NAME, state.ui_texts.new_branch_label);
  add(out, std::string(ID_CREATE_BRANCH), Role::Button, state.ui_texts.create_branch_name,
      frame.branch_button, false,
      trim_whitespace(state.branch_input.text()).empty() || state.remote_active);
}

}  // namespace

// Gives the area word used in ids such as "git.changes.stage-all:Staged"; a value outside the
// three cases yields an empty string.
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
  // Dialog mode and switcher mode share the overlay's frame: the primary and cancel buttons in
  // one, the hit list in the other.
  const OverlayFrame& o = frame.overlay;
  const UiTexts& t = state.ui_texts;
  if (state.overlay == Overlay::Clone || state.overlay == Overlay::NewRepository) {
    const bool cloning = state.overlay == Overlay::Clone;
    if (cloning) {
      add_input(out, state.clone_url_input, ID_CLONE_URL, t.repository_url_label);
      add_input(out, state.clone_destination_input, ID_CLONE_DESTINATION, t.destination_label);
      // Starting a clone is disabled while one runs or while the URL is blank.
      add(out, std::string(ID_CLONE_START), Role::Button, t.clone_button, o.primary_button, false,
          state.clone.running || trim_whitespace(state.clone_url_input.text()).empty());
      if (state.clone.running) {
        // Built by hand rather than through add so the progress text can also be set as the node's
        // value; the same empty-bounds rule is applied.
        AccessNode progress;
        progress.id = std::string(ID_CLONE_PROGRESS);
        progress.role = Role::StatusText;
        progress.name = o.progress_text;
        progress.value = o.progress_text;
        progress.bounds = o.progress_bar;
        if (!progress.bounds.is_empty()) out.push_back(std::move(progress));
      }
    } else {
      add_input(out, state.new_repository_folder_input, ID_NEW_REPOSITORY_FOLDER, t.folder_label);
      add_input(out, state.new_repository_branch_input, ID_NEW_REPOSITORY_BRANCH,
                t.initial_branch_label);
      add(out, std::string(ID_NEW_REPOSITORY_CREATE), Role::Button, t.create_repository_name,
          o.primary_button, false,
          trim_whitespace(state.new_repository_folder_input.text()).empty());
    }
    // Both dialogs share this cancel button, which takes the clone-specific wording while a clone
    // runs.
    add(out, std::string(ID_DIALOG_CANCEL), Role::Button,
        state.clone.running ? t.cancel_clone_name : t.cancel, o.cancel_button);
    return;
  }
  // Inside the switcher the keyboard's current row marks which hit is selected; elsewhere
  // switcher_rows(state) is used for the same comparison.
  const std::size_t keyboard_row =
      state.overlay == Overlay::Switcher ? state.switcher_row : switcher_rows(state);
  for (const SwitcherHit& hit : o.hits) {
    switch (hit.kind) {
      case SwitcherHit::Kind::Entry: {
        const RecentRepository& e = state.recent[hit.index];
        add(out, std::string(RECENT_PREFIX) + e.path, Role::ListItem,
            fill(e.present ? t.open_recent_name : t.open_missing_recent_name,
                 {{"name", e.name}, {"path", e.path}}),
            hit.rect, keyboard_row == hit.row, !e.present);
        break;
      }
      case SwitcherHit::Kind::Remove:
        add(out, std::string(RECENT_REMOVE_PREFIX) + state.recent[hit.index].path, Role::Button,
            fill(t.remove_recent_name, {{"path", state.recent[hit.index].path}}), hit.rect);
        break;
      case SwitcherHit::Kind::Open:
        add(out, std::string(ID_SWITCHER_OPEN), Role::Button, t.open_dialog, hit.rect,
            keyboard_row == hit.row);
        break;
      case SwitcherHit::Kind::Clone:
        add(out, std::string(ID_SWITCHER_CLONE), Role::Button, t.clone_command, hit.rect,
            keyboard_row == hit.row);
        break;
      case SwitcherHit::Kind::NewRepository:
        add(out, std::string(ID_SWITCHER_NEW), Role::Button, t.new_repository_command, hit.rect,
            keyboard_row == hit.row);
        break;
      case SwitcherHit::Kind::Refresh:
        add(out, std::string(ID_SWITCHER_REFRESH), Role::Button, t.refresh_name, hit.rect,
            keyboard_row == hit.row);
        break;
    }
  }
}

// The order below is the published order: a modal dialog alone, else the empty-state opener, else
// the switcher button, then either the open switcher or the window's bands followed by the current
// screen's controls and the find controls.
std::vector<AccessNode> build_window_controls(const AppState& state, const WindowFrame& frame) {
  std::vector<AccessNode> out;
  if (state.overlay == Overlay::Clone || state.overlay == Overlay::NewRepository) {
    // The dialog is modal: nothing under it is reachable.
    add_repository_overlay(out, state, frame);
    return out;
  }
  // With no repository open only the path input, its open button and any overlay hits are
  // published.
  if (frame.empty_state) {
    add_input(out, state.path_input, ID_OPEN_PATH, state.ui_texts.repository_path_label);
    add(out, std::string(ID_OPEN_REPOSITORY), Role::Button, state.ui_texts.open_repository_name,
        frame.open_button, false, trim_whitespace(state.path_input.text()).empty());
    add_repository_overlay(out, state, frame);
    return out;
  }
  // The switcher button reads the repository's name and counts as selected while the switcher is
  // open.
  add(out, std::string(ID_REPOSITORY_SWITCHER), Role::Button,
      fill(state.ui_texts.switch_repository_name, {{"name", state.snapshot.name}}),
      frame.switcher_button, state.overlay == Overlay::Switcher);
  // The open switcher hides everything else, as the dialogs do.
  if (state.overlay == Overlay::Switcher) {
    add_repository_overlay(out, state, frame);
    return out;
  }

  const bool flap_open = state.flap.is_open();
  // The navigation toggle is published even when the flap covers the rest, so the flap can still
  // be closed.
  add(out, std::string(ID_NAVIGATION_TOGGLE), Role::Button,
      flap_open ? state.ui_texts.hide_navigation_name : state.ui_texts.show_navigation_name,
      frame.navigation_toggle);

  // With the narrow flap open only the flap and the toggle are reachable.
  const bool covered = frame.narrow && flap_open;
  if (!covered) {
    // The bands below are added without checking whether they are showing; each appears only when
    // its rectangle has area.
    add(out, std::string(ID_STATUS), Role::StatusText, frame.status_text, frame.status_rect);
    if (!frame.tab_group.is_empty()) {
      // The tab group has no id of its own; its tabs are children, which is why find_control
      // searches recursively. It is pushed even if none of its tabs had area.
      AccessNode group;
      group.role = Role::Group;
      group.name = state.ui_texts.tab_group;
      group.bounds = frame.tab_group;
      for (const ScreenTab& tab : frame.tabs) {
        add(group.children, std::string(screen_id(tab.screen)), Role::Tab,
            std::string(screen_label(tab.screen, state.ui_texts)), tab.rect,
            tab.screen == state.screen);
      }
      out.push_back(std::move(group));
    }
    add(out, std::string(ID_OPERATION), Role::StatusText, frame.operation_text,
        frame.operation_label);
    add(out, std::string(ID_ABORT_MERGE), Role::Button, frame.abort_text, frame.abort_button);
    // Bringing work together: the pull choice band.
    add(out, std::string(ID_PULL_CHOICE), Role::StatusText, frame.pull_choice.text,
        frame.pull_choice.label);
    add(out, std::string(ID_PULL_MERGE), Role::Button, state.ui_texts.pull_merge_name,
        frame.pull_choice.merge_button, false, state.remote_active);
    add(out, std::string(ID_PULL_REBASE), Role::Button, state.ui_texts.pull_rebase_name,
        frame.pull_choice.rebase_button, false, state.remote_active);
    // Window prompts: the unknown SSH host key band.
    add(out, std::string(ID_HOST_KEY), Role::StatusText, frame.host_key.text, frame.host_key.label);
    add(out, std::string(ID_HOST_KEY_TRUST), Role::Button, state.ui_texts.host_key_trust_name,
        frame.host_key.trust_button, false, state.remote_active);
    add(out, std::string(ID_HOST_KEY_CANCEL), Role::Button, state.ui_texts.host_key_cancel_name,
        frame.host_key.cancel_button);
    // Window prompts: the sign-in band (the password field publishes no
    // text) and the SSH key passphrase band.
    if (state.sign_in_prompt) {
      add(out, std::string(ID_SIGN_IN), Role::StatusText, frame.sign_in.text, frame.sign_in.label);
      add_input(out, state.sign_in_user_input, ID_SIGN_IN_USER, state.ui_texts.sign_in_user_name);
      add_input(out, state.sign_in_password_input, ID_SIGN_IN_PASSWORD,
                state.ui_texts.sign_in_password_name);
      add(out, std::string(ID_SIGN_IN_REMEMBER), Role::Button, state.ui_texts.sign_in_remember_name,
          frame.sign_in.remember, state.sign_in_remember, state.remote_active);
      // focused is set only when the remember toggle was really pushed, as the id check guards
      // against a dropped node.
      if (!out.empty() && out.back().id == ID_SIGN_IN_REMEMBER)
        out.back().focused = state.focus == Focus::SignInRemember;
      add(out, std::string(ID_SIGN_IN_SUBMIT), Role::Button, state.ui_texts.sign_in_submit_name,
          frame.sign_in.submit_button, false, state.remote_active);
      // Enter and Escape are attached only if the matching button was published.
      describe_last(out, ID_SIGN_IN_SUBMIT, "Enter");
      add(out, std::string(ID_SIGN_IN_CANCEL), Role::Button, state.ui_texts.sign_in_cancel_name,
          frame.sign_in.cancel_button);
      describe_last(out, ID_SIGN_IN_CANCEL, "Escape");
    }
    if (state.passphrase_prompt) {
      add(out, std::string(ID_PASSPHRASE), Role::StatusText, frame.passphrase.text,
          frame.passphrase.label);
      add_input(out, state.passphrase_input, ID_PASSPHRASE_INPUT, state.ui_texts.passphrase_name);
      add(out, std::string(ID_PASSPHRASE_SUBMIT), Role::Button,
          state.ui_texts.passphrase_submit_name, frame.passphrase.submit_button, false,
          state.remote_active);
      describe_last(out, ID_PASSPHRASE_SUBMIT, "Enter");
      add(out, std::string(ID_PASSPHRASE_CANCEL), Role::Button,
          state.ui_texts.passphrase_cancel_name, frame.passphrase.cancel_button);
      describe_last(out, ID_PASSPHRASE_CANCEL, "Escape");
    }
    // Progress of transfers: the running fetch, pull or push and its Cancel.
    if (!frame.transfer.label.is_empty()) {
      add(out, std::string(ID_TRANSFER_PROGRESS), Role::StatusText, frame.transfer.text,
          frame.transfer.label);
      out.back().value = frame.transfer.text;
      add(out, std::string(ID_TRANSFER_CANCEL), Role::Button, state.ui_texts.transfer_cancel_name,
          frame.transfer.cancel_button);
      out.back().description = "Escape";  // the key that does the same
    }
    // Rebasing
    add(out, std::string(ID_CONTINUE_REBASE), Role::Button, state.ui_texts.continue_rebase,
        frame.rebase_buttons.continue_button, false, state.remote_active);
    add(out, std::string(ID_SKIP_COMMIT), Role::Button, state.ui_texts.skip_commit,
        frame.rebase_buttons.skip_button, false, state.remote_active);
    add(out, std::string(ID_ABORT_REBASE), Role::Button, state.ui_texts.abort_rebase,
        frame.rebase_buttons.abort_button, false, state.remote_active);
    add(out, std::string(ID_DIFF_LAYOUT), Role::Button, state.ui_texts.diff_layout_name,
        frame.diff_layout_switch);
    add(out, std::string(ID_SYNTAX), Role::Button, state.ui_texts.syntax_name, frame.syntax_toggle);
    // Reading the diff: the view menu and, while open, its entries.
    add_view_menu_controls(out, state.view_menu_labels, state.view_menu, frame.view_menu,
                           state.view.wrap_lines, state.view.show_whitespace, state.view.theme);
    add(out, std::string(ID_REFRESH), Role::Button, state.ui_texts.refresh_name,
        frame.refresh_button);
  }

  // The screen's own controls come after the bands. On Changes the panel's controls need the panel
  // to have been drawn, and the diff's are skipped while the flap covers it.
  switch (state.screen) {
    case Screen::Changes:
      if (frame.changes_panel_drawn) add_changes(out, state, frame);
      if (!covered) add_diff(out, state, frame);
      break;
    case Screen::History:
      add_history(out, state, frame);
      // Bringing work together: the commit detail's actions.
      for (const CommitActionHit& hit : frame.commit_action_hits) {
        // Armed only for a hard reset already pending for the selected commit's id, which switches
        // the button to its armed wording.
        const bool armed = hit.action == CommitAction::ResetHard &&
                           state.selected_commit_info() != nullptr &&
                           state.pending.is_reset_hard(state.selected_commit_info()->id);
        add(out, commit_action_id(hit.action), Role::Button,
            commit_action_name(hit.action, frame.commit_action_commit, armed, state.ui_texts),
            hit.rect, false, state.remote_active);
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
                              state.screen == Screen::History, state.ui_texts.commit_row_name);
  }
  return out;
}

// Searches depth first, testing each node before its children, and returns the first match. The
// pointer refers into controls and stays valid only while that vector is unchanged.
const AccessNode* find_control(const std::vector<AccessNode>& controls, std::string_view id) {
  for (const AccessNode& n : controls) {
    if (n.id == id) return &n;
    if (const AccessNode* inner = find_control(n.children, id)) return inner;
  }
  return nullptr;
}

}  // namespace gitclient
