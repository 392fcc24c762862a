// Staging lines: picking lines of the selected change's diff with the
// pointer and the keyboard, the buttons that stage, unstage and discard
// them, and the line operations as dispatched.
#include <algorithm>

#include "app/git_client_app.h"
#include "app/status_texts.h"
#include "diff/line_selection.h"
#include "draw/window.h"
#include "engine/line_ops.h"

namespace gitclient {
namespace {

// Failure codes for dispatched line operations: a check that fails before running (wrong list, no
// repository, unparsable lines), or a failure of the operation itself.
constexpr std::string_view kCheckFailed = "git.invalid_operation";
constexpr std::string_view kOperationFailed = "git.operation_failed";

shell::DispatchOutcome fail(std::string_view code, std::string message) {
  return shell::DispatchOutcome::failed(std::string(code), std::move(message));
}

// Linear search returning the first matching index, or nullopt when the path is not listed.
std::optional<std::size_t> find_path(const std::vector<ChangeEntry>& list,
                                     const std::string& path) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i].path == path) return i;
  }
  return std::nullopt;
}

// An out-of-range index is simply not a change, so callers may pass any row's line.
bool is_change(const FileDiff& diff, std::size_t i) {
  return i < diff.lines.size() &&
         (diff.lines[i].kind == DiffLineKind::Added || diff.lines[i].kind == DiffLineKind::Removed);
}

// The display line drawn under `p`; with `any_x`, the row at p's height.
std::optional<std::size_t> row_at(const WindowFrame& f, shell::Point p, bool any_x) {
  for (const DiffRowHit& row : f.diff_rows) {
    // With any_x only the vertical band counts, so a drag that leaves the body sideways still
    // picks the row at that height; the first matching row wins.
    const bool inside = any_x ? row.rect.top <= p.y && p.y < row.rect.bottom : row.rect.contains(p);
    if (inside) return row.line;
  }
  return std::nullopt;
}

// Scrolls the diff by a row when display line `line` (just picked by a key
// that moved one line `down` or up) is cut by the body's edge or lies just
// beyond it, by the rows of the last frame.
void reveal_diff_line(AppState& state, const WindowFrame& f, std::size_t line, bool down) {
  double row_height = 0;
  std::optional<shell::Rect> shown;
  for (const DiffRowHit& row : f.diff_rows) {
    // The full row height is the tallest row in the frame; a row clipped by the body's edge is
    // shorter.
    row_height = std::max(row_height, row.rect.height());
    if (row.line == line) shown = row.rect;
  }
  // No rows drawn: nothing to measure, so no scroll.
  if (row_height <= 0) return;
  const double limit = std::max(0.0, f.diff_content_height - f.diff_body.height());
  double by = 0;
  // Example with 20-pixel rows: a line that is not drawn scrolls by 20 down or -20 up; one drawn
  // only 8 pixels tall scrolls by 12 or -12, exposing its hidden part; the 0.5 tolerance ignores
  // rounding.
  if (!shown) {
    by = down ? row_height : -row_height;  // beyond an edge of the body
  } else if (shown->height() + 0.5 < row_height) {
    by = down ? row_height - shown->height() : shown->height() - row_height;
  }
  // Clamped to between 0 and content height minus body height, so scrolling never passes either
  // end.
  state.diff_scroll = std::clamp(state.diff_scroll + by, 0.0, limit);
}

// One line operation on `path` of `area`.
struct LineRun {
  LineButtonKind kind;
  ChangeArea area;
  std::string path;
  LineSelection lines;
  // The diff text the lines were picked from, or nullopt when a script names the lines.
  std::optional<std::string> seen;
};

