/*
 * Draws the changes panel: a scrolling list of conflict, staged, unstaged and untracked sections
 * above a fixed commit area, and returns the clickable regions along with the rectangles where the
 * window places its own inputs. draw_changes_panel clips to its rectangle and takes its sizes from
 * changes_metrics. It splits the rectangle at commit_area_height and walks the sections top to
 * bottom, with each section returning the y where the next one starts, so scrolling only moves the
 * starting y. Every list hit goes through add_hit, which cuts it to the visible list, so rows
 * scrolled out of sight give no hits. The commit area is drawn after the list and never scrolls.
 */
#include "draw/changes_panel.h"

#include <algorithm>
#include <cmath>

#include "draw/avatar_color.h"
#include "draw/conflicts_view.h"
#include "shell/avatar.h"
#include "shell/button.h"
#include "shell/catalogue.h"
#include "shell/surface.h"
#include "support/utf8.h"

namespace gitclient {
namespace {

using shell::Canvas;
using shell::Color;
using shell::FontWeight;
using shell::Point;
using shell::Rect;
using shell::TextRenderer;
using shell::TextStyle;
using shell::Theme;

// Pale fills: selections, pills and row buttons.
constexpr double kPaleLift = 0.72;

// The top of text of `style` centred in the band [top, top + height).
double centred_top(const TextRenderer& text, const TextStyle& style, double top, double height) {
  // Centres by line height, not by glyph box: a band at 100 that is 30 high, with a 16 line
  // height, puts the text top at 107.
  return top + (height - text.line_height(style)) / 2;
}

// A hit cut to the visible list; nothing when none of it is visible.
void add_hit(std::vector<ChangesHit>& hits, ChangesHitKind kind, ChangeArea area, std::size_t index,
             const Rect& r, const Rect& visible) {
  // Cutting to `visible` keeps a half-scrolled row from taking clicks in the part hidden under the
  // panel's edges.
  const Rect cut = r.intersect(visible);
  if (cut.is_empty()) return;
  hits.push_back(ChangesHit{kind, area, index, cut});
}

// Lays the header out right to left: the optional stage-all or unstage-all link first, then the
// title, which is elided so the count pill still fits between it and the link.
void draw_section_header(Canvas& canvas, const TextRenderer& text, const Theme& theme,
                         const ChangeSectionFrame& frame, std::string_view title, std::size_t count,
                         ChangeArea area, bool is_staged_section, double top, double height,
                         std::vector<ChangesHit>& hits) {
  const shell::Colors& c = theme.colors;
  const double left = frame.panel.left;
  const double right = frame.panel.right;

  // 14 is the right margin when there is no link; once the link is drawn, the limit moves to the
  // link's left minus a gap.
  double right_limit = right - 14;
  if (count > 0) {
    const TextStyle link_style = TextStyle::ui(11, FontWeight::Semibold);
    const std::string_view label =
        is_staged_section ? frame.texts->unstage_all : frame.texts->stage_all;
    const double w = text.measure_styled(label, link_style).width;
    const double link_left = right - 14 - w;
    text.draw_text_styled(canvas, label,
                          Point{link_left, centred_top(text, link_style, top, height)}, link_style,
                          frame.busy ? c.text_faint : c.link);
    // The hit reaches 4 left of the label and runs to the panel's right edge over the full band
    // height, so it is easier to click than the text alone.
    add_hit(hits, is_staged_section ? ChangesHitKind::UnstageAllLink : ChangesHitKind::StageAllLink,
            area, 0, Rect{link_left - 4, top, right, top + height}, frame.list);
    right_limit = link_left - theme.control_gap;
  }

  const TextStyle pill_style = TextStyle::ui(10, FontWeight::Semibold);
  const std::string number = std::to_string(count);
  const shell::Size number_size = text.measure_styled(number, pill_style);
  // Pill padding is 6 on each side of the number; its height is at least 16, so short fonts still
  // give a round pill.
  const double pill_w = number_size.width + 12;
  const double pill_h = std::max(number_size.height + 2.5, 16.0);

  const TextStyle title_style = TextStyle::ui(12, FontWeight::Bold);
  const double title_x = left + 14;
  // Never below theme.min_text_width, so on a very narrow panel the title keeps that width even if
  // it then runs into the link.
  const double title_limit =
      std::max(right_limit - theme.control_gap - pill_w - title_x, theme.min_text_width);
  const std::string shown = text.elide_to_width_styled(title, title_style, title_limit);
  text.draw_text_styled(canvas, shown, Point{title_x, centred_top(text, title_style, top, height)},
                        title_style, c.text_muted);
  // An empty elision result has no width to measure; treating it as 0 keeps the pill next to the
  // title start.
  const double title_w = shown.empty() ? 0 : text.measure_styled(shown, title_style).width;

  // The pill follows the width the title actually took, not the limit, so it sits just after short
  // titles.
  const double pill_left = title_x + title_w + theme.control_gap;
  const double pill_top = top + (height - pill_h) / 2;
  const Rect pill{pill_left, pill_top, pill_left + pill_w, pill_top + pill_h};
  canvas.fill_rounded_rect(pill, pill_h / 2, c.lift(c.success, kPaleLift));
  text.draw_text_styled(canvas, number,
                        Point{pill.left + 6, pill_top + (pill_h - number_size.height) / 2},
                        pill_style, c.text);
}

// Lays a row out from the right: the stage or unstage button (8 in from the edge, two thirds of
// the row height wide), then the line counts, with the status letter at 14 and the path at 32 from
// the left edge filling what remains.
void draw_row(Canvas& canvas, const TextRenderer& text, const Theme& theme,
              const ChangeSectionFrame& frame, const ChangeEntry& entry, std::size_t index,
              ChangeArea area, bool is_staged_section, bool selected, double top,
              const ChangesMetrics& m, std::vector<ChangesHit>& hits) {
  const shell::Colors& c = theme.colors;
  const double L = frame.panel.left;
  const double R = frame.panel.right;
  const double T = top;
  const double B = top + m.entry_height;
  const double H = m.entry_height;

  if (selected) {
    canvas.fill_rect(Rect{L, T, R, B}, c.lift(c.success, kPaleLift));
    canvas.fill_rect(Rect{L, T, L + 3, B}, c.accent);
  }

  // Stage or unstage button.
  const Rect button{R - 8 - H * 2.0 / 3.0, T + theme.space_unit, R - 8, B - theme.space_unit};
  // The button's card is inset by space_unit at top and bottom, so neighbouring buttons do not
  // touch across the row gap.
  shell::surface::card(canvas, theme, button, 4, c.lift(c.success, kPaleLift));
  {
    const TextStyle glyph_style = TextStyle::ui(14);
    // Staged rows show a true minus sign (U+2212), all others a plus; while busy the glyph turns
    // faint instead of red or green.
    const std::string_view glyph = is_staged_section ? "\u2212" : "+";
    const shell::Size g = text.measure_styled(glyph, glyph_style);
    text.draw_text_styled(canvas, glyph,
                          Point{button.left + (button.width() - g.width) / 2,
                                button.top + (button.height() - g.height) / 2},
                          glyph_style,
                          frame.busy          ? c.text_faint
                          : is_staged_section ? c.danger
                                              : c.success);
  }

  // Counts.
  double text_limit = button.left - 8;
  // Counts appear only when a line was added or removed; when they do, the path's limit moves to 8
  // left of them.
  if (entry.added != 0 || entry.removed != 0) {
    const TextStyle counts_style = TextStyle::code(11);
    const std::string counts = change_counts_text(entry.added, entry.removed);
    const double w = text.measure_styled(counts, counts_style).width;
    const double x = button.left - 8 - w;
    text.draw_text_styled(canvas, counts, Point{x, centred_top(text, counts_style, T, H)},
                          counts_style, c.text_muted);
    text_limit = x - 8;
  }

  // Status letter.
  const TextStyle letter_style = TextStyle::code(12);
  text.draw_text_styled(canvas, status_letter(entry.kind),
                        Point{L + 14, centred_top(text, letter_style, T, H)}, letter_style,
                        status_color(theme, entry.kind));

  // File name, then its directory.
  // Bytes that are not UTF-8 are shown escaped (`\xff`). A rename shows
  // both names whole, as `git status` does.
  const std::string shown_path = entry.old_path ? escape_invalid_utf8(*entry.old_path) +
                                                      " \u2192 " + escape_invalid_utf8(entry.path)
                                                : escape_invalid_utf8(entry.path);
  const std::string_view path = shown_path;
  // A rename's combined "old → new" text is not split at a slash, since a slash may fall in either
  // path; otherwise the last slash divides the file name from its folder.
  const std::size_t slash = entry.old_path ? std::string_view::npos : path.rfind('/');
  const bool elided = draw_path_label(canvas, text, theme, path, slash, L + 32, text_limit, T, H);

  // The button hit comes first and the select hit stops space_unit short of it, so the two never
  // overlap.
  add_hit(hits, ChangesHitKind::RowButton, area, index, button, frame.list);
  // add_hit may push nothing for a clipped row; comparing sizes makes sure `elided` is set on the
  // select hit and never on the button hit pushed just before.
  const std::size_t before = hits.size();
  add_hit(hits, ChangesHitKind::SelectRow, area, index,
          Rect{L, T, button.left - theme.space_unit, B}, frame.list);
  if (hits.size() > before) hits.back().elided = elided;  // its tooltip shows the whole path
}

// Everything is laid out from C, the commit area's top, down to the panel's bottom; the window
// draws the message and identity inputs into the rectangles written to `result`.
void draw_commit_area(Canvas& canvas, const TextRenderer& text, const Theme& theme,
                      const Rect& panel, const ChangesPanelInput& input, const ChangesMetrics& m,
                      ChangesPanelResult& result) {
  const shell::Colors& c = theme.colors;
  const double L = panel.left;
  const double R = panel.right;
  const double P = theme.panel_inset;
  const double C = panel.bottom - commit_area_height(input, m);

  canvas.fill_rect(Rect{L, C, R, panel.bottom}, c.background);
  // The half pixel puts the 1-wide separator on a whole pixel row so it stays sharp.
  canvas.line(Point{L, C + 0.5}, Point{R, C + 0.5}, 1, c.edge_on(c.surface));

  // Identity.
  const double ih = m.identity_height;
  const Point avatar_at{L + P, C + P};
  shell::Avatar::for_name(input.user_name, avatar_color(theme, input.user_email))
      .draw_at(canvas, text, avatar_at, ih);
  {
    const TextStyle style = TextStyle::ui(11.5);
    // Room after the avatar (ih wide), three insets and a gap; the undo link and summary pill
    // drawn later cover the text's right end with background instead of shortening it.
    const double limit =
        std::max(panel.width() - ih - 3 * P - theme.control_gap, theme.min_text_width);
    const std::string shown = text.elide_to_width_styled(
        identity_text(input.user_name, input.user_email, *input.texts), style, limit);
    text.draw_text_styled(
        canvas, shown,
        Point{avatar_at.x + ih + theme.control_gap, centred_top(text, style, avatar_at.y, ih)},
        style, c.text_muted);
  }

  // Undo link, at the right of the identity row; the summary's length goes
  // to its left.
  double identity_right = R - P;
  // The undo link exists only with a head commit. Its background fill, from a gap left of the link
  // to the edge, hides the identity text that was elided without knowing about the link.
  if (input.has_head_commit) {
    const TextStyle style = TextStyle::ui(11, FontWeight::Semibold);
    const std::string_view undo = input.texts->undo_commit;
    const double w = text.measure_styled(undo, style).width;
    const Rect link{R - P - w - 4, avatar_at.y, R - P, avatar_at.y + ih};
    canvas.fill_rect(Rect{link.left - theme.control_gap, link.top, R, link.bottom}, c.background);
    text.draw_text_styled(canvas, undo, Point{R - P - w, centred_top(text, style, avatar_at.y, ih)},
                          style, input.remote_running ? c.text_faint : c.link);
    // Cut to the panel rather than the list, since the commit area lies outside the list.
    add_hit(result.hits, ChangesHitKind::UndoCommitLink, ChangeArea::Staged, 0, link, panel);
    identity_right = link.left - theme.control_gap;
  }
  // The summary's length at the row's right end, marked past the soft limit.
  if (input.summary_length > 0) {
    const bool over = input.summary_length > SUMMARY_SOFT_LIMIT;
    const TextStyle style = TextStyle::code(11, over ? FontWeight::Semibold : FontWeight::Regular);
    const std::string count = summary_length_text(input.summary_length);
    const shell::Size size = text.measure_styled(count, style);
    const Rect pill{identity_right - size.width - 12, avatar_at.y + (ih - size.height - 4) / 2,
                    identity_right, avatar_at.y + (ih + size.height + 4) / 2};
    // This background also hides the identity text under the pill; only a count past
    // SUMMARY_SOFT_LIMIT gets the coloured pill and the semibold weight.
    canvas.fill_rect(Rect{pill.left - 6, avatar_at.y, identity_right + 2, avatar_at.y + ih},
                     c.background);
    if (over) canvas.fill_rounded_rect(pill, pill.height() / 2, c.lift(c.warning, kPaleLift));
    text.draw_text_styled(canvas, count, Point{pill.left + 6, pill.top + 2}, style,
                          over ? c.text : c.text_muted);
  }

  // Switches, one row above the commit button.
  const double toggles_top = panel.bottom - P - m.button_height - 6 - m.toggle_height;
  {
    // A check box switch; short_label is used for every switch at once when the full row would not
    // fit.
    struct Switch {
      std::string_view label;
      std::string_view short_label;  // when the full labels do not fit
      bool on;
      ChangesHitKind kind;
    };
    // Skip hooks has no shorter form, so its own label stands as both.
    const Switch all[] = {
        {input.texts->amend_toggle, input.texts->amend_short, input.amend,
         ChangesHitKind::AmendToggle},
        {input.texts->skip_hooks, input.texts->skip_hooks, input.skip_hooks,
         ChangesHitKind::SkipHooksToggle},
        {input.texts->sign_toggle, input.texts->sign_short, input.sign, ChangesHitKind::SignToggle},
    };
    std::vector<Switch> switches;
    for (const Switch& sw : all) {
      // Amend needs a commit to amend, so its switch is left out without a head commit.
      if (sw.kind != ChangesHitKind::AmendToggle || input.has_head_commit) switches.push_back(sw);
    }
    const TextStyle style = TextStyle::ui(11);
    const double box = 12;
    const double box_gap = 5;
    const double spacing = 10;
    // Each switch takes box + box_gap + label + spacing, minus one trailing spacing: labels 60, 70
    // and 80 wide give 3 × 27 + 210 − 10 = 281.
    const auto row_width = [&](bool short_labels) {
      double w = 0;
      for (const Switch& sw : switches) {
        w += box + box_gap + spacing +
             text.measure_styled(short_labels ? sw.short_label : sw.label, style).width;
      }
      return w - spacing;
    };
    const bool short_labels = row_width(false) > R - L - 2 * P;
    double x = L + P;
    for (const Switch& sw : switches) {
      const std::string_view label = short_labels ? sw.short_label : sw.label;
      const double w = text.measure_styled(label, style).width;
      // Switches that still do not fit, even with short labels, are not drawn and get no hit;
      // later ones are dropped as well.
      if (x + box + box_gap + w > R - P) break;
      const double box_top = toggles_top + (m.toggle_height - box) / 2;
      const Rect b{x, box_top, x + box, box_top + box};
      if (sw.on) {
        canvas.fill_rounded_rect(b, 3, c.accent);
        // Two strokes draw the check mark inside the 12-wide box, in the background colour over
        // the accent fill.
        canvas.line(Point{b.left + 2.5, b.top + 6}, Point{b.left + 5, b.top + 8.8}, 1.6,
                    c.background, shell::LineCap::Round);
        canvas.line(Point{b.left + 5, b.top + 8.8}, Point{b.right - 2.5, b.top + 3.2}, 1.6,
                    c.background, shell::LineCap::Round);
      } else {
        canvas.stroke_rounded_rect(b, 3, 1, input.remote_running ? c.text_faint : c.text_muted);
      }
      text.draw_text_styled(
          canvas, label,
          Point{x + box + box_gap, centred_top(text, style, toggles_top, m.toggle_height)}, style,
          sw.on ? c.text : c.text_muted);
      // The hit pads the box and label by 2 on each side and spans the whole toggle row.
      add_hit(result.hits, sw.kind, ChangeArea::Staged, 0,
              Rect{x - 2, toggles_top, x + box + box_gap + w + 2, toggles_top + m.toggle_height},
              panel);
      x += box + box_gap + w + spacing;
    }
  }

  // Identity inputs and their button (the inputs are drawn by the window).
  double message_top = avatar_at.y + ih + 10;
  // A missing identity adds a row of name and email inputs plus a save button under the identity
  // line, and moves the message input down by button_height + 4, which is exactly what
  // commit_area_height adds.
  if (input.identity_missing) {
    const double row_top = avatar_at.y + ih + 6;
    const double h = m.button_height;
    const double label_w =
        text.measure_weighted(input.texts->save_identity, 11.5, FontWeight::Semibold).width;
    const Rect save{R - P - label_w - 20, row_top, R - P, row_top + h};
    shell::Button::emphasised(input.texts->save_identity)
        .with_text_size(11.5)
        .with_radius(6)
        .with_disabled(input.remote_running)
        .paint(canvas, text, theme, save);
    add_hit(result.hits, ChangesHitKind::SaveIdentity, ChangeArea::Staged, 0, save, panel);
    const double fields = std::max(save.left - 6 - (L + P), 0.0);
    // The name input takes 42% of the free width, floored: 200 free gives name 84 and email 110,
    // after the 6 gap.
    const double name_w = std::floor(fields * 0.42);
    result.identity_name_input = Rect{L + P, row_top, L + P + name_w, row_top + h};
    result.identity_email_input = Rect{L + P + name_w + 6, row_top, save.left - 6, row_top + h};
    message_top = row_top + h + 8;
  }

  // Message input (drawn by the window).
  result.message_input = Rect{L + P, message_top, R - P, toggles_top - 6};
  // The message input's rectangle is also a hit, so a click in it can be routed to the window's
  // input.
  add_hit(result.hits, ChangesHitKind::MessageInput, ChangeArea::Staged, 0, result.message_input,
          panel);

  // While a commit runs: what it does, and the button that stops it, in
  // place of the branch and the commit button.
  if (input.commit_running) {
    // While a commit runs, the cancel button (at least 96 wide) and the running text replace the
    // commit button and the branch line; the early return skips both.
    const std::string label(input.cancel_commit_label);
    const double label_w = text.measure_weighted(label, 12, FontWeight::Semibold).width;
    const double width = std::max(label_w + 2 * P, 96.0);
    const Rect button{R - P - width, panel.bottom - P - m.button_height, R - P, panel.bottom - P};
    shell::Button::plain(label).with_text_size(12).with_radius(6).paint(canvas, text, theme,
                                                                        button);
    add_hit(result.hits, ChangesHitKind::CancelCommit, ChangeArea::Staged, 0, button, panel);
    const TextStyle style = TextStyle::ui(11.5, FontWeight::Semibold);
    const double limit = std::max(button.left - 10 - L - P, theme.min_text_width);
    const std::string shown = text.elide_to_width_styled(input.commit_running_text, style, limit);
    text.draw_text_styled(canvas, shown,
                          Point{L + P, centred_top(text, style, button.top, button.height())},
                          style, c.link);
    return;
  }

  // Commit button.
  const std::size_t staged = input.staged.size();
  // Armed amend comes before amend, and both come before the staged-count label.
  const std::string label = input.amend_armed ? input.texts->amend_armed
                            : input.amend     ? input.texts->amend_button
                                              : commit_button_label(staged, *input.texts);
  const double label_w = text.measure_weighted(label, 12, FontWeight::Semibold).width;
  const double width = std::max(label_w + 2 * P, 138.0);
  const Rect button{R - P - width, panel.bottom - P - m.button_height, R - P, panel.bottom - P};
  // Disabled with nothing to commit (unless a merge is being concluded or amending), with a blank
  // message when not amending, or while a remote operation runs.
  shell::Button::emphasised(label)
      .with_text_size(12)
      .with_radius(6)
      .with_disabled((staged == 0 && !input.concluding_merge && !input.amend) ||
                     (input.commit_message_blank && !input.amend) || input.remote_running)
      .paint(canvas, text, theme, button);
  // The hit depends only on there being something to commit or amend, so a button disabled for a
  // blank message or a running remote still has a hit.
  if (staged > 0 || input.concluding_merge || input.amend) {
    add_hit(result.hits, ChangesHitKind::CommitButton, ChangeArea::Staged, 0, button, panel);
  }

  // Branch.
  {
    const TextStyle style = TextStyle::ui(11.5);
    const std::string branch =
        shell::fill_placeholders(input.texts->on_branch, {{"branch", input.head_label}});
    const double limit = std::max(button.left - 10 - L - P, theme.min_text_width);
    const std::string shown = text.elide_to_width_styled(branch, style, limit);
    text.draw_text_styled(canvas, shown,
                          Point{L + P, centred_top(text, style, button.top, button.height())},
                          style, c.text_muted);
  }
}

}  // namespace

// The extra button_height + 4 matches the shift of the message input when the identity row is
// shown.
double commit_area_height(const ChangesPanelInput& input, const ChangesMetrics& m) {
  return m.commit_area_height + (input.identity_missing ? m.button_height + 4 : 0);
}

// Each height follows the font's line height plus padding, with a fixed minimum so small fonts
// keep usable rows.
ChangesMetrics changes_metrics(const TextRenderer& text, const Theme& theme) {
  auto lh = [&](double size, FontWeight w) { return text.line_height(TextStyle::ui(size, w)); };
  ChangesMetrics m;
  m.entry_height = std::max(lh(12.5, FontWeight::Semibold) + 12, 30.0);
  m.entry_gap = theme.space_unit;
  m.section_header_height = std::max(lh(12, FontWeight::Bold) + 12, 30.0);
  m.empty_height = std::max(lh(12, FontWeight::Regular) + 6, 22.0);
  m.identity_height = std::max(lh(11.5, FontWeight::Regular), 22.0);
  // Five rows of the message editor.
  const double row = std::ceil(text.line_height(TextStyle::code(12.5)) + 4);
  m.message_height = std::max(5 * row + 15, 110.0);
  m.button_height = std::max(lh(12, FontWeight::Bold) + 12, 30.0);
  m.toggle_height = std::max(lh(11, FontWeight::Regular) + 6, 24.0);
  const double p = theme.panel_inset;
  // The sum of the stacked parts, with a floor of 150 + 6 + the toggle row for small fonts.
  m.commit_area_height = std::max(
      p + m.identity_height + 10 + m.message_height + 6 + m.toggle_height + 6 + m.button_height + p,
      150.0 + 6 + m.toggle_height);
  return m;
}

// Draws the file name in semibold with its folder after it in smaller muted text, and returns
// whether either was shortened or the folder was left out, which the caller uses for tooltips.
bool draw_path_label(Canvas& canvas, const TextRenderer& text, const Theme& theme,
                     std::string_view path, std::size_t slash, double name_x, double text_limit,
                     double top, double height) {
  const shell::Colors& c = theme.colors;
  const double T = top;
  const double H = height;
  // With no slash the whole text counts as the name and no folder is drawn.
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::string_view dir =
      slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash);
  const TextStyle name_style = TextStyle::ui(12.5, FontWeight::Semibold);
  const std::string shown_name =
      text.elide_to_width_styled(name, name_style, std::max(text_limit - name_x, 0.0));
  text.draw_text_styled(canvas, shown_name, Point{name_x, centred_top(text, name_style, T, H)},
                        name_style, c.text);
  bool elided = shown_name != name;
  if (!dir.empty()) {
    const double name_w =
        shown_name.empty() ? 0 : text.measure_styled(shown_name, name_style).width;
    const double dir_x = name_x + name_w + 6;
    const double space = text_limit - dir_x;
    // The folder is drawn only when at least theme.min_text_width is left after the name;
    // otherwise it is left out and counts as elided.
    if (space >= theme.min_text_width) {
      const TextStyle dir_style = TextStyle::ui(11);
      const std::string shown_dir = text.elide_to_width_styled(dir, dir_style, space);
      text.draw_text_styled(canvas, shown_dir, Point{dir_x, centred_top(text, dir_style, T, H)},
                            dir_style, c.text_muted);
      elided = elided || shown_dir != dir;
    } else {
      elided = true;  // no room for the folder at all
    }
  }
  return elided;
}

