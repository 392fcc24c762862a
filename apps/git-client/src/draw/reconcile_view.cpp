/*
 * Lays out and paints the commit action buttons in a wrapping band and the diverged-pull choice
 * bar, and maps each CommitAction to its label, its name with the short commit id, and its
 * automation id. The anonymous place function is the one layout routine: commit_actions_height
 * runs it on a tall band to size the band, and draw_commit_actions runs it on the real band. The
 * pull bar delegates to draw_choice_band, taking its emphasised button as merge and its plain
 * button as rebase.
 */
#include "draw/reconcile_view.h"

#include <algorithm>
#include <array>

#include "draw/choice_band.h"
#include "shell/button.h"
#include "shell/catalogue.h"

namespace gitclient {
namespace {

using shell::Button;
using shell::ButtonStyle;
using shell::Canvas;
using shell::FontWeight;
using shell::Point;
using shell::Rect;
using shell::TextRenderer;
using shell::TextStyle;
using shell::Theme;

constexpr double kTextSize = 12;
constexpr double kButtonHeight = 28;
constexpr double kGap = 8;
constexpr double kInset = 16;

// This order is the order the buttons are laid out in and the order their hits are returned in.
constexpr std::array<CommitAction, COMMIT_ACTION_COUNT> kActions = {
    CommitAction::CherryPick, CommitAction::CherryPickNote, CommitAction::Revert,
    CommitAction::ResetSoft,  CommitAction::ResetMixed,     CommitAction::ResetHard};

double button_width(const TextRenderer& text, std::string_view label) {
  return text.measure_weighted(label, kTextSize, FontWeight::Semibold).width + 20 + 1e-6;
}

// Where each button goes in `band`: in one row, wrapping where it is full.
std::array<Rect, COMMIT_ACTION_COUNT> place(const TextRenderer& text, const Rect& band,
                                            bool hard_armed, const UiTexts& texts) {
  std::array<Rect, COMMIT_ACTION_COUNT> out{};
  double x = band.left + kInset;
  double top = band.top + kGap;
  for (std::size_t i = 0; i < kActions.size(); ++i) {
    const double w = button_width(text, commit_action_label(kActions[i], hard_armed, texts));
    // A row wraps only once it already holds a button, so a button wider than the band still goes
    // on its own row rather than wrapping forever. With band width 300 the limit is 284; buttons
    // 100 wide start at 16 and 124, and the third (232 + 100 > 284) wraps.
    if (x > band.left + kInset && x + w > band.right - kInset) {
      x = band.left + kInset;
      top += kButtonHeight + kGap;
    }
    // Buttons are 28 tall and rows step down by 28 + 8.
    out[i] = Rect{x, top, x + w, top + kButtonHeight};
    x += w + kGap;
  }
  return out;
}

}  // namespace

std::string_view commit_action_label(CommitAction action, bool armed, const UiTexts& texts) {
  switch (action) {
    case CommitAction::CherryPick:
      return texts.cherry_pick;
    case CommitAction::CherryPickNote:
      return texts.cherry_pick_note;
    case CommitAction::Revert:
      return texts.revert;
    case CommitAction::ResetSoft:
      return texts.reset_soft;
    case CommitAction::ResetMixed:
      return texts.reset_mixed;
    case CommitAction::ResetHard:
      // Reset hard alone has an armed label, shown while it awaits its second click.
      return armed ? texts.reset_hard_armed : texts.reset_hard;
  }
  return {};
}

std::string commit_action_name(CommitAction action, std::string_view short_id, bool armed,
                               const UiTexts& texts) {
  const std::string* name = nullptr;
  switch (action) {
    case CommitAction::CherryPick:
      name = &texts.cherry_pick_name;
      break;
    case CommitAction::CherryPickNote:
      name = &texts.cherry_pick_note_name;
      break;
    case CommitAction::Revert:
      name = &texts.revert_name;
      break;
    case CommitAction::ResetSoft:
      name = &texts.reset_soft_name;
      break;
    case CommitAction::ResetMixed:
      name = &texts.reset_mixed_name;
      break;
    case CommitAction::ResetHard:
      name = armed ? &texts.reset_hard_armed_name : &texts.reset_hard_name;
      break;
  }
  // name stays null only for a value outside the enum, which yields an empty string.
  if (name == nullptr) return {};
  return shell::fill_placeholders(*name, {{"commit", short_id}});
}

std::string commit_action_id(CommitAction action) {
  switch (action) {
    case CommitAction::CherryPick:
      return "git.commit.cherry-pick";
    case CommitAction::CherryPickNote:
      return "git.commit.cherry-pick-with-note";
    case CommitAction::Revert:
      return "git.commit.revert";
    case CommitAction::ResetSoft:
      return "git.commit.reset-soft";
    case CommitAction::ResetMixed:
      return "git.commit.reset-mixed";
    case CommitAction::ResetHard:
      return "git.commit.reset-hard";
  }
  return {};
}

double commit_actions_height(const TextRenderer& text, double width, const UiTexts& texts) {
  // The band is measured with the armed Reset hard label. The 1000 height is never read by place.
  // The last button lies on the last row because placement only moves down, so one row gives 8 +
  // 28 + 8 = 44.
  const auto rects = place(text, Rect{0, 0, width, 1000}, true, texts);
  return rects.back().bottom + kGap;
}

std::vector<CommitActionHit> draw_commit_actions(Canvas& canvas, const TextRenderer& text,
                                                 const Theme& theme, const Rect& band,
                                                 bool hard_armed, bool disabled,
                                                 const UiTexts& texts) {
  std::vector<CommitActionHit> hits;
  // An empty band paints nothing and returns no hits.
  if (band.is_empty()) return hits;
  const shell::Colors& c = theme.colors;
  // A 1-pixel separator runs along the band's bottom edge.
  canvas.fill_rect(Rect{band.left, band.bottom - 1, band.right, band.bottom}, c.edge_on(c.surface));
  const auto rects = place(text, band, hard_armed, texts);
  for (std::size_t i = 0; i < kActions.size(); ++i) {
    const CommitAction action = kActions[i];
    const bool destructive = action == CommitAction::ResetHard;
    // Every action but Reset hard is plain. Reset hard is quiet destructive until armed, then
    // destructive.
    const ButtonStyle style = !destructive ? ButtonStyle::Plain
                              : hard_armed ? ButtonStyle::Destructive
                                           : ButtonStyle::QuietDestructive;
    Button{std::string(commit_action_label(action, hard_armed, texts)), style, kTextSize,
           FontWeight::Semibold, 6}
        .with_disabled(disabled)
        .paint(canvas, text, theme, rects[i]);
    // Hits are recorded with the full placed rectangles, disabled or not.
    hits.push_back(CommitActionHit{action, rects[i]});
  }
  return hits;
}

std::string pull_choice_text(std::string_view branch, const UiTexts& texts) {
  return shell::fill_placeholders(texts.pull_diverged, {{"branch", branch}});
}

double pull_choice_height(const TextRenderer& text) {
  return choice_band_height(text);
}

PullChoiceBar draw_pull_choice_bar(Canvas& canvas, const TextRenderer& text, const Theme& theme,
                                   const Rect& bar, std::string_view branch, bool disabled,
                                   const UiTexts& texts) {
  PullChoiceBar result;
  // The text is filled in before the empty-bar check, so the caller has it even when nothing is
  // drawn.
  result.text = pull_choice_text(branch, texts);
  if (bar.is_empty()) return result;
  const ChoiceBand band = draw_choice_band(canvas, text, theme, bar, result.text, texts.pull_merge,
                                           disabled, texts.pull_rebase, disabled);
  result.label = band.label;
  result.merge_button = band.emphasised_button;
  result.rebase_button = band.plain_button;
  return result;
}

}  // namespace gitclient
