/*
 * Draws the branches screen: a header band with Push, Pull and Fetch buttons and the HEAD label,
 * then a two-by-two grid of cards for branches, tags, stashes and remotes, plus a separate
 * read-only view of one stash's changed files. Each drawing function paints onto the Canvas and
 * also appends BranchesHit entries, each pairing a rectangle with the action it stands for, so the
 * returned vector is the screen's hit map. draw_branches_screen drives the flow: header first,
 * then for each card its frame, an optional control row, a clamp of that card's scroll offset, and
 * the row drawer under a clip. Per-card scroll offsets, viewports and content heights persist in a
 * caller-owned BranchCards. The row pitches used to draw each list are repeated in
 * draw_branches_screen's content-height sum, so the two must change together.
 */
#include "draw/branches_view.h"

#include <algorithm>
#include <array>
#include <string>

#include "draw/diff_panel.h"
#include "draw/history_view.h"
#include "draw/rebase_view.h"
#include "shell/button.h"
#include "shell/catalogue.h"
#include "shell/surface.h"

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

// Header layout in pixels: the inset from the screen edges, the title and subtitle offsets below
// the band's top, and the sizing of the remote buttons.
constexpr double kInset = 16;
constexpr double kTitleTop = 12;
constexpr double kSubtitleTop = 32;
constexpr double kButtonHeight = 30;
// A header button is its label's width plus kButtonPadding, but never narrower than
// kButtonMinWidth; a 30-pixel label still gets a 72-pixel button.
constexpr double kButtonMinWidth = 72;
constexpr double kButtonPadding = 32;
constexpr double kButtonSpacing = 8;
constexpr double kButtonRadius = 6;
constexpr double kHeaderTextGap = 16;

// Card layout: the rows area starts kCardRowsTop below the card's top, which clears the 40-pixel
// title band and its separator line, and ends kCardRowsBottom above the card's bottom.
constexpr double kGridGap = 16;
constexpr double kCardRadius = 10;
constexpr double kCardTitleBand = 40;
constexpr double kCardTitleGap = 8;
constexpr double kCardRowsTop = 48;
constexpr double kCardRowsBottom = 12;
constexpr double kCardLineInset = 12;
constexpr double kRowsStart = 4;
constexpr double kPillMinHeight = 16;
constexpr double kPillPadding = 6;

// Row pitches per list. Remote rows take 40 because each remote has two lines, its name and its
// URL 16 lower; kRemoteFits is the height used in the visibility test. kBranchNameShorter is the
// width kept free to the right of a branch name for its id and delete control.
constexpr double kBranchPitch = 26;
constexpr double kBranchNameX = 30;
constexpr double kBranchNameShorter = 170;
constexpr double kStashPitch = 26;
constexpr double kRemotePitch = 40;
constexpr double kRemoteFits = 28;
constexpr double kTagMinPitch = 28;

// Factors passed to col.lift for the tinted fill of selected pills and rows and for the card
// separator line.
constexpr double kSelectionLift = 0.72;
constexpr double kSeparatorLift = 0.35;

constexpr TextStyle kTitleStyle = TextStyle::ui(14);
constexpr TextStyle kSubtitleStyle = TextStyle::ui(11.5);
constexpr TextStyle kButtonLabelStyle = TextStyle::ui(12);
constexpr TextStyle kCardTitleStyle = TextStyle::ui(13, FontWeight::Bold);
constexpr TextStyle kPillStyle = TextStyle::ui(12);
constexpr TextStyle kBranchStyle = TextStyle::ui(12.5);
constexpr TextStyle kCurrentBranchStyle = TextStyle::ui(12.5, FontWeight::Bold);
constexpr TextStyle kGlyphStyle = TextStyle::ui(12);
constexpr TextStyle kTargetStyle = TextStyle::code(11);
constexpr TextStyle kAheadBehindStyle = TextStyle::ui(10.5);
constexpr TextStyle kSmallStyle = TextStyle::ui(11);
constexpr TextStyle kMessageStyle = TextStyle::ui(12);
constexpr TextStyle kRemoteNameStyle = TextStyle::ui(12.5);

constexpr const char* kDeleteGlyph = "\u2715";  // ✕
constexpr const char* kCheck = "\u2713";        // ✓

// Height of the control row that sits above a card's rows, and the gap between its controls.
constexpr double kControlsHeight = 28;
constexpr double kControlsGap = 8;
constexpr TextStyle kControlStyle = TextStyle::ui(11.5);

// A small button of the card controls.
void control_button(Canvas& canvas, const TextRenderer& text, const Theme& theme, const Rect& r,
                    std::string_view label, bool disabled) {
  // Every card control button is plain, 11.5-point, with the header's corner radius;
  // control_button_width measures at the same size so the label fits.
  shell::Button::plain(std::string(label))
      .with_text_size(11.5)
      .with_radius(kButtonRadius)
      .with_disabled(disabled)
      .paint(canvas, text, theme, r);
}

// Width is the label measured at 11.5 semibold plus 24 for padding; a 50-pixel label gives a
// 74-pixel button.
double control_button_width(const TextRenderer& text, std::string_view label) {
  return text.measure_weighted(label, 11.5, FontWeight::Semibold).width + 24;
}

// A check box with its label, ending at `right` on a control row, ticked
// when `on`; returns its hit rectangle (2 wider on the left, the row's
// height).
Rect check_box(Canvas& canvas, const TextRenderer& text, const Theme& theme, const Rect& row,
               double right, std::string_view label, bool on) {
  // Laid out right to left from `right`: the label, a 6-pixel gap, then the 14-pixel box. With
  // right 300 and a label 80 wide, the box spans 200 to 214, the label starts at 220, and the hit
  // runs from 198 to 300.
  const shell::Colors& col = theme.colors;
  const double label_w = text.measure_styled(label, kControlStyle).width;
  const double box = 14;
  const double left = right - box - 6 - label_w;
  const double mid = (row.top + row.bottom) / 2;
  const Rect check{left, mid - box / 2, left + box, mid + box / 2};
  // Ticked: an accent-filled box with the check glyph centred in it in the surface colour;
  // unticked: a 1.2-pixel outline only.
  if (on) {
    canvas.fill_rounded_rect(check, 3, col.accent);
    const shell::Size g = text.measure_styled(kCheck, kControlStyle);
    text.draw_text_styled(canvas, kCheck,
                          {check.left + (box - g.width) / 2, check.top + (box - g.height) / 2},
                          kControlStyle, col.surface);
  } else {
    canvas.stroke_rounded_rect(check, 3, 1.2, col.text_muted);
  }
  text.draw_text_styled(canvas, label, {check.right + 6, mid - text.line_height(kControlStyle) / 2},
                        kControlStyle, col.text);
  return Rect{left - 2, row.top, check.right + 6 + label_w, row.bottom};
}