// Runs `run`; on success the selection stays on the file where it is still
// listed (an untracked file with some lines staged is listed as unstaged),
// scrolled as it was.
void run_line_operation_on(GitClientApp& app, const LineRun& run) {
  AppState& s = app.state();
  // Nothing runs while a remote operation is busy, not even the clearing of the pending
  // confirmation.
  if (app.remote_busy()) return;
  s.pending = PendingConfirmation::none();
  // Without a repository root (the sample) there is nothing to run.
  if (!s.root) return;
  // Saved here and restored after select_change below, so the view keeps its place.
  const double scroll = s.diff_scroll;
  app.drain_before_own_step();
  Status result =
      run.kind == LineButtonKind::Stage ? stage_lines(*s.root, run.path, run.lines, false, run.seen)
      : run.kind == LineButtonKind::Unstage ? unstage_lines(*s.root, run.path, run.lines, run.seen)
                                            : discard_lines(*s.root, run.path, run.lines, run.seen);
  // finish_paths takes the result and the touched path; a status_error set afterwards means
  // failure, and the selection is left alone.
  app.finish_paths(result, {run.path});
  if (s.status_error) return;
  // Example: staging lines of an untracked file looks in Untracked, misses, then finds the file
  // under Unstaged and selects it there. If neither list holds it, the selection stays as
  // finish_paths left it.
  for (const ChangeArea area : {run.area, ChangeArea::Unstaged}) {
    if (const auto i = find_path(s.list(area), run.path)) {
      app.select_change(area, *i);
      s.diff_scroll = scroll;
      return;
    }
  }
}

}  // namespace

void GitClientApp::act_on_picked_lines(LineButtonKind kind) {
  const ChangeEntry* entry = state_.selected_change();
  // Must come before selected_diff, because the diff may not be loaded yet.
  ensure_selected_diff();  // Opening large repositories
  const FileDiff* diff = state_.selected_diff();
  if (entry == nullptr || diff == nullptr) return;
  const ChangeArea area = *state_.selected_area;
  const bool staged = area == ChangeArea::Staged;
  // Yields nothing when there is no pick for this file and side.
  const auto picked = resolve_pick(diff, entry->path, staged, state_.line_pick);
  if (!picked) return;
  // Staged lines cannot be discarded; a discard on the staged side does nothing.
  if (kind == LineButtonKind::Discard && staged) return;
  if (!state_.root) {
    // The sample repository stages and unstages whole files only.
    if (kind != LineButtonKind::Discard) toggle_change(area, state_.selected_index);
    return;
  }
  // The picked rows become line-selection text, which is parsed back; a parse failure stops
  // silently.
  auto lines = parse_line_selection(picked_lines_text(*diff, *picked));
  if (!lines) return;
  std::optional<std::string> seen;
  // The shown diff text goes along as `seen` when the diff carries one.
  if (diff->text != nullptr) seen = *diff->text;
  run_line_operation_on(*this,
                        LineRun{kind, area, entry->path, std::move(*lines), std::move(seen)});
}

