// The window's and the dispatcher's rebase operations: rebasing the current
// branch onto another, running a todo list, and continuing, skipping or
// aborting the rebase in progress.
#include <cctype>
#include <utility>

#include "app/error_texts.h"
#include "app/git_client_app.h"
#include "app/status_texts.h"
#include "draw/window.h"
#include "engine/rebase_ops.h"

namespace gitclient {
namespace {

// What the status line says after a rebase step that succeeded: where it
// stopped, or that it is done.
std::string rebase_notice(const shell::I18nManager& catalogue, const RepoSnapshot& snapshot,
                          const std::string& done) {
  // Callers pass the snapshot as it stands after their finish() call, so a rebase still in
  // progress means git stopped partway: on conflicts when any are listed, otherwise at a commit to
  // amend. Only when no rebase remains is the `done` text shown.
  if (snapshot.in_progress.kind != OperationKind::Rebase) return done;
  if (!snapshot.conflicts.empty())
    return catalogue.lookup(MSG_TEXT_REBASE_STOPPED_ON_CONFLICTS_RESOLVE_THEM);
  return catalogue.lookup(MSG_TEXT_REBASE_STOPPED_AMEND_THE_COMMIT_IF);
}

}  // namespace

void GitClientApp::rebase_onto_branch(const std::string& name) {
  if (remote_busy() || !state_.root) return;
  // The plan head and the branch label are read before the rebase so they can be compared with the
  // state afterwards. If the head is the same afterwards, nothing was replayed: with "abc" before
  // and after, the notice says the branch is up to date. If no head could be read before, the step
  // counts as changed.
  const std::optional<std::string> before = rebase_plan_head(*state_.root);
  const std::string branch = state_.snapshot.head_label;
  const Status result = rebase_onto(*state_.root, name);
  finish(result);
  if (!result.ok()) return;
  // As git says when the branch already contains `name`.
  const bool unchanged = before && before == rebase_plan_head(*state_.root);
  state_.status_notice =
      rebase_notice(catalogue_, state_.snapshot,
                    unchanged ? catalogue_.format(MSG_STATUS_UP_TO_DATE, {{"branch", branch}})
                              : catalogue_.format(MSG_STATUS_REBASED_ONTO, {{"name", name}}));
}

// Like the other rebase steps here, this does nothing while a remote operation runs or no
// repository is open; finish() handles the result and only a success sets the notice.
void GitClientApp::continue_rebase_now() {
  if (remote_busy() || !state_.root) return;
  const Status result = continue_rebase(*state_.root);
  finish(result);
  if (result.ok())
    state_.status_notice =
        rebase_notice(catalogue_, state_.snapshot, message(MSG_TEXT_REBASE_FINISHED));
}

void GitClientApp::skip_rebase_commit_now() {
  if (remote_busy() || !state_.root) return;
  const Status result = skip_rebase_commit(*state_.root);
  finish(result);
  if (result.ok())
    state_.status_notice =
        rebase_notice(catalogue_, state_.snapshot, message(MSG_TEXT_REBASE_FINISHED));
}

// The notice is set directly rather than through rebase_notice.
void GitClientApp::abort_rebase_now() {
  if (remote_busy() || !state_.root) return;
  const Status result = abort_rebase(*state_.root);
  finish(result);
  if (result.ok()) state_.status_notice = message(MSG_TEXT_REBASE_ABORTED);
}

void GitClientApp::run_interactive_rebase(const std::string& base, const std::string& todo) {
  if (remote_busy() || !state_.root) return;
  const Status result = interactive_rebase(*state_.root, base, todo);
  finish(result);
  if (result.ok())
    state_.status_notice =
        rebase_notice(catalogue_, state_.snapshot, message(MSG_TEXT_REBASE_FINISHED));
}

}  // namespace gitclient

// ------------------------------------------------------------ the list