// The stashes card's control row: message field, "Include untracked", "Save stash".
void draw_stash_controls(Canvas& canvas, const TextRenderer& text, const Theme& theme,
                         const Rect& row, const StashTagControls& controls, bool busy,
                         std::vector<BranchesHit>& hits) {
  // Placed right to left: the button at the row's right end, the check box ending kControlsGap
  // left of it, and the message field taking what remains. A busy state disables the button.
  const double bw = control_button_width(text, controls.texts->save_stash);
  const Rect button{row.right - bw, row.top, row.right, row.bottom};
  control_button(canvas, text, theme, button, controls.texts->save_stash, busy);
  hits.push_back(BranchesHit{button, BranchesHit::SaveStashButton{}});

  const Rect toggle = check_box(canvas, text, theme, row, button.left - kControlsGap,
                                controls.texts->include_untracked, controls.include_untracked);
  hits.push_back(BranchesHit{toggle, BranchesHit::UntrackedToggle{}});

  // toggle.left + 2 recovers the box's own left edge from the widened hit; std::max keeps the
  // field from inverting, so with no room it collapses to zero width at row.left. Only the field's
  // hit area is added here; nothing is painted for it.
  const Rect field{row.left, row.top, std::max(row.left, toggle.left + 2 - kControlsGap - 4),
                   row.bottom};
  hits.push_back(BranchesHit{field, BranchesHit::StashMessageField{}});
}

// The tags card's control row: name and message fields, target switch, "Create tag".
void draw_tag_controls(Canvas& canvas, const TextRenderer& text, const Theme& theme,
                       const Rect& row, const StashTagControls& controls, bool busy,
                       std::vector<BranchesHit>& hits) {
  const shell::Colors& col = theme.colors;
  const double bw = control_button_width(text, controls.texts->create_tag);
  const Rect button{row.right - bw, row.top, row.right, row.bottom};
  // The button is disabled while busy or while the tag name is blank.
  control_button(canvas, text, theme, button, controls.texts->create_tag,
                 busy || controls.tag_name_blank);
  hits.push_back(BranchesHit{button, BranchesHit::CreateTagButton{}});

  // The target pill shows where the tag will point; it is accent-tinted when tagging the selected
  // commit and muted when tagging HEAD, 16 wider than its text and inset 4 from the row's top and
  // bottom.
  const std::string target = tag_target_text(controls);
  const TextStyle target_style = TextStyle::code(11);
  const double tw = text.measure_styled(target, target_style).width + 16;
  const Rect pill{button.left - kControlsGap - tw, row.top + 4, button.left - kControlsGap,
                  row.bottom - 4};
  canvas.fill_rounded_rect(pill, pill.height() / 2,
                           controls.tag_on_selected ? col.lift(col.accent, kSelectionLift)
                                                    : col.lift(col.text_muted, 0.8));
  text.draw_text_styled(
      canvas, target,
      {pill.left + 8, (pill.top + pill.bottom) / 2 - text.line_height(target_style) / 2},
      target_style, col.text);
  hits.push_back(BranchesHit{pill, BranchesHit::TagTargetToggle{}});

  const double fields_right = pill.left - kControlsGap;
  // The name field takes 40% of the room left of the pill, clamped to 60..140: 300 pixels of room
  // gives 120, 500 gives 140. std::min keeps it short of the pill when the room is under 60, and
  // the message field's std::max stops it from inverting.
  const double name_w = std::clamp((fields_right - row.left) * 0.4, 60.0, 140.0);
  const Rect name{row.left, row.top, std::min(row.left + name_w, fields_right), row.bottom};
  const Rect message{name.right + kControlsGap / 2, row.top,
                     std::max(name.right + kControlsGap / 2, fields_right), row.bottom};
  hits.push_back(BranchesHit{name, BranchesHit::TagNameField{}});
  hits.push_back(BranchesHit{message, BranchesHit::TagMessageField{}});
}

// A header button's kind paired with its label.
struct ButtonSpec {
  RemoteButtonKind kind;
  std::string label;
};

// Formats ahead/behind counts as up and down arrows; ahead 3, behind 1 gives "↑3 ↓1".
std::string arrows(uint32_t ahead, uint32_t behind) {
  return "\u2191" + std::to_string(ahead) + " \u2193" + std::to_string(behind);
}

// Uses the first branch flagged current; with none the subtitle is the detached text, otherwise
// its upstream (or the no-upstream text), two spaces, and its arrows.
std::string subtitle_of(const RepoSnapshot& s, const UiTexts& t) {
  const auto current = std::find_if(s.branches.begin(), s.branches.end(),
                                    [](const BranchInfo& b) { return b.is_current; });
  if (current == s.branches.end()) return t.detached;
  return current->upstream.value_or(t.no_upstream) + "  " + arrows(current->ahead, current->behind);
}