std::optional<shell::DispatchOutcome> GitClientApp::run_line_operation(
    const GitClientOperation& operation) {
  LineButtonKind kind = LineButtonKind::Stage;
  const std::string* path = nullptr;
  const std::string* text = nullptr;
  // Only the three line operations are handled; any other alternative returns nullopt so another
  // handler can take it.
  if (const auto* stage = std::get_if<op::StageLines>(&operation)) {
    path = &stage->path;
    text = &stage->lines;
  } else if (const auto* unstage = std::get_if<op::UnstageLines>(&operation)) {
    kind = LineButtonKind::Unstage;
    path = &unstage->path;
    text = &unstage->lines;
  } else if (const auto* discard = std::get_if<op::DiscardLines>(&operation)) {
    kind = LineButtonKind::Discard;
    path = &discard->path;
    text = &discard->lines;
  } else {
    return std::nullopt;
  }
  const RepoSnapshot& s = state_.snapshot;
  std::optional<ChangeArea> area;
  // Unstaging needs the path in the staged list. Stage and discard look under unstaged, then
  // untracked, and the list found becomes the area to reselect.
  if (kind == LineButtonKind::Unstage) {
    if (find_path(s.staged, *path)) area = ChangeArea::Staged;
    if (!area) return fail(kCheckFailed, message(MSG_TEXT_FILE_IS_NO_LONGER_STAGED));
  } else {
    if (find_path(s.unstaged, *path)) {
      area = ChangeArea::Unstaged;
    } else if (find_path(s.untracked, *path)) {
      area = ChangeArea::Untracked;
    }
    if (!area) {
      return fail(kCheckFailed, kind == LineButtonKind::Stage ? "file is no longer unstaged"
                                                              : "file has no worktree changes");
    }
  }
  // Checked after the list lookup, so a file that is no longer listed is reported before a missing
  // repository.
  if (!state_.root)
    return fail(kCheckFailed, message(MSG_TEXT_PICKING_LINES_REQUIRES_A_REAL_REPOSITORY));
  auto lines = parse_line_selection(*text);
  // The parser's own message becomes the failure text.
  if (!lines) return fail(kCheckFailed, lines.error().text());
  // A script names the lines itself: no second click, no shown patch.
  run_line_operation_on(*this, LineRun{kind, *area, *path, std::move(*lines), std::nullopt});
  // run_line_operation_on reports errors only through status_error, which becomes the
  // operation-failed outcome.
  if (state_.status_error) return fail(kOperationFailed, *state_.status_error);
  return shell::DispatchOutcome::ok();
}

bool GitClientApp::press_diff_line(shell::Point p, bool extend) {
  // Works only on the Changes screen with no overlay and with the point inside the diff body;
  // otherwise the press is left to other handlers.
  if (state_.screen != Screen::Changes || state_.overlay != Overlay::None) return false;
  const WindowFrame& f = frame();
  if (f.overlaid || !f.diff_body.contains(p)) return false;
  const ChangeEntry* entry = state_.selected_change();
  ensure_selected_diff();  // Opening large repositories
  const FileDiff* diff = state_.selected_diff();
  if (entry == nullptr || diff == nullptr) return false;
  const auto line = row_at(f, p, false);
  // Only lines inside a hunk body can be picked; anything else returns false.
  if (!line || !is_hunk_body_line(*diff, *line)) return false;
  note_key_pane(p);
  state_.pending = PendingConfirmation::none();
  const bool staged = *state_.selected_area == ChangeArea::Staged;
  // An extending press keeps the existing anchor if it is for the same file and side and still
  // lies in a hunk body; otherwise a fresh pick starts at the pressed line. Either way the cursor
  // moves there and dragging begins.
  LinePick& pick = state_.line_pick.emplace(
      state_.line_pick && extend && state_.line_pick->path == entry->path &&
              state_.line_pick->staged == staged &&
              is_hunk_body_line(*diff, state_.line_pick->anchor)
          ? *state_.line_pick
          : LinePick{entry->path, staged, *line, *line, false});
  pick.cursor = *line;
  pick.dragging = true;
  return true;
}

bool GitClientApp::drag_diff_line(shell::Point p) {
  if (!state_.line_pick || !state_.line_pick->dragging) return false;
  const auto line = row_at(frame(), p, true);
  // While dragging, the event is consumed even over no row or over the same row; only a new line
  // moves the cursor.
  if (!line || *line == state_.line_pick->cursor) return true;
  state_.line_pick->cursor = *line;
  return true;
}

