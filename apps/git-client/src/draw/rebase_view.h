// The rebase controls of the window: "Continue rebase", "Skip commit" and
// "Abort rebase" in the operation bar while a rebase is in progress, and the
// texts of the "Rebase onto" link of a branch row.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "draw/rebase_plan.h"
#include "draw/ui_texts.h"
#include "shell/canvas.h"
#include "shell/geometry.h"
#include "shell/theme.h"

namespace gitclient {

inline constexpr std::string_view CONTINUE_REBASE_LABEL = "Continue rebase";
inline constexpr std::string_view SKIP_COMMIT_LABEL = "Skip commit";
inline constexpr std::string_view ABORT_REBASE_LABEL = "Abort rebase";
inline constexpr std::string_view REBASE_ONTO_LABEL = "Rebase onto";

// Automation ids of the controls.
inline constexpr std::string_view ID_CONTINUE_REBASE = "git.rebase.continue";
inline constexpr std::string_view ID_SKIP_COMMIT = "git.rebase.skip";
inline constexpr std::string_view ID_ABORT_REBASE = "git.rebase.abort";
// Followed by the branch's name.
inline constexpr std::string_view REBASE_ONTO_PREFIX = "git.branch.rebase-onto:";

struct RebaseButtons {
  shell::Rect continue_button;
  shell::Rect skip_button;
  shell::Rect abort_button;
};

// The width the three buttons take at the right end of the operation bar
// (with their gaps and the bar's right margin).
double rebase_buttons_width(const shell::TextRenderer& text, const shell::Theme& theme,
                            const UiTexts& texts = default_ui_texts());

// Draws the three buttons at the right end of `bar`, right to left:
// "Abort rebase", "Skip commit", "Continue rebase".
RebaseButtons draw_rebase_buttons(shell::Canvas& canvas, const shell::TextRenderer& text,
                                  const shell::Theme& theme, const shell::Rect& bar,
                                  const UiTexts& texts = default_ui_texts());

// The width of the "Rebase onto" link of a branch row.
double rebase_onto_link_width(const shell::TextRenderer& text,
                              std::string_view label = REBASE_ONTO_LABEL);

// Draws the link with its left at `left` and its text's top at `top`;
// returns its rectangle.
shell::Rect draw_rebase_onto_link(shell::Canvas& canvas, const shell::TextRenderer& text,
                                  const shell::Theme& theme, double left, double top,
                                  std::string_view label = REBASE_ONTO_LABEL);

// The interactive rebase list of the history screen: opened from the
// selected commit (the base) by "Interactive rebase", it lists the commits
// above it, oldest first, each with its action; "Run rebase" runs it.
inline constexpr std::string_view INTERACTIVE_REBASE_LABEL = "Interactive rebase";
inline constexpr std::string_view RUN_REBASE_LABEL = "Run rebase";
inline constexpr std::string_view CANCEL_REBASE_PLAN_LABEL = "Cancel";
inline constexpr std::string_view REBASE_PLAN_HINT =
    "Oldest first. Alt+Up/Down moves a commit; P, R, E, S, F, D set its action; Enter runs";
inline constexpr std::string_view ID_INTERACTIVE_REBASE = "git.history.interactive-rebase";
inline constexpr std::string_view ID_RUN_REBASE_PLAN = "git.rebase-plan.run";
inline constexpr std::string_view ID_CANCEL_REBASE_PLAN = "git.rebase-plan.cancel";
inline constexpr std::string_view ID_REBASE_PLAN_TITLE = "git.rebase-plan.title";
// Followed by the row's position in the list.
inline constexpr std::string_view REBASE_PLAN_ROW_PREFIX = "git.rebase-plan.row:";
inline constexpr std::string_view REBASE_PLAN_ACTION_PREFIX = "git.rebase-plan.action:";
inline constexpr std::string_view REBASE_PLAN_UP_PREFIX = "git.rebase-plan.up:";
inline constexpr std::string_view REBASE_PLAN_DOWN_PREFIX = "git.rebase-plan.down:";

struct RebasePlanRowFrame {
  std::size_t index = 0;
  shell::Rect row;
  shell::Rect action;  // a click moves to the next action
  shell::Rect up;      // empty on the first row
  shell::Rect down;    // empty on the last row
};

struct RebasePlanFrame {
  shell::Rect panel;
  shell::Rect title;
  std::string title_text;
  shell::Rect run_button;
  shell::Rect cancel_button;
  std::vector<RebasePlanRowFrame> rows;
};

// The "Interactive rebase" button in the bottom right corner of `panel`.
shell::Rect draw_interactive_rebase_button(shell::Canvas& canvas, const shell::TextRenderer& text,
                                           const shell::Theme& theme, const shell::Rect& panel,
                                           std::string_view label = INTERACTIVE_REBASE_LABEL);

// Draws the list over `panel`.
RebasePlanFrame draw_rebase_plan(shell::Canvas& canvas, const shell::TextRenderer& text,
                                 const shell::Theme& theme, const shell::Rect& panel,
                                 const RebasePlan& plan, const UiTexts& texts = default_ui_texts());

}  // namespace gitclient