// Draws the header band; appends the button hits; returns the band's bottom.
double draw_header(Canvas& canvas, const TextRenderer& text, const Theme& theme, const Rect& screen,
                   const RepoSnapshot& snapshot, std::optional<RemoteButtonKind> hovered,
                   bool branch_input_shown, bool remote_running, const UiTexts& t,
                   std::vector<BranchesHit>& hits) {
  // Right to left, as they are placed.
  const std::array<ButtonSpec, 3> kButtons{{
      {RemoteButtonKind::Push, t.push},
      {RemoteButtonKind::Pull, t.pull},
      {RemoteButtonKind::Fetch, t.fetch},
  }};
  const shell::Colors& col = theme.colors;
  // The band is BRANCHES_HEADER_HEIGHT tall, with a 1-pixel edge line along its bottom.
  const Rect band{screen.left, screen.top, screen.right, screen.top + BRANCHES_HEADER_HEIGHT};
  canvas.fill_rect(band, col.surface);
  canvas.fill_rect(Rect{band.left, band.bottom - 1, band.right, band.bottom},
                   col.edge_on(col.surface));

  // Buttons from the right; their hits are listed left to right.
  std::array<Rect, 3> rects{};
  // The first pass sizes and places the buttons from the right edge inward, Push outermost. With
  // screen.right 1000 and a 72-wide Push: Push spans 912..984 and the next button ends at 904.
  double right = screen.right - kInset;
  // Buttons are centred vertically in the band.
  const double top = band.top + (BRANCHES_HEADER_HEIGHT - kButtonHeight) / 2;
  for (std::size_t i = 0; i < kButtons.size(); ++i) {
    const double w =
        std::max(text.measure_styled(kButtons[i].label, kButtonLabelStyle).width + kButtonPadding,
                 kButtonMinWidth);
    rects[i] = Rect{right - w, top, right, top + kButtonHeight};
    right = rects[i].left - kButtonSpacing;
  }
  // The second pass walks backwards, so painting and hits run left to right: Fetch, Pull, Push.
  // Push alone gets the emphasised style; while a remote operation runs, all three are disabled
  // and hover is ignored.
  for (std::size_t i = kButtons.size(); i-- > 0;) {
    const ButtonSpec& b = kButtons[i];
    shell::Button button = b.kind == RemoteButtonKind::Push ? shell::Button::emphasised(b.label)
                                                            : shell::Button::plain(b.label);
    std::move(button)
        .with_text_size(12)
        .with_radius(kButtonRadius)
        .with_hovered(hovered == b.kind && !remote_running)
        .with_disabled(remote_running)
        .paint(canvas, text, theme, rects[i]);
    hits.push_back(BranchesHit{rects[i], BranchesHit::RemoteButton{b.kind}});
  }

  // Title and subtitle stop short of the buttons and of the branch input.
  double text_end = rects.back().left - kHeaderTextGap;
  if (branch_input_shown) {
    // The input only narrows the text when a placement exists for this screen width.
    if (auto input = branch_input_placement(screen)) {
      text_end = std::min(text_end, input->input.left - kHeaderTextGap);
    }
  }
  const double x = screen.left + kInset;
  // Clamped to zero so elision never gets a negative width.
  const double room = std::max(text_end - x, 0.0);
  text.draw_text_styled(canvas, text.elide_to_width_styled(snapshot.head_label, kTitleStyle, room),
                        {x, band.top + kTitleTop}, kTitleStyle, col.text);
  text.draw_text_styled(canvas,
                        text.elide_to_width_styled(subtitle_of(snapshot, t), kSubtitleStyle, room),
                        {x, band.top + kSubtitleTop}, kSubtitleStyle, col.text_muted);
  return band.bottom;
}

// A hit of a row, cut to the card's rows; nothing when scrolled out of sight.
template <typename T>
void add_hit(std::vector<BranchesHit>& hits, const Rect& rows, const Rect& rect, T target) {
  // The hit is clipped to the rows viewport and dropped when empty or when less than half of its
  // height shows. A 22-pixel rect with 10 pixels showing is dropped; with 12 showing it is kept,
  // cut to those 12.
  const Rect shown = rect.intersect(rows);
  if (shown.is_empty() || shown.height() < rect.height() / 2) return;
  hits.push_back(BranchesHit{shown, std::move(target)});
}

// Whether a row from `top` to `bottom` shows in `rows`.
bool row_visible(const Rect& rows, double top, double bottom) {
  // Strict comparisons: a row that only touches the viewport's edge counts as hidden.
  return bottom > rows.top && top < rows.bottom;
}