// Maps each change kind to a one-letter mark; the return after the switch catches values outside
// the enumerators.
std::string_view status_letter(ChangeKind kind) {
  switch (kind) {
    case ChangeKind::Added:
      return "A";
    case ChangeKind::Modified:
      return "M";
    case ChangeKind::Deleted:
      return "D";
    case ChangeKind::Renamed:
      return "R";
    case ChangeKind::Untracked:
      return "?";
    case ChangeKind::Conflicted:
      return "!";
  }
  return "?";
}

// Green for new files, amber for modified, red for deleted or conflicted, and the info colour for
// renames; muted for anything else.
Color status_color(const Theme& theme, ChangeKind kind) {
  const shell::Colors& c = theme.colors;
  switch (kind) {
    case ChangeKind::Added:
    case ChangeKind::Untracked:
      return c.success;
    case ChangeKind::Modified:
      return c.warning;
    case ChangeKind::Deleted:
    case ChangeKind::Conflicted:
      return c.danger;
    case ChangeKind::Renamed:
      return c.info;
  }
  return c.text_muted;
}

// Counts characters of the first line by skipping UTF-8 continuation bytes (10xxxxxx):
// "café\nbody" has 5 bytes in its summary but counts 4.
std::size_t summary_length(std::string_view message) {
  const std::string_view summary = message.substr(0, message.find('\n'));
  std::size_t n = 0;
  for (const char ch : summary) {
    if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) ++n;
  }
  return n;
}