bool GitClientApp::handle_line_key(const shell::Event& event) {
  // Ctrl, Alt and Meta combinations are left to other handlers; Shift is checked for each key.
  if (event.modifiers.ctrl || event.modifiers.alt || event.modifiers.meta) return false;
  const ChangeEntry* entry = state_.selected_change();
  ensure_selected_diff();  // Opening large repositories
  const FileDiff* diff = state_.selected_diff();
  if (entry == nullptr || diff == nullptr) return false;
  const bool staged = *state_.selected_area == ChangeArea::Staged;
  // `ours`: the existing pick is for this file and side and has a valid anchor; only such a pick
  // is extended or cleared.
  const bool ours = state_.line_pick && state_.line_pick->path == entry->path &&
                    state_.line_pick->staged == staged &&
                    is_hunk_body_line(*diff, state_.line_pick->anchor);
  const auto picked = resolve_pick(diff, entry->path, staged, state_.line_pick);
  switch (event.key) {
    case shell::Key::Escape:
      if (!ours) return false;
      state_.line_pick.reset();
      // Escape also withdraws a pending discard-lines confirmation.
      if (state_.pending.is_discard_lines()) state_.pending = PendingConfirmation::none();
      return true;
    case shell::Key::ArrowDown:
    case shell::Key::ArrowUp: {
      if (!event.modifiers.shift) return false;
      const bool down = event.key == shell::Key::ArrowDown;
      state_.pending = PendingConfirmation::none();
      if (!ours) {
        // The first (Shift+Down) or last (Shift+Up) added or removed line in
        // view, else of the whole diff.
        std::optional<std::size_t> found;
        for (const DiffRowHit& row : frame().diff_rows) {
          // Rows with empty rects are out of view and skipped; among visible changed lines, the
          // smallest index wins going down and the largest going up.
          if (!is_change(*diff, row.line) || row.rect.is_empty()) continue;
          if (!found || (down ? row.line < *found : row.line > *found)) found = row.line;
        }
        // Falls back to scanning the whole diff from the top going down, or from the bottom going
        // up.
        for (std::size_t k = 0; !found && k < diff->lines.size(); ++k) {
          const std::size_t i = down ? k : diff->lines.size() - 1 - k;
          if (is_change(*diff, i)) found = i;
        }
        if (found) state_.line_pick = LinePick{entry->path, staged, *found, *found, false};
        return true;
      }
      LinePick& pick = *state_.line_pick;
      // At index 0, Up stays at 0 instead of wrapping the unsigned index.
      const std::size_t next = down ? pick.cursor + 1 : pick.cursor - (pick.cursor > 0 ? 1 : 0);
      // The pick stays inside the anchor's hunk.
      if (is_hunk_body_line(*diff, next) &&
          diff->lines[next].hunk == diff->lines[pick.anchor].hunk) {
        pick.cursor = next;
        reveal_diff_line(state_, frame(), next, down);
      }
      return true;
    }
    case shell::Key::Enter:
      if (!picked) return false;
      // Enter moves the picked lines to the other side: unstage when staged, stage otherwise.
      act_on_picked_lines(staged ? LineButtonKind::Unstage : LineButtonKind::Stage);
      return true;
    case shell::Key::Delete:
      // Delete works only on the unstaged side of a real repository: the first press asks for
      // confirmation, the second discards.
      if (!picked || staged || !state_.root) return false;
      if (state_.pending.is_discard_lines()) {
        act_on_picked_lines(LineButtonKind::Discard);
      } else {
        state_.pending = PendingConfirmation::discard_lines();
      }
      return true;
    default:
      return false;
  }
}

bool GitClientApp::click_line_button(shell::Point p) {
  for (const LineButton& b : frame().line_buttons) {
    if (!b.rect.contains(p)) continue;
    // Stage and unstage act on one click and drop any pending confirmation; discard needs a second
    // click while its confirmation is pending.
    if (b.kind != LineButtonKind::Discard) {
      state_.pending = PendingConfirmation::none();
      act_on_picked_lines(b.kind);
    } else if (state_.pending.is_discard_lines()) {
      act_on_picked_lines(LineButtonKind::Discard);
    } else {
      state_.pending = PendingConfirmation::discard_lines();
    }
    // The first button that contains the point takes the click.
    return true;
  }
  return false;
}

}  // namespace gitclient