// Draws one line per branch: a coloured dot, the elided name, the tip id, ahead/behind arrows, and
// for non-current rows optional rebase and merge links, a delete control for local branches, and a
// checkout hit.
void draw_branch_rows(Canvas& canvas, const TextRenderer& text, const Theme& theme,
                      const Rect& rows, double scroll, const std::vector<BranchInfo>& branches,
                      std::string_view armed_delete, std::vector<BranchesHit>& hits,
                      bool merge_links, const UiTexts& t) {
  const shell::Colors& col = theme.colors;
  const double x0 = rows.left;
  const double rt = rows.right;
  // Rows start kRowsStart below the viewport minus the scroll offset; hidden rows still advance
  // `top`, so every row keeps its position in the list.
  double top = rows.top + kRowsStart - scroll;
  // Rebasing: the other branches offer "Rebase onto" while HEAD is on a branch.
  const bool on_branch = std::any_of(branches.begin(), branches.end(), [](const BranchInfo& b) {
    return b.is_current && !b.is_remote;
  });
  for (const BranchInfo& b : branches) {
    // The test spans top-3 to top+20, which covers the row's tallest parts: the checkout hit
    // (-2..+20) and the armed button (-3..+19).
    if (!row_visible(rows, top - 3, top + 20)) {
      top += kBranchPitch;
      continue;
    }
    const bool local = !b.is_remote;
    // Dot colour: accent for the current branch, success for remote ones, muted for other local
    // ones.
    const Color dot = b.is_current ? col.accent : (b.is_remote ? col.success : col.text_muted);
    canvas.fill_circle({x0 + 19, top + 9}, 3, dot);

    const TextStyle& name_style = b.is_current ? kCurrentBranchStyle : kBranchStyle;
    // The name may use the row's width less the 170 pixels kept for id and delete controls.
    double name_room = std::max(rt - x0 - kBranchNameShorter, 0.0);
    // A branch whose delete is armed shows only that button beside its id:
    // the row's links would lie under the wider button.
    const bool armed = local && !b.is_current && !armed_delete.empty() && b.name == armed_delete;
    // The armed button is armed_delete_width wide and ends 16 from the right, as in its drawing
    // below.
    const double armed_left =
        armed ? rt - 16 - armed_delete_width(text, t.delete_unmerged_armed) : 0;
    if (armed) {
      // The id sits 8 left of the armed button and the name must end 10 before the id.
      const double id_left = armed_left - 8 - text.measure_styled(b.target, kTargetStyle).width;
      name_room = std::max(std::min(name_room, id_left - 10 - (x0 + kBranchNameX)), 0.0);
    }
    // Rebasing: the link sits left of the id and the name stops short of it.
    if (on_branch && !b.is_current && !armed) {
      // The link starts at least 40 past the name's start; otherwise it sits 8 left of the area
      // kept for id and delete. The name then stops 10 before the link.
      const double left =
          std::max(x0 + kBranchNameX + 40,
                   rt - kBranchNameShorter - rebase_onto_link_width(text, t.rebase_onto) - 8);
      const Rect link = draw_rebase_onto_link(canvas, text, theme, left, top + 1, t.rebase_onto);
      add_hit(hits, rows, link, BranchesHit::RebaseOntoLink{b.name});
      name_room = std::max(std::min(name_room, left - 10 - (x0 + kBranchNameX)), 0.0);
    }
    const std::string shown_name = text.elide_to_width_styled(b.name, name_style, name_room);
    text.draw_text_styled(canvas, shown_name, {x0 + kBranchNameX, top}, name_style,
                          b.is_current ? col.link : col.text);

    // Defaults for rows with no delete control (remote and current branches): the id ends 16 from
    // the right.
    double id_right = rt - 16;
    double delete_left = rt - 32;
    if (local && !b.is_current) {
      if (armed) {
        // Armed: the second click on this button deletes the unmerged branch.
        const Rect button{armed_left, top - 3, rt - 16, top + 19};
        shell::Button::plain(t.delete_unmerged_armed)
            .with_style(shell::ButtonStyle::Destructive)
            .with_text_size(11)
            .with_radius(5)
            .paint(canvas, text, theme, button);
        add_hit(hits, rows, button, BranchesHit::DeleteGlyph{b.name});
        delete_left = button.left;
        id_right = button.left - 8;
      } else {
        // Unarmed: a ✕ glyph with a 16-by-16 hit from rt-32 to rt-16; the id moves to end at
        // rt-40.
        text.draw_text_styled(canvas, kDeleteGlyph, {rt - 30, top}, kGlyphStyle, col.danger);
        add_hit(hits, rows, Rect{rt - 32, top, rt - 16, top + 16},
                BranchesHit::DeleteGlyph{b.name});
        id_right = rt - 40;
      }
    }
    // The id is right-aligned at id_right; ahead/behind arrows go 10 further left, and only when
    // either count is nonzero. used_left tracks the leftmost drawn edge.
    const double id_w = text.measure_styled(b.target, kTargetStyle).width;
    text.draw_text_styled(canvas, b.target, {id_right - id_w, top + 1}, kTargetStyle,
                          col.text_faint);
    double used_left = id_right - id_w;
    if (b.ahead != 0 || b.behind != 0) {
      const std::string ab = arrows(b.ahead, b.behind);
      const double ab_w = text.measure_styled(ab, kAheadBehindStyle).width;
      text.draw_text_styled(canvas, ab, {id_right - id_w - 10 - ab_w, top + 1}, kAheadBehindStyle,
                            col.text_muted);
      used_left -= 10 + ab_w;
    }
    // Merging this branch into the current one; its hit comes before the
    // row's, which covers the whole row.
    if (merge_links && !b.is_current && !armed) {
      // The link goes 12 left of the id or arrows and is skipped entirely when it would start
      // within 40 pixels of the name's start; its hit is padded 4 on each side.
      const double merge_w = text.measure_styled(t.merge_link, kSmallStyle).width;
      const double merge_left = used_left - 12 - merge_w;
      if (merge_left > x0 + kBranchNameX + 40) {
        text.draw_text_styled(canvas, t.merge_link, {merge_left, top + 1}, kSmallStyle, col.link);
        add_hit(hits, rows, Rect{merge_left - 4, top - 2, merge_left + merge_w + 4, top + 18},
                BranchesHit::MergeLink{b.name});
      }
    }
    if (!b.is_current) {
      // The checkout hit spans from the left edge to the delete control less the theme gap (local)
      // or to rt-16 (remote), and records whether the name was shortened. The current branch gets
      // no checkout hit.
      const double hit_right = local ? delete_left - theme.control_gap : rt - 16;
      add_hit(hits, rows, Rect{x0, top - 2, hit_right, top + 20},
              BranchesHit::CheckoutRow{b.name, shown_name != b.name});
    }
    top += kBranchPitch;
  }
}

// Draws one line per tag: a badge with the elided name, an optional message, the target id, and,
// with controls shown, a delete glyph.
void draw_tag_rows(Canvas& canvas, const TextRenderer& text, const Theme& theme, const Rect& rows,
                   double scroll, const std::vector<TagInfo>& tags, double badge_height,
                   const StashTagControls& controls, std::vector<BranchesHit>& hits) {
  const shell::Colors& col = theme.colors;
  const double x0 = rows.left;
  const double rt_full = rows.right;
  // With controls shown, 64 pixels at the right are kept for the delete glyph; rt_full still
  // reaches the full right edge for that glyph.
  const double rt = controls.shown ? rows.right - 64 : rows.right;
  // The pitch is badge height plus 10, never under 28; draw_branches_screen computes the same
  // value for the tags card's content height.
  const double pitch = std::max(badge_height + 10, kTagMinPitch);
  const TextStyle badge_style = TextStyle::ui(12, FontWeight::Semibold);
  double top = rows.top + kRowsStart - scroll;
  for (const TagInfo& t : tags) {
    if (!row_visible(rows, top, top + badge_height)) {
      top += pitch;
      continue;
    }
    const double centre = top + badge_height / 2;
    const double target_w = text.measure_styled(t.target, kTargetStyle).width;
    const double target_x = rt - 16 - target_w;
    text.draw_text_styled(canvas, t.target, {target_x, centre - text.line_height(kTargetStyle) / 2},
                          kTargetStyle, col.text_faint);
    // A long name is shortened so its pill stays clear of the target id.
    const double label_room = std::max(target_x - 8 - (x0 + 16) - 2 * BADGE_PADDING, 0.0);
    const std::string label = text.elide_to_width_styled(t.name, badge_style, label_room);
    const double bw =
        draw_badge(canvas, text, theme, {x0 + 16, top}, badge_height, label, RefKind::Tag);
    if (t.message && !t.message->empty()) {
      // The message room is what is left after the badge, less 90 pixels.
      const double room = std::max((rt - x0) - (bw + 8) - 90, 0.0);
      text.draw_text_styled(canvas, text.elide_to_width_styled(*t.message, kSmallStyle, room),
                            {x0 + 24 + bw + 8, centre - text.line_height(kSmallStyle) / 2},
                            kSmallStyle, col.text_muted);
    }
    if (controls.shown) {
      // The armed tag shows the armed text in 11-point semibold instead of ✕; its hit runs from 6
      // left of the text to 8 from the full right edge.
      const bool armed = controls.armed_tag_delete == t.name;
      const std::string_view glyph = armed ? std::string_view(controls.texts->delete_tag_armed)
                                           : std::string_view(kDeleteGlyph);
      const TextStyle style = armed ? TextStyle::ui(11, FontWeight::Semibold) : kGlyphStyle;
      const double gw = text.measure_styled(glyph, style).width;
      const double gx = rt_full - 16 - gw;
      text.draw_text_styled(canvas, glyph, {gx, centre - text.line_height(style) / 2}, style,
                            col.danger);
      add_hit(hits, rows, Rect{gx - 6, top, rt_full - 8, top + badge_height},
              BranchesHit::DeleteTagGlyph{t.name});
    }
    top += pitch;
  }
}