// Past the soft limit the limit is added after a slash, so over-long summaries read as
// length/limit.
std::string summary_length_text(std::size_t length) {
  std::string out = std::to_string(length);
  if (length > SUMMARY_SOFT_LIMIT) out += "/" + std::to_string(SUMMARY_SOFT_LIMIT);
  return out;
}

// Zero staged files gives the bare commit label; any other count goes through the texts' counted
// form.
std::string commit_button_label(std::size_t staged_count, const UiTexts& texts) {
  if (staged_count == 0) return texts.commit;
  return texts.commit_files(staged_count);
}

// Both signs are always shown: 3 added, 0 removed gives "+3 -0".
std::string change_counts_text(uint32_t added, uint32_t removed) {
  return "+" + std::to_string(added) + " -" + std::to_string(removed);
}

// An empty name gives the set-identity prompt whatever the email holds; an empty email with a name
// still gives "Name <>".
std::string identity_text(std::string_view user_name, std::string_view user_email,
                          const UiTexts& texts) {
  if (user_name.empty()) return texts.set_identity;
  std::string out(user_name);
  out += " <";
  out += user_email;
  out += ">";
  return out;
}

// Returns the y just below the section so the next one can start there. The header, the empty
// placeholder and each row are drawn only when they overlap the visible list.
double draw_change_section(Canvas& canvas, const TextRenderer& text, const Theme& theme,
                           const ChangeSectionFrame& frame, std::string_view title,
                           std::span<const ChangeEntry> entries, ChangeArea area,
                           bool is_staged_section, std::optional<SelectedChange> selected,
                           double top, const ChangesMetrics& m, std::vector<ChangesHit>& hits) {
  const Rect& list = frame.list;
  const double header_h = m.section_header_height;
  if (top < list.bottom && top + header_h > list.top) {
    draw_section_header(canvas, text, theme, frame, title, entries.size(), area, is_staged_section,
                        top, header_h, hits);
  }

  const double rows_top = top + header_h + m.entry_gap;
  if (entries.empty()) {
    if (rows_top < list.bottom && rows_top + m.empty_height > list.top) {
      const TextStyle style = TextStyle::ui(12);
      text.draw_text_styled(
          canvas, frame.texts->empty_section,
          Point{frame.panel.left + 20, centred_top(text, style, rows_top, m.empty_height)}, style,
          theme.colors.text_muted);
    }
    // An empty section is header, gap and one placeholder line high, whether visible or not.
    return rows_top + m.empty_height;
  }

  // Rows are entry_height high, entry_gap apart; only visible ones are drawn
  // (nothing is measured for the others).
  const double step = m.entry_height + m.entry_gap;
  const std::size_t n = entries.size();
  std::size_t first = 0;
  // Skips whole rows above the list without a loop: rows starting at 100, 30 high and 34 apart
  // under a list top of 300 give k = floor(170 / 34) = 5, and row 5 (270–300) is then passed over
  // by the overlap check.
  if (step > 0 && list.top > rows_top + m.entry_height) {
    const double k = std::floor((list.top - rows_top - m.entry_height) / step);
    // Capped at n, so a list top far below the section does not start past the end.
    first = k > 0 ? static_cast<std::size_t>(std::min(k, static_cast<double>(n))) : 0;
  }
  for (std::size_t i = first; i < n; ++i) {
    const double row_top = rows_top + static_cast<double>(i) * step;
    if (row_top >= list.bottom) break;
    if (row_top + m.entry_height <= list.top) continue;
    const bool is_selected = selected && selected->area == area && selected->index == i;
    draw_row(canvas, text, theme, frame, entries[i], i, area, is_staged_section, is_selected,
             row_top, m, hits);
  }
  // n is at least 1 here, since empty sections returned above; 8 is the margin below the last row.
  return rows_top + static_cast<double>(n - 1) * step + m.entry_height + 8;
}