namespace gitclient {

// The selected commit is the base; the commits the engine lists after it each become a row
// starting as Pick. An engine error or an empty list goes to the status line and leaves any open
// plan as it was.
void GitClientApp::open_rebase_plan() {
  if (remote_busy() || !state_.root) return;
  const CommitInfo* base = state_.selected_commit_info();
  if (base == nullptr) return;
  auto items = interactive_rebase_plan(*state_.root, base->id);
  if (!items.ok()) {
    state_.status_error = error_reason(catalogue_, items.error());
    return;
  }
  if (items->empty()) {
    state_.status_error =
        catalogue_.format(MSG_STATUS_NOTHING_TO_REBASE, {{"id", short_id(base->id)}});
    return;
  }
  RebasePlan plan;
  plan.base = base->id;
  for (const TodoItem& item : *items)
    plan.rows.push_back(RebasePlanRow{item.id, item.subject, PlanAction::Pick});
  // When no head can be read, plan.head keeps its default and is passed as such to the run.
  if (const auto head = rebase_plan_head(*state_.root)) plan.head = *head;
  state_.status_error.reset();
  state_.rebase_plan = std::move(plan);
}

void GitClientApp::close_rebase_plan() {
  state_.rebase_plan.reset();
}

// Rows out of range are ignored, so ArrowDown on the last row does nothing.
void GitClientApp::select_plan_row(std::size_t row) {
  if (state_.rebase_plan && row < state_.rebase_plan->rows.size())
    state_.rebase_plan->selected = row;
}

// Swaps the row with its neighbour `step` away and moves the selection with it. Moves past either
// end are dropped: row 0 with step -1 gives -1, and row 2 of 3 with step 1 gives 3.
void GitClientApp::move_plan_row(std::size_t row, int step) {
  if (!state_.rebase_plan) return;
  auto& rows = state_.rebase_plan->rows;
  if (row >= rows.size()) return;
  const std::ptrdiff_t to = static_cast<std::ptrdiff_t>(row) + step;
  if (to < 0 || to >= static_cast<std::ptrdiff_t>(rows.size())) return;
  std::swap(rows[row], rows[static_cast<std::size_t>(to)]);
  state_.rebase_plan->selected = static_cast<std::size_t>(to);
}

void GitClientApp::set_plan_action(std::size_t row, PlanAction action) {
  if (!state_.rebase_plan || row >= state_.rebase_plan->rows.size()) return;
  state_.rebase_plan->rows[row].action = action;
  state_.rebase_plan->selected = row;
}

// Steps to the next action in enum order and wraps at PLAN_ACTION_NAMES.size(). This relies on the
// enum values running 0..N-1 in that table's order.
void GitClientApp::cycle_plan_action(std::size_t row) {
  if (!state_.rebase_plan || row >= state_.rebase_plan->rows.size()) return;
  const auto next =
      static_cast<uint8_t>((static_cast<std::size_t>(state_.rebase_plan->rows[row].action) + 1) %
                           PLAN_ACTION_NAMES.size());
  set_plan_action(row, static_cast<PlanAction>(next));
}

// The plan is copied before the run. It is closed only on success, so after a failure the user can
// adjust it and run it again.
void GitClientApp::run_rebase_plan() {
  if (!state_.rebase_plan || remote_busy() || !state_.root) return;
  const RebasePlan plan = *state_.rebase_plan;
  const Status result =
      interactive_rebase(*state_.root, plan.base, plan_todo_text(plan), plan.head);
  finish(result);
  if (!result.ok()) return;
  state_.rebase_plan.reset();
  state_.status_notice =
      rebase_notice(catalogue_, state_.snapshot, message(MSG_TEXT_REBASE_FINISHED));
}

// With no plan open, only the interactive rebase button is handled. With a plan open, every click
// inside the panel is consumed, even on empty space. Within a row, the action, up and down
// controls are tested before the whole row, so a hit on a control wins over the row area it lies
// in. Pressing the row itself selects it and starts a drag.
bool GitClientApp::click_rebase_plan(shell::Point p) {
  const WindowFrame& f = frame();
  if (!state_.rebase_plan) {
    if (f.interactive_rebase_button.contains(p)) {
      open_rebase_plan();
      return true;
    }
    return false;
  }
  if (!f.rebase_plan || !f.rebase_plan->panel.contains(p)) return false;
  const RebasePlanFrame& plan = *f.rebase_plan;
  if (plan.run_button.contains(p)) {
    run_rebase_plan();
  } else if (plan.cancel_button.contains(p)) {
    close_rebase_plan();
  } else {
    for (const RebasePlanRowFrame& row : plan.rows) {
      if (row.action.contains(p)) {
        cycle_plan_action(row.index);
      } else if (row.up.contains(p)) {
        move_plan_row(row.index, -1);
      } else if (row.down.contains(p)) {
        move_plan_row(row.index, 1);
      } else if (row.row.contains(p)) {
        select_plan_row(row.index);
        state_.rebase_plan->dragging = row.index;
      } else {
        continue;
      }
      break;
    }
  }
  return true;
}

// Finds the row under the pointer, allowing 4 units below each row's bottom, and walks the held
// row there one swap at a time, shifting the rows between by one. For example, held 1 over row 4
// gives the swaps 1↔2, 2↔3 and 3↔4, and the held row becomes 4. Returns true while a drag is
// active, even off every row.
bool GitClientApp::drag_rebase_plan(shell::Point p) {
  if (!state_.rebase_plan || !state_.rebase_plan->dragging || !frame().rebase_plan) return false;
  std::size_t held = *state_.rebase_plan->dragging;
  for (const RebasePlanRowFrame& row : frame().rebase_plan->rows) {
    if (p.y < row.row.top || p.y >= row.row.bottom + 4 || row.index == held) continue;
    while (held != row.index) {
      const int step = row.index > held ? 1 : -1;
      move_plan_row(held, step);
      held = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(held) + step);
    }
    state_.rebase_plan->dragging = held;
    break;
  }
  return true;
}