// Draws one line per stash: its ref, message and an Apply link, plus View, Pop and Drop hits when
// controls are shown.
void draw_stash_rows(Canvas& canvas, const TextRenderer& text, const Theme& theme, const Rect& rows,
                     double scroll, const std::vector<StashInfo>& stashes,
                     const StashTagControls& controls, std::vector<BranchesHit>& hits) {
  const shell::Colors& col = theme.colors;
  const double x0 = rows.left;
  const double rt = rows.right;
  // An empty list shows the no-stashes text and adds no hits.
  if (stashes.empty()) {
    text.draw_text_styled(canvas, controls.texts->no_stashes, {x0 + 16, rows.top + 6},
                          kMessageStyle, col.text_faint);
    return;
  }
  const double apply_w = text.measure_styled(controls.texts->apply, kSmallStyle).width;
  double top = rows.top + kRowsStart - scroll;
  for (const StashInfo& s : stashes) {
    if (!row_visible(rows, top - 2, top + 18)) {
      top += kStashPitch;
      continue;
    }
    // The ref reads like "stash@{3}" for index 3.
    const std::string ref = "stash@{" + std::to_string(s.index) + "}";
    const double ref_w = text.measure_styled(ref, kTargetStyle).width;
    if (controls.shown) {
      // The view hit covers the ref and about 120 pixels past it, overlapping the start of the
      // message; it is added before the links' hits.
      add_hit(hits, rows, Rect{x0 + 10, top - 2, x0 + 24 + ref_w + 120, top + 18},
              BranchesHit::ViewStashLink{s.index});
    }
    text.draw_text_styled(canvas, ref, {x0 + 16, top + 1}, kTargetStyle, col.link);
    double links_left = rt - 14;
    if (controls.shown) {
      // Right to left: "Drop" (armed: "Drop?"), then "Pop".
      const bool armed = controls.armed_drop == s.index;
      const std::string_view drop = armed ? controls.texts->drop_armed : controls.texts->drop;
      const TextStyle drop_style = armed ? TextStyle::ui(11, FontWeight::Semibold) : kSmallStyle;
      const double drop_w = text.measure_styled(drop, drop_style).width;
      const double drop_x = links_left - drop_w;
      text.draw_text_styled(canvas, drop, {drop_x, top + 1}, drop_style, col.danger);
      add_hit(hits, rows, Rect{drop_x - 6, top - 2, links_left + 6, top + 18},
              BranchesHit::DropLink{s.index});
      const double pop_w = text.measure_styled(controls.texts->pop, kSmallStyle).width;
      const double pop_x = drop_x - 14 - pop_w;
      text.draw_text_styled(canvas, controls.texts->pop, {pop_x, top + 1}, kSmallStyle, col.link);
      add_hit(hits, rows, Rect{pop_x - 6, top - 2, drop_x - 6, top + 18},
              BranchesHit::PopLink{s.index});
      links_left = pop_x - 14;
    }
    // The message gets the room between the ref and the Apply link, less a 40-pixel margin.
    const double room = std::max(links_left - apply_w - x0 - ref_w - 40, 0.0);
    text.draw_text_styled(canvas, text.elide_to_width_styled(s.message, kMessageStyle, room),
                          {x0 + 24 + ref_w, top}, kMessageStyle, col.text);
    // Apply is drawn whether or not controls are shown; without them its hit reaches 14 past
    // links_left, that is, to the right edge.
    const double apply_x = links_left - apply_w;
    text.draw_text_styled(canvas, controls.texts->apply, {apply_x, top + 1}, kSmallStyle, col.link);
    add_hit(hits, rows,
            Rect{apply_x - 6, top - 2, links_left + (controls.shown ? 6 : 14), top + 18},
            BranchesHit::ApplyLink{s.index});
    top += kStashPitch;
  }
}

// The remotes card's control row: name and URL inputs, "Add remote".
void draw_remote_controls(Canvas& canvas, const TextRenderer& text, const Theme& theme,
                          const Rect& row, const StashTagControls& controls, bool busy,
                          std::vector<BranchesHit>& hits) {
  // Right to left: "Fetch all", "Add remote".
  const double fw = control_button_width(text, controls.texts->fetch_all);
  // Placed right to left: Fetch all at the right end, the prune check box, Add remote, then the
  // name and URL fields. Fetch all is disabled only while busy.
  const Rect fetch_all{row.right - fw, row.top, row.right, row.bottom};
  control_button(canvas, text, theme, fetch_all, controls.texts->fetch_all, busy);
  hits.push_back(BranchesHit{
      fetch_all, BranchesHit::RemoteLink{BranchesHit::RemoteLinkKind::FetchAll, std::string()}});
  // The "--prune" check box: every fetch started from the window prunes.
  const Rect prune = check_box(canvas, text, theme, row, fetch_all.left - kControlsGap,
                               controls.texts->prune_toggle, controls.fetch_prune);
  hits.push_back(BranchesHit{
      prune, BranchesHit::RemoteLink{BranchesHit::RemoteLinkKind::PruneToggle, std::string()}});
  const double bw = control_button_width(text, controls.texts->add_remote);
  // prune.left + 2 undoes check_box's 2-pixel hit margin, so the gap is measured from the box
  // itself.
  const Rect button{prune.left + 2 - kControlsGap - bw, row.top, prune.left + 2 - kControlsGap,
                    row.bottom};
  // Add remote is disabled while busy or while the remote inputs are blank.
  control_button(canvas, text, theme, button, controls.texts->add_remote,
                 busy || controls.remote_inputs_blank);
  hits.push_back(BranchesHit{button, BranchesHit::AddRemoteButton{}});
  const double fields_right = button.left - kControlsGap;
  // The name field takes 35% of the room, clamped to 60..120; the URL field takes the rest after
  // half a gap.
  const double name_w = std::clamp((fields_right - row.left) * 0.35, 60.0, 120.0);
  const Rect name{row.left, row.top, std::min(row.left + name_w, fields_right), row.bottom};
  const Rect url{name.right + kControlsGap / 2, row.top,
                 std::max(name.right + kControlsGap / 2, fields_right), row.bottom};
  hits.push_back(BranchesHit{name, BranchesHit::RemoteNameField{}});
  hits.push_back(BranchesHit{url, BranchesHit::RemoteUrlField{}});
}

