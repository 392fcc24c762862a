// The window's controls for bringing work together: the actions of the
// commit shown in the history's detail (cherry-pick, revert, reset), and the
// band offering to merge or rebase after a pull refused over diverged
// branches. Drawn immediately; each returns where its buttons went.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "draw/ui_texts.h"
#include "shell/canvas.h"
#include "shell/geometry.h"
#include "shell/theme.h"

namespace gitclient {

// The commit detail's buttons, in drawing order.
enum class CommitAction : uint8_t {
  CherryPick = 0,
  CherryPickNote = 1,
  Revert = 2,
  ResetSoft = 3,
  ResetMixed = 4,
  ResetHard = 5
};
inline constexpr std::size_t COMMIT_ACTION_COUNT = 6;

struct CommitActionHit {
  CommitAction action = CommitAction::CherryPick;
  shell::Rect rect;
  bool operator==(const CommitActionHit&) const = default;
};

// Button texts, and the armed hard reset's.
inline constexpr std::string_view CHERRY_PICK_LABEL = "Cherry-pick";
inline constexpr std::string_view CHERRY_PICK_NOTE_LABEL = "Cherry-pick -x";
inline constexpr std::string_view REVERT_LABEL = "Revert";
inline constexpr std::string_view RESET_SOFT_LABEL = "Reset soft";
inline constexpr std::string_view RESET_MIXED_LABEL = "Reset mixed";
inline constexpr std::string_view RESET_HARD_LABEL = "Reset hard";
inline constexpr std::string_view RESET_HARD_ARMED_LABEL = "Reset hard? Click again";

std::string_view commit_action_label(CommitAction action, bool armed,
                                     const UiTexts& texts = default_ui_texts());
// The accessible name: what the button does to which commit.
std::string commit_action_name(CommitAction action, std::string_view short_id, bool armed,
                               const UiTexts& texts = default_ui_texts());
// The automation id: "git.commit.cherry-pick", "git.commit.reset-hard", …
std::string commit_action_id(CommitAction action);

// Height of the band of commit actions for a band `width` wide (the buttons
// wrap onto a second row when they do not fit one).
double commit_actions_height(const shell::TextRenderer& text, double width,
                             const UiTexts& texts = default_ui_texts());

// Draws the buttons into the top of `band`; `hard_armed` shows the armed
// hard reset, `disabled` greys all of them (a remote operation runs).
std::vector<CommitActionHit> draw_commit_actions(shell::Canvas& canvas,
                                                 const shell::TextRenderer& text,
                                                 const shell::Theme& theme, const shell::Rect& band,
                                                 bool hard_armed, bool disabled,
                                                 const UiTexts& texts = default_ui_texts());

// The pull choice band.
inline constexpr std::string_view PULL_MERGE_LABEL = "Merge";
inline constexpr std::string_view PULL_REBASE_LABEL = "Rebase";

// "{branch} has diverged from its upstream: merge or rebase?"
std::string pull_choice_text(std::string_view branch, const UiTexts& texts = default_ui_texts());

struct PullChoiceBar {
  shell::Rect label;
  shell::Rect merge_button;
  shell::Rect rebase_button;
  std::string text;
};

double pull_choice_height(const shell::TextRenderer& text);

PullChoiceBar draw_pull_choice_bar(shell::Canvas& canvas, const shell::TextRenderer& text,
                                   const shell::Theme& theme, const shell::Rect& bar,
                                   std::string_view branch, bool disabled,
                                   const UiTexts& texts = default_ui_texts());

}  // namespace gitclient
