/*
 * Draws the rebase controls: the three operation-bar buttons, the "Rebase onto" link, the
 * "Interactive rebase" button, and the interactive rebase plan panel with its run and cancel
 * buttons, title, hint and scrolled rows. Each draw function returns the rectangles it painted, so
 * the caller hit-tests clicks against the same geometry. The width helpers measure with the same
 * button_width the drawing uses.
 */
#include "draw/rebase_view.h"

#include <algorithm>
#include <string>

#include "shell/button.h"
#include "shell/catalogue.h"

namespace gitclient {
namespace {

using shell::Button;
using shell::ButtonStyle;
using shell::FontWeight;
using shell::Rect;
using shell::TextStyle;

constexpr double kButtonTextSize = 12;
constexpr double kBarMargin = 20;
const TextStyle kLinkStyle = TextStyle::ui(11.5, FontWeight::Semibold);

// A semibold label at kButtonTextSize, padded by 20 and a further 1e-6.
double button_width(const shell::TextRenderer& text, std::string_view label) {
  return text.measure_weighted(label, kButtonTextSize, FontWeight::Semibold).width + 20 + 1e-6;
}

}  // namespace

double rebase_buttons_width(const shell::TextRenderer& text, const shell::Theme& theme,
                            const UiTexts& texts) {
  // The three button widths plus three control gaps; kBarMargin is not part of this sum.
  return button_width(text, texts.continue_rebase) + button_width(text, texts.skip_commit) +
         button_width(text, texts.abort_rebase) + 3 * theme.control_gap;
}

RebaseButtons draw_rebase_buttons(shell::Canvas& canvas, const shell::TextRenderer& text,
                                  const shell::Theme& theme, const Rect& bar,
                                  const UiTexts& texts) {
  RebaseButtons out;
  // Starting kBarMargin inside the bar's right edge and moving left after each button, abort ends
  // up rightmost and continue leftmost. Each button is inset 6 from the bar's top and bottom.
  double right = bar.right - kBarMargin;
  const auto place = [&](std::string_view label, ButtonStyle style) {
    const Rect r{right - button_width(text, label), bar.top + 6, right, bar.bottom - 6};
    Button{std::string(label), style, kButtonTextSize, FontWeight::Semibold, 6}.paint(canvas, text,
                                                                                      theme, r);
    right = r.left - theme.control_gap;
    return r;
  };
  out.abort_button = place(texts.abort_rebase, ButtonStyle::Destructive);
  out.skip_button = place(texts.skip_commit, ButtonStyle::Plain);
  out.continue_button = place(texts.continue_rebase, ButtonStyle::Emphasised);
  return out;
}

double rebase_onto_link_width(const shell::TextRenderer& text, std::string_view label) {
  return text.measure_styled(label, kLinkStyle).width;
}

Rect draw_rebase_onto_link(shell::Canvas& canvas, const shell::TextRenderer& text,
                           const shell::Theme& theme, double left, double top,
                           std::string_view label) {
  text.draw_text_styled(canvas, label, {left, top}, kLinkStyle, theme.colors.link);
  // The hit rectangle pads the measured text width by 2 on each side and spans a fixed 20 pixels
  // from top - 2, whatever the font's height.
  return Rect{left - 2, top - 2, left + rebase_onto_link_width(text, label) + 2, top + 18};
}

Rect draw_interactive_rebase_button(shell::Canvas& canvas, const shell::TextRenderer& text,
                                    const shell::Theme& theme, const Rect& panel,
                                    std::string_view label) {
  const double w = button_width(text, label);
  // The button is 28 tall and inset 16 from the panel's right and bottom. If the panel is too
  // small to hold it, nothing is painted and an empty Rect is returned.
  const Rect r{panel.right - 16 - w, panel.bottom - 44, panel.right - 16, panel.bottom - 16};
  if (r.left < panel.left || r.top < panel.top) return {};
  Button{std::string(label), ButtonStyle::Plain, kButtonTextSize, FontWeight::Semibold, 6}.paint(
      canvas, text, theme, r);
  return r;
}

RebasePlanFrame draw_rebase_plan(shell::Canvas& canvas, const shell::TextRenderer& text,
                                 const shell::Theme& theme, const Rect& panel,
                                 const RebasePlan& plan, const UiTexts& texts) {
  const shell::Colors& c = theme.colors;
  RebasePlanFrame out;
  out.panel = panel;
  // The panel is cleared to the background first because the list is drawn over it.
  canvas.fill_rect(panel, c.background);
  const double left = panel.left + 20;
  double right = panel.right - 20;
  // Run is placed rightmost and cancel to its left. Afterwards right is cancel's left edge minus a
  // gap, and that bounds the title's width.
  const auto place = [&](std::string_view label, ButtonStyle style) {
    const Rect r{right - button_width(text, label), panel.top + 14, right, panel.top + 42};
    Button{std::string(label), style, kButtonTextSize, FontWeight::Semibold, 6}.paint(canvas, text,
                                                                                      theme, r);
    right = r.left - theme.control_gap;
    return r;
  };
  out.run_button = place(texts.run_rebase, ButtonStyle::Emphasised);
  out.cancel_button = place(texts.cancel_rebase_plan, ButtonStyle::Plain);

  const TextStyle title_style = TextStyle::ui(15, FontWeight::Semibold);
  out.title_text =
      shell::fill_placeholders(texts.interactive_rebase_onto, {{"commit", plan.base.substr(0, 7)}});
  text.draw_text_styled(
      canvas, text.elide_to_width_styled(out.title_text, title_style, std::max(right - left, 0.0)),
      {left, panel.top + 18}, title_style, c.text);
  // The title rectangle is kept at least 1 wide even when the buttons leave no room for it.
  out.title = Rect{left, panel.top + 14, std::max(right, left + 1), panel.top + 42};
  const TextStyle hint_style = TextStyle::ui(11.5);
  text.draw_text_styled(canvas,
                        text.elide_to_width_styled(texts.rebase_plan_hint, hint_style,
                                                   std::max(panel.right - 20 - left, 0.0)),
                        {left, panel.top + 50}, hint_style, c.text_muted);

  constexpr double kPitch = 34;
  const TextStyle id_style = TextStyle::code(12);
  const TextStyle summary_style = TextStyle::ui(13);
  // Every row's action button has the same width, taken from the measured word "squash" plus 24.
  const double action_w = text.measure_weighted("squash", 12, FontWeight::Semibold).width + 24;
  // The rows that fit, scrolled so that the selected row is among them.
  const double rows_top = panel.top + 76;
  // fit counts the whole 34-pixel rows below rows_top. A list area 200 tall gives 200/34 = 5.88,
  // so fit is 5.
  const auto fit = static_cast<std::size_t>(std::max(0.0, (panel.bottom - rows_top) / kPitch));
  // Once the selection is past the first screenful, the list scrolls so the selected row is the
  // last one shown. With fit 5 and selected 7, first is 3 and rows 3..7 are drawn. With fit 0 the
  // loop stops at once.
  const std::size_t first = fit > 0 && plan.selected >= fit ? plan.selected - fit + 1 : 0;
  double top = rows_top;
  for (std::size_t i = first; i < plan.rows.size(); ++i, top += kPitch) {
    // Drawing stops at the first row that would overflow. out.rows holds only the drawn rows, and
    // each index is the row's place in the plan, not its drawn position.
    if (top + kPitch > panel.bottom) break;
    const RebasePlanRow& row = plan.rows[i];
    RebasePlanRowFrame f;
    f.index = i;
    // The row rectangle is inset 12 from the panel's sides and is 4 shorter than the pitch,
    // leaving a gap between highlighted rows.
    f.row = Rect{panel.left + 12, top, panel.right - 12, top + kPitch - 4};
    if (i == plan.selected) canvas.fill_rounded_rect(f.row, 6, c.accent_soft);
    f.action = Rect{left, top + 3, left + action_w, top + kPitch - 7};
    Button{std::string(plan_action_name(row.action)),
           row.action == PlanAction::Drop ? ButtonStyle::QuietDestructive : ButtonStyle::Plain, 12,
           FontWeight::Semibold, 5}
        .paint(canvas, text, theme, f.action);
    const double id_left = f.action.right + 12;
    // A dropped row's summary is drawn faint. The id keeps the muted colour whatever the action.
    const shell::Color ink = row.action == PlanAction::Drop ? c.text_faint : c.text;
    text.draw_text_styled(canvas, row.id.substr(0, 7), {id_left, top + 8}, id_style, c.text_muted);
    // The arrows sit 60 from the row's right: up is 24 wide at arrows_left and down starts 28
    // further right. The summary is elided to end 8 before them.
    const double arrows_left = f.row.right - 60;
    // The summary begins after the measured width of seven code characters, the width of the shown
    // short id, plus 12.
    const double summary_left = id_left + text.measure_styled("0000000", id_style).width + 12;
    text.draw_text_styled(canvas,
                          text.elide_to_width_styled(row.summary, summary_style,
                                                     std::max(arrows_left - 8 - summary_left, 0.0)),
                          {summary_left, top + 7}, summary_style, ink);
    const TextStyle glyph = TextStyle::ui(12, FontWeight::Semibold);
    // The first row gets no up arrow and the last no down arrow. Those rectangles keep their
    // default value.
    if (i > 0) {
      f.up = Rect{arrows_left, top + 3, arrows_left + 24, top + kPitch - 7};
      text.draw_text_styled(canvas, "\u25b2", {f.up.left + 6, top + 8}, glyph, c.text_muted);
    }
    if (i + 1 < plan.rows.size()) {
      f.down = Rect{arrows_left + 28, top + 3, arrows_left + 52, top + kPitch - 7};
      text.draw_text_styled(canvas, "\u25bc", {f.down.left + 6, top + 8}, glyph, c.text_muted);
    }
    out.rows.push_back(f);
  }
  return out;
}

}  // namespace gitclient