// Draws `label` right-aligned at `right` on the line at `top`; returns the
// left edge of what it took.
double remote_link(Canvas& canvas, const TextRenderer& text, const Rect& rows, double right,
                   double top, std::string_view label, bool armed, shell::Color color,
                   BranchesHit::RemoteLink link, std::vector<BranchesHit>& hits) {
  // Armed links use 11-point semibold text. With right 500 and a 40-pixel label: the text starts
  // at 460, the hit spans 455..505, and 448 is returned so the next link sits 12 further left.
  const TextStyle style = armed ? TextStyle::ui(11, FontWeight::Semibold) : kSmallStyle;
  const double w = text.measure_styled(label, style).width;
  const double x = right - w;
  text.draw_text_styled(canvas, label, {x, top + 1}, style, color);
  add_hit(hits, rows, Rect{x - 5, top - 2, right + 5, top + 16}, std::move(link));
  return x - 12;
}

// Draws two lines per remote, its name and then its URL 16 lower. With controls shown, each line
// gets a chain of links placed right to left, and the name and URL are elided to stop before their
// line's leftmost link.
void draw_remote_rows(Canvas& canvas, const TextRenderer& text, const Theme& theme,
                      const Rect& rows, double scroll, const std::vector<RemoteInfo>& remotes,
                      const StashTagControls& controls, std::vector<BranchesHit>& hits) {
  const shell::Colors& col = theme.colors;
  const double x0 = rows.left;
  const double rt = rows.right;
  double top = rows.top + kRowsStart - scroll;
  using Kind = BranchesHit::RemoteLinkKind;
  for (const RemoteInfo& r : remotes) {
    if (!row_visible(rows, top, top + kRemoteFits)) {
      top += kRemotePitch;
      continue;
    }
    double name_right = rt - 16;
    double url_right = rt - 16;
    if (controls.shown) {
      // First line, right to left: "Remove" (armed: "Remove?"), "Set URL", "Rename".
      const bool armed = controls.armed_remote_remove == r.name;
      double x = rt - 14;
      x = remote_link(canvas, text, rows, x, top,
                      armed ? controls.texts->remove_remote_armed : controls.texts->remove_remote,
                      armed, col.danger, {Kind::Remove, r.name}, hits);
      x = remote_link(canvas, text, rows, x, top, controls.texts->set_url, false, col.link,
                      {Kind::SetUrl, r.name}, hits);
      x = remote_link(canvas, text, rows, x, top, controls.texts->rename_remote, false, col.link,
                      {Kind::Rename, r.name}, hits);
      name_right = x;
      // Second line: the remote operations with their options.
      double y = rt - 14;
      // The force-push link appears only on the remote named in force_push_remote, with its armed
      // text once armed.
      if (controls.force_push_remote == r.name) {
        y = remote_link(canvas, text, rows, y, top + 16,
                        controls.force_push_armed ? controls.texts->force_push_armed
                                                  : controls.texts->force_push,
                        controls.force_push_armed, col.danger, {Kind::ForcePush, r.name}, hits);
      }
      y = remote_link(canvas, text, rows, y, top + 16, controls.texts->push_tags, false, col.link,
                      {Kind::PushTags, r.name}, hits);
      y = remote_link(canvas, text, rows, y, top + 16, controls.texts->push_set_upstream, false,
                      col.link, {Kind::PushSetUpstream, r.name}, hits);
      y = remote_link(canvas, text, rows, y, top + 16, controls.texts->fetch_prune, false, col.link,
                      {Kind::FetchPrune, r.name}, hits);
      y = remote_link(canvas, text, rows, y, top + 16, controls.texts->fetch, false, col.link,
                      {Kind::Fetch, r.name}, hits);
      url_right = y;
    }
    const double name_room = std::max(name_right - x0 - 16, 0.0);
    const double url_room = std::max(url_right - x0 - 16, 0.0);
    text.draw_text_styled(canvas, text.elide_to_width_styled(r.name, kRemoteNameStyle, name_room),
                          {x0 + 16, top}, kRemoteNameStyle, col.text);
    text.draw_text_styled(canvas, text.elide_to_width_styled(r.url, kSmallStyle, url_room),
                          {x0 + 16, top + 16}, kSmallStyle, col.text_muted);
    top += kRemotePitch;
  }
}

}  // namespace

// Places the header's branch input and its button: the button is 70 wide and starts 370 from the
// right, and the input ends 8 before it, at most 180 wide, never starting before screen.left +
// 180. For a 0..800 screen the input spans 242..422; for 0..600 it would span 180..222, which is
// under 60, so nothing is returned.
std::optional<BranchInputPlacement> branch_input_placement(const Rect& screen) {
  constexpr double kButtonWidth = 70;
  constexpr double kButtonFromRight = 370;
  constexpr double kInputGap = 8;
  constexpr double kInputMaxWidth = 180;
  constexpr double kInputMinLeft = 180;
  constexpr double kInputMinWidth = 60;
  constexpr double kControlHeight = 28;
  // Both controls are 28 tall and centred vertically in the header band.
  const double top = screen.top + (BRANCHES_HEADER_HEIGHT - kControlHeight) / 2;
  const double button_left = screen.right - kButtonFromRight;
  const double input_right = button_left - kInputGap;
  const double input_left = std::max(input_right - kInputMaxWidth, screen.left + kInputMinLeft);
  if (input_right - input_left < kInputMinWidth) return std::nullopt;
  return BranchInputPlacement{
      Rect{input_left, top, input_right, top + kControlHeight},
      Rect{button_left, top, button_left + kButtonWidth, top + kControlHeight}};
}

