// The rebase controls of the window: "Continue rebase", "Skip commit" and
// "Abort rebase" in the operation bar while a rebase is in progress, and the
// texts of the "Rebase onto" link of a branch row.
#pragma once

#include <string_view>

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
double rebase_buttons_width(const shell::TextRenderer& text, const shell::Theme& theme);

// Draws the three buttons at the right end of `bar`, right to left:
// "Abort rebase", "Skip commit", "Continue rebase".
RebaseButtons draw_rebase_buttons(shell::Canvas& canvas, const shell::TextRenderer& text,
                                  const shell::Theme& theme, const shell::Rect& bar);

// The width of the "Rebase onto" link of a branch row.
double rebase_onto_link_width(const shell::TextRenderer& text);

// Draws the link with its left at `left` and its text's top at `top`;
// returns its rectangle.
shell::Rect draw_rebase_onto_link(shell::Canvas& canvas, const shell::TextRenderer& text,
                                  const shell::Theme& theme, double left, double top);

}  // namespace gitclient
