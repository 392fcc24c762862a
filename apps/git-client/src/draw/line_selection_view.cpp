/*
 * Turns a LinePick (anchor and cursor indices into a FileDiff's display lines) into a PickedLines
 * range cut to the body of the anchor's hunk, tests lines against that range, writes it out as
 * line-operation text, and paints the tint and the line buttons on the hunk header row. Callers
 * resolve the pick first and pass the result to is_picked_line and picked_lines_text.
 * draw_line_buttons places the buttons right to left and returns the leftmost edge, so the header
 * text can end there.
 */
#include "draw/line_selection_view.h"

#include <algorithm>

#include "diff/line_selection.h"
#include "shell/button.h"

namespace gitclient {
namespace {

bool is_change(const DiffLine& line) {
  return line.kind == DiffLineKind::Added || line.kind == DiffLineKind::Removed;
}

}  // namespace

// An index past the end gives false rather than reading out of range. A Context line with neither
// an old nor a new number does not count as a body line.
bool is_hunk_body_line(const FileDiff& diff, std::size_t i) {
  if (i >= diff.lines.size()) return false;
  const DiffLine& line = diff.lines[i];
  return is_change(line) || (line.kind == DiffLineKind::Context && (line.has_old || line.has_new));
}

std::optional<PickedLines> resolve_pick(const FileDiff* diff, const std::string& path, bool staged,
                                        const std::optional<LinePick>& pick) {
  // A pick made on another file, or on the other side (staged or unstaged), does not apply here
  // and yields nothing.
  if (diff == nullptr || !pick || pick->path != path || pick->staged != staged) return std::nullopt;
  // Only the anchor must be a body line. The cursor only has to be in range, because it is clamped
  // into the anchor's hunk below.
  if (!is_hunk_body_line(*diff, pick->anchor) || pick->cursor >= diff->lines.size())
    return std::nullopt;
  const std::size_t hunk = diff->lines[pick->anchor].hunk;
  if (hunk >= diff->hunks.size()) return std::nullopt;
  const DiffHunk& h = diff->hunks[hunk];
  // The header line is not a line of the hunk's body.
  const std::size_t body_first = h.first_line + 1;
  const std::size_t body_last = h.end_line - 1;
  if (body_first > body_last) return std::nullopt;
  PickedLines out;
  out.hunk = hunk;
  // Clamping cuts a drag that left the hunk: with anchor 12, cursor 30 and body 11..14, the range
  // becomes 12..14.
  out.first = std::clamp(std::min(pick->anchor, pick->cursor), body_first, body_last);
  out.last = std::clamp(std::max(pick->anchor, pick->cursor), body_first, body_last);
  // A range that holds only context lines is not a pick.
  for (std::size_t i = out.first; i <= out.last; ++i) {
    if (is_change(diff->lines[i])) return out;
  }
  return std::nullopt;
}

bool is_picked_line(const FileDiff& diff, const PickedLines& picked, std::size_t i) {
  // The size check keeps a PickedLines from an earlier, longer diff from reading past the end.
  return i >= picked.first && i <= picked.last && i < diff.lines.size() && is_change(diff.lines[i]);
}

std::string picked_lines_text(const FileDiff& diff, const PickedLines& picked) {
  std::vector<uint32_t> added;
  std::vector<uint32_t> removed;
  // Added lines are named by their new file numbers and removed lines by their old ones; context
  // lines in the range are skipped.
  for (std::size_t i = picked.first; i <= picked.last && i < diff.lines.size(); ++i) {
    const DiffLine& line = diff.lines[i];
    if (line.kind == DiffLineKind::Added && line.has_new) added.push_back(line.new_number);
    if (line.kind == DiffLineKind::Removed && line.has_old) removed.push_back(line.old_number);
  }
  return join_line_selections(line_selection_text(LineSide::Removed, std::move(removed)),
                              line_selection_text(LineSide::Added, std::move(added)));
}

void tint_picked_row(shell::Canvas& canvas, const shell::Theme& theme, const shell::Rect& row) {
  // A translucent accent wash (alpha 52) across the row, then an opaque accent bar 3 wide along
  // its left edge.
  canvas.fill_rect(row, theme.colors.accent.with_alpha(52));
  canvas.fill_rect(shell::Rect{row.left, row.top, row.left + 3, row.bottom}, theme.colors.accent);
}

double draw_line_buttons(shell::Canvas& canvas, const shell::TextRenderer& text,
                         const shell::Theme& theme, const shell::Rect& row, const shell::Rect& body,
                         const LineButtonsOptions& options, std::vector<LineButton>& out) {
  using shell::Button;
  using shell::ButtonStyle;
  using shell::FontWeight;
  const auto width = [&](std::string_view label) {
    return text.measure_weighted(label, 11, FontWeight::Semibold).width + 20 + 1e-6;
  };
  // right starts one control gap inside the row's right end. Each placed button moves it to its
  // own left edge minus another gap.
  double right = row.right - theme.control_gap;
  const auto place = [&](LineButtonKind kind, std::string_view label, ButtonStyle style) {
    const shell::Rect rect{right - width(label), row.top + 2, right, row.bottom - 2};
    Button button{std::string(label), style, 11, FontWeight::Semibold, 5};
    button.disabled = options.busy;
    button.paint(canvas, text, theme, rect);
    // The whole button is painted, but only the part inside body is recorded. A button scrolled
    // fully out records nothing, so out can hold fewer entries than were painted.
    if (const shell::Rect shown = rect.intersect(body); !shown.is_empty()) {
      out.push_back(LineButton{kind, shown});
    }
    right = rect.left - theme.control_gap;
    return rect.left;
  };
  // The toggle is placed first so it sits rightmost. Discard goes to its left only on the unstaged
  // side, and being armed switches it to the "?" label and the Destructive style for the second
  // click.
  double leftmost =
      place(options.staged ? LineButtonKind::Unstage : LineButtonKind::Stage,
            options.staged ? options.texts->unstage_lines : options.texts->stage_lines,
            ButtonStyle::Emphasised);
  if (!options.staged) {
    leftmost =
        place(LineButtonKind::Discard,
              options.armed ? options.texts->discard_lines_armed : options.texts->discard_lines,
              options.armed ? ButtonStyle::Destructive : ButtonStyle::QuietDestructive);
  }
  return leftmost;
}

}  // namespace gitclient