// Paints the card background, the title in the 40-pixel band, a count pill 8 right of the title,
// and a separator line under the band; returns the rows area, which starts 48 below the card's top
// and ends 12 above its bottom.
Rect draw_card(Canvas& canvas, const TextRenderer& text, const Theme& theme, const Rect& rect,
               std::string_view title, std::size_t count) {
  const shell::Colors& col = theme.colors;
  shell::surface::card(canvas, theme, rect, kCardRadius, col.surface);

  const double band_centre = rect.top + kCardTitleBand / 2;
  const double title_x = rect.left + kInset;
  text.draw_text_styled(canvas, title,
                        {title_x, band_centre - text.line_height(kCardTitleStyle) / 2},
                        kCardTitleStyle, col.text);

  const std::string n = std::to_string(count);
  const shell::Size n_size = text.measure_styled(n, kPillStyle);
  // The pill is the count's width plus 6 on each side and at least 16 tall; it is fully rounded
  // and centred on the band.
  const double pill_w = n_size.width + 2 * kPillPadding;
  const double pill_h = std::max(n_size.height + 2.5, kPillMinHeight);
  const double pill_x = title_x + text.measure_styled(title, kCardTitleStyle).width + kCardTitleGap;
  const Rect pill = Rect::from_xywh(pill_x, band_centre - pill_h / 2, pill_w, pill_h);
  canvas.fill_rounded_rect(pill, pill_h / 2, col.lift(col.success, kSelectionLift));
  text.draw_text_styled(canvas, n, {pill.left + kPillPadding, band_centre - n_size.height / 2},
                        kPillStyle, col.text_muted);

  const double line_y = rect.top + kCardTitleBand;
  canvas.fill_rect(
      Rect{rect.left + kCardLineInset, line_y, rect.right - kCardLineInset, line_y + 1},
      col.lift(col.success, kSeparatorLift));
  return Rect{rect.left, rect.top + kCardRowsTop, rect.right, rect.bottom - kCardRowsBottom};
}

// Draws one stash's changed files as a card: the title and a close button in the band, the file
// list on the left and the selected file's diff on the right. Hits list the close button first,
// then one per file row.
std::vector<BranchesHit> draw_stash_changes(Canvas& canvas, const TextRenderer& text,
                                            const Theme& theme, const Rect& area,
                                            std::string_view title,
                                            const std::vector<FileDiff>& files,
                                            std::size_t selected, double scroll, bool split,
                                            std::string_view close_label) {
  std::vector<BranchesHit> hits;
  const shell::Colors& col = theme.colors;
  shell::surface::card(canvas, theme, area, kCardRadius, col.surface);
  const double band = kCardTitleBand;
  // The title is elided to the card's width less 140, leaving room for the close button.
  text.draw_text_styled(
      canvas, text.elide_to_width_styled(title, kCardTitleStyle, area.width() - 140),
      {area.left + kInset, area.top + band / 2 - text.line_height(kCardTitleStyle) / 2},
      kCardTitleStyle, col.text);
  const double bw = control_button_width(text, close_label);
  const Rect close{area.right - kInset - bw, area.top + 6, area.right - kInset,
                   area.top + band - 6};
  control_button(canvas, text, theme, close, close_label, false);
  hits.push_back(BranchesHit{close, BranchesHit::CloseStashView{}});
  canvas.fill_rect(Rect{area.left, area.top + band, area.right, area.top + band + 1}, col.border);

  // The file list on the left, the diff on the right.
  const double list_w = std::min(260.0, area.width() / 3);
  const Rect list{area.left, area.top + band + 1, area.left + list_w, area.bottom - 8};
  canvas.fill_rect(Rect{list.right, list.top, list.right + 1, list.bottom}, col.border);
  {
    shell::ClipGuard clip(canvas, list);
    double top = list.top + 6;
    // Rows are 24 tall at a 26-pixel pitch with no scrolling; drawing stops once a row would start
    // past the list's bottom, so later files get neither drawing nor hit.
    for (std::size_t i = 0; i < files.size() && top < list.bottom; ++i) {
      const FileDiff& f = files[i];
      const Rect row{list.left + 6, top, list.right - 6, top + 24};
      if (i == selected) canvas.fill_rounded_rect(row, 5, col.lift(col.success, kSelectionLift));
      // The letter is A for new, D for deleted, R when an old path exists, M otherwise, checked in
      // that order.
      const std::string_view letter = f.is_new ? "A" : f.is_deleted ? "D" : f.old_path ? "R" : "M";
      const Color letter_color = f.is_new       ? col.success
                                 : f.is_deleted ? col.danger
                                 : f.old_path   ? col.info
                                                : col.warning;
      text.draw_text_styled(canvas, letter,
                            {row.left + 8, row.top + 12 - text.line_height(kTargetStyle) / 2},
                            kTargetStyle, letter_color);
      text.draw_text_styled(canvas,
                            text.elide_to_width_styled(f.path, kMessageStyle, row.width() - 34),
                            {row.left + 26, row.top + 12 - text.line_height(kMessageStyle) / 2},
                            kMessageStyle, col.text);
      hits.push_back(BranchesHit{row, BranchesHit::StashFileRow{i}});
      top += 26;
    }
  }
  const Rect body{list.right + 1, list.top, area.right - 4, area.bottom - 8};
  // A selection outside the file list draws no diff and highlights no row.
  if (selected < files.size()) {
    shell::ClipGuard clip(canvas, body);
    // The diff is drawn read-only, with the given split mode and scroll offset, clipped to the
    // body.
    DiffBodyOptions options;
    options.split = split;
    options.scroll = scroll;
    options.read_only = true;
    draw_diff_body(canvas, text, theme, body, files[selected], options);
  }
  return hits;
}