bool GitClientApp::handle_rebase_plan_key(const shell::Event& event) {
  if (!state_.rebase_plan) return false;
  RebasePlan& plan = *state_.rebase_plan;
  const std::size_t row = plan.selected;
  // Escape closes and Enter runs. An arrow moves the selection, or moves the row itself with Alt.
  // Key::None (typed text) falls through to the letter shortcuts below; any other key is left to
  // the caller.
  switch (event.key) {
    case shell::Key::Escape:
      close_rebase_plan();
      return true;
    case shell::Key::Enter:
      run_rebase_plan();
      return true;
    case shell::Key::ArrowUp:
    case shell::Key::ArrowDown: {
      const int step = event.key == shell::Key::ArrowDown ? 1 : -1;
      if (event.modifiers.alt) {
        move_plan_row(row, step);
      } else if (step < 0 && row > 0) {
        select_plan_row(row - 1);
      } else if (step > 0) {
        select_plan_row(row + 1);
      }
      return true;
    }
    case shell::Key::None:
      break;
    default:
      return false;
  }
  if (event.modifiers.ctrl || event.modifiers.alt || event.modifiers.meta) return false;
  static constexpr std::pair<char, PlanAction> kKeys[] = {
      {'p', PlanAction::Pick},   {'r', PlanAction::Reword}, {'e', PlanAction::Edit},
      {'s', PlanAction::Squash}, {'f', PlanAction::Fixup},  {'d', PlanAction::Drop}};
  // A single typed letter, in either case and without Ctrl, Alt or Meta, sets the selected row's
  // action.
  if (event.text.size() != 1) return false;
  const char typed = static_cast<char>(std::tolower(static_cast<unsigned char>(event.text[0])));
  for (const auto& [key, action] : kKeys) {
    if (typed != key) continue;
    set_plan_action(row, action);
    return true;
  }
  return false;
}

}  // namespace gitclient