// Draws the panel; the list shows conflicts, then staged, unstaged and untracked sections, stacked
// from the scrolled origin, and the commit area is drawn on top of the bottom part.
ChangesPanelResult draw_changes_panel(Canvas& canvas, const TextRenderer& text, const Theme& theme,
                                      const Rect& rect, double scroll,
                                      const ChangesPanelInput& input) {
  ChangesPanelResult result;
  if (rect.is_empty()) return result;
  shell::ClipGuard panel_clip(canvas, rect);
  const shell::Colors& c = theme.colors;
  const ChangesMetrics m = changes_metrics(text, theme);

  canvas.fill_rect(rect, c.surface);

  // Never above the panel's top, so a panel shorter than the commit area leaves an empty list and
  // only the commit area is drawn.
  const double commit_top = std::max(rect.bottom - commit_area_height(input, m), rect.top);
  const Rect list{rect.left, rect.top, rect.right, commit_top};
  // A NaN or infinite scroll would push every row out of place, so it falls back to 0.
  if (!std::isfinite(scroll)) scroll = 0;
  result.list = list;
  const ChangeSectionFrame frame{rect, list, input.remote_running, input.texts};
  // Content starts `scroll` above the panel top; all section positions follow from this one value.
  const double origin = rect.top - scroll;
  double y = origin;
  if (!list.is_empty()) {
    shell::ClipGuard list_clip(canvas, list);
    struct Section {
      std::string_view title;
      std::span<const ChangeEntry> entries;
      ChangeArea area;
      bool staged;
    };
    const Section sections[] = {
        {input.texts->staged_section, input.staged, ChangeArea::Staged, true},
        {input.texts->unstaged_section, input.unstaged, ChangeArea::Unstaged, false},
        {input.texts->untracked_section, input.untracked, ChangeArea::Untracked, false},
    };
    // A selected row starts below its section's header at its place; the
    // first row brings the header along.
    const auto row_at = [&](double section_top, std::size_t index) {
      const double top = section_top + m.section_header_height + m.entry_gap +
                         static_cast<double>(index) * (m.entry_height + m.entry_gap);
      return Rect{rect.left, index == 0 ? section_top : top, rect.right, top + m.entry_height};
    };
    // When both a conflict and a change are selected, the change's row is assigned later and wins.
    if (input.selected_conflict && *input.selected_conflict < input.conflicts.size()) {
      result.selected_row = row_at(y, *input.selected_conflict);
    }
    y = draw_conflict_section(canvas, text, theme, frame, input.conflicts, input.selected_conflict,
                              y, m, result.hits);
    for (const Section& s : sections) {
      if (input.selected && input.selected->area == s.area &&
          input.selected->index < s.entries.size()) {
        result.selected_row = row_at(y, input.selected->index);
      }
      y = draw_change_section(canvas, text, theme, frame, s.title, s.entries, s.area, s.staged,
                              input.selected, y, m, result.hits);
    }
  }
  // The full content height, whatever the scroll; it stays 0 when the list has no room.
  result.list_content_height = y - origin;

  // Drawn after the list's clip ends but inside the panel's clip, so the list never paints over
  // the commit area.
  draw_commit_area(canvas, text, theme, rect, input, m, result);

  // The panel's right edge, over the list and the commit area alike.
  canvas.line(Point{rect.right - 0.5, rect.top}, Point{rect.right - 0.5, rect.bottom}, 1,
              c.edge_on(c.surface));
  return result;
}

}  // namespace gitclient