std::string tag_target_text(const StashTagControls& controls) {
  // Tagging the selected commit needs both the toggle and a nonempty commit; otherwise the HEAD
  // text is used.
  if (controls.tag_on_selected && !controls.selected_commit.empty()) {
    return shell::fill_placeholders(controls.texts->tag_on_commit,
                                    {{"commit", controls.selected_commit}});
  }
  return controls.texts->tag_on_head;
}

double armed_delete_width(const TextRenderer& text, std::string_view label) {
  // Matches the 11-point armed delete button drawn in draw_branch_rows: its label's semibold width
  // plus 20 for padding.
  return text.measure_weighted(label, 11, FontWeight::Semibold).width + 20;
}

std::vector<BranchesHit> draw_branches_screen(
    Canvas& canvas, const TextRenderer& text, const Theme& theme, const Rect& screen,
    const RepoSnapshot& snapshot, std::optional<RemoteButtonKind> hovered, bool branch_input_shown,
    std::string_view armed_delete, bool remote_running, const StashTagControls& controls,
    BranchCards* cards) {
  std::vector<BranchesHit> hits;
  // The whole screen is filled and clipped first, so nothing drawn below spills outside it.
  canvas.fill_rect(screen, theme.colors.background);
  shell::ClipGuard clip(canvas, screen);
  const double band_bottom = draw_header(canvas, text, theme, screen, snapshot, hovered,
                                         branch_input_shown, remote_running, *controls.texts, hits);

  // The card grid fills the screen below the header, inset 16 on every side.
  const Rect area{screen.left + kInset, band_bottom + kInset, screen.right - kInset,
                  screen.bottom - kInset};
  const double card_w = (area.width() - kGridGap) / 2;
  const double card_h = (area.height() - kGridGap) / 2;
  // A negated test also catches NaN sizes; on a screen too small for cards only the header's hits
  // are returned.
  if (!(card_w > 0) || !(card_h > 0)) return hits;
  // Card index i sits in column i % 2 and row i / 2, so the first two cards form the top row.
  auto cell = [&](int col, int row) {
    return Rect::from_xywh(area.left + col * (card_w + kGridGap),
                           area.top + row * (card_h + kGridGap), card_w, card_h);
  };
  const double badge_height = history_metrics(text, theme).badge_height;

  // With no BranchCards given, the state goes into a local that is discarded when the call
  // returns.
  BranchCards fallback;
  BranchCards& c = cards != nullptr ? *cards : fallback;
  const std::array<std::string_view, BRANCH_CARD_COUNT> kTitles = {
      controls.texts->card_branches, controls.texts->card_tags, controls.texts->card_stashes,
      controls.texts->card_remotes};
  const std::array<std::size_t, BRANCH_CARD_COUNT> counts = {
      snapshot.branches.size(), snapshot.tags.size(), snapshot.stashes.size(),
      snapshot.remotes.size()};
  for (std::size_t card = 0; card < BRANCH_CARD_COUNT; ++card) {
    Rect rows =
        draw_card(canvas, text, theme, cell(static_cast<int>(card % 2), static_cast<int>(card / 2)),
                  kTitles[card], counts[card]);
    // The tags and stashes cards hold their controls above their rows.
    const BranchCard kind = static_cast<BranchCard>(card);
    // The remotes card also gets a control row. The row is clipped to the card's rows and sits 16
    // in from the left, 14 from the right and 2 below the top; the rows then start 38 lower.
    if (controls.shown &&
        (kind == BranchCard::Tags || kind == BranchCard::Stashes || kind == BranchCard::Remotes)) {
      shell::ClipGuard controls_clip(canvas, rows);
      const Rect area{rows.left + 16, rows.top + 2, rows.right - 14,
                      rows.top + 2 + kControlsHeight};
      if (kind == BranchCard::Tags) {
        draw_tag_controls(canvas, text, theme, area, controls, remote_running, hits);
      } else if (kind == BranchCard::Remotes) {
        draw_remote_controls(canvas, text, theme, area, controls, remote_running, hits);
      } else {
        draw_stash_controls(canvas, text, theme, area, controls, remote_running, hits);
      }
      rows.top += kControlsHeight + 10;
    }
    // Stored after the control row is removed, so the viewport is only the scrolling rows.
    c.viewport[card] = rows;
    // All rows' height first: an offset that a shorter list (after a
    // refresh) can no longer use is brought back to its end.
    const double pitch = static_cast<BranchCard>(card) == BranchCard::Branches ? kBranchPitch
                         : static_cast<BranchCard>(card) == BranchCard::Tags
                             ? std::max(badge_height + 10, kTagMinPitch)
                         : static_cast<BranchCard>(card) == BranchCard::Stashes ? kStashPitch
                                                                                : kRemotePitch;
    // An empty list has no content height; otherwise it is kRowsStart plus one pitch per row. Ten
    // branches give 4 + 260 = 264; with a 200-tall viewport the offset is clamped to 0..64, so a
    // stored 100 becomes 64.
    const double content =
        counts[card] == 0 ? 0 : kRowsStart + static_cast<double>(counts[card]) * pitch;
    const double offset = std::clamp(c.scroll[card], 0.0, std::max(0.0, content - rows.height()));
    c.scroll[card] = offset;
    {
      shell::ClipGuard rows_clip(canvas, rows);
      switch (static_cast<BranchCard>(card)) {
        case BranchCard::Branches:
          draw_branch_rows(canvas, text, theme, rows, offset, snapshot.branches, armed_delete, hits,
                           controls.shown, *controls.texts);
          break;
        case BranchCard::Tags:
          draw_tag_rows(canvas, text, theme, rows, offset, snapshot.tags, badge_height, controls,
                        hits);
          break;
        case BranchCard::Stashes:
          draw_stash_rows(canvas, text, theme, rows, offset, snapshot.stashes, controls, hits);
          break;
        case BranchCard::Remotes:
          draw_remote_rows(canvas, text, theme, rows, offset, snapshot.remotes, controls, hits);
          break;
      }
    }
    c.content_height[card] = content;
    // The scroll bar shows only while the pointer is over this card's rows or while this card is
    // the one being scrolled.
    if (rows.contains(c.pointer) || c.scrolling == card)
      draw_scroll_bar(canvas, theme, rows, content, c.scroll[card]);
  }
  return hits;
}

}  // namespace gitclient
