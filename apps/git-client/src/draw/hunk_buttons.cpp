/*
 * Places and paints the buttons at the right end of a diff hunk's row. place_hunk_buttons lays
 * them out from right to left: a stage or unstage toggle, and a discard button only for unstaged
 * hunks. paint_hunk_buttons draws that placement and records the visible part of each button for
 * clicks. Its result is what paint needs, and text_limit marks where the row's text must stop.
 */
#include "draw/hunk_buttons.h"

#include <string>

#include "shell/button.h"

namespace gitclient {
namespace {

using shell::Button;
using shell::ButtonStyle;
using shell::FontWeight;
using shell::Rect;

constexpr double kLabelSize = 11;

// The label's width plus 20 (the tiny excess keeps the label from being
// elided by rounding), as every hunk button.
double button_width(const shell::TextRenderer& text, std::string_view label) {
  return text.measure_weighted(label, kLabelSize, FontWeight::Semibold).width + 20 + 1e-6;
}

}  // namespace

HunkButtonsPlace place_hunk_buttons(const shell::TextRenderer& text, const shell::Theme& theme,
                                    const Rect& row, std::size_t hunk,
                                    const DiffBodyOptions& options) {
  HunkButtonsPlace p;
  p.hunk = hunk;
  p.toggle_label = options.staged ? options.texts->unstage_hunk : options.texts->stage_hunk;
  // Buttons stack leftwards from the row's right edge less control_gap, each inset 2 from top and
  // bottom.
  const double right = row.right - theme.control_gap;
  p.toggle = Rect{right - button_width(text, p.toggle_label), row.top + 2, right, row.bottom - 2};
  double leftmost = p.toggle.left;
  if (!options.staged) {
    p.discard_label = options.armed_hunk == hunk ? options.texts->discard_hunk_armed
                                                 : options.texts->discard_hunk;
    const double r = p.toggle.left - theme.control_gap;
    p.discard = Rect{r - button_width(text, p.discard_label), row.top + 2, r, row.bottom - 2};
    leftmost = p.discard->left;
  }
  // With a right edge of 500, a control_gap of 8 and a staged toggle 60 wide, the toggle spans 432
  // to 492 and text_limit is 424.
  p.text_limit = leftmost - theme.control_gap;
  return p;
}

void paint_hunk_buttons(shell::Canvas& canvas, const shell::TextRenderer& text,
                        const shell::Theme& theme, const HunkButtonsPlace& p,
                        const DiffBodyOptions& options, const Rect& visible,
                        std::vector<HunkButton>& out) {
  const bool hovered = options.hovered_hunk == p.hunk;
  Button toggle{std::string(p.toggle_label), hovered ? ButtonStyle::Emphasised : ButtonStyle::Plain,
                kLabelSize, FontWeight::Semibold, 5};
  toggle.disabled = options.busy;
  toggle.paint(canvas, text, theme, p.toggle);
  // Only the part inside visible is recorded, so a scrolled-off button gets no click area; false
  // marks the toggle and true the discard.
  if (const Rect shown = p.toggle.intersect(visible); !shown.is_empty()) {
    out.push_back(HunkButton{p.hunk, shown, false});
  }
  if (!p.discard) return;
  const bool armed = options.armed_hunk == p.hunk;
  Button discard{std::string(p.discard_label),
                 hovered || armed ? ButtonStyle::Destructive : ButtonStyle::QuietDestructive,
                 kLabelSize, FontWeight::Semibold, 5};
  discard.disabled = options.busy;
  discard.paint(canvas, text, theme, *p.discard);
  if (const Rect shown = p.discard->intersect(visible); !shown.is_empty()) {
    out.push_back(HunkButton{p.hunk, shown, true});
  }
}

}  // namespace gitclient
