// The hunk buttons of both layouts: a hunk header row (the right cell of
// one, side by side) carries "Stage hunk" or "Unstage hunk", and "Discard"
// or "Discard?" on the unstaged side, placed at the row's right end.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "draw/diff_panel.h"
#include "shell/canvas.h"
#include "shell/geometry.h"
#include "shell/theme.h"

namespace gitclient {

// Where the buttons of one hunk header go.
struct HunkButtonsPlace {
  std::size_t hunk = 0;
  std::string_view toggle_label;
  shell::Rect toggle;  // right edge at the row's right - control_gap
  std::string_view discard_label;
  std::optional<shell::Rect> discard;  // unstaged side only, left of the toggle
  double text_limit = 0;               // the header text ends here
};

// Places the buttons of hunk `hunk` on `row` (a header row or cell).
HunkButtonsPlace place_hunk_buttons(const shell::TextRenderer& text, const shell::Theme& theme,
                                    const shell::Rect& row, std::size_t hunk,
                                    const DiffBodyOptions& options);

// Paints the placed buttons and appends them, cut to `visible`, to `out`
// (toggle first, as the unified layout does).
void paint_hunk_buttons(shell::Canvas& canvas, const shell::TextRenderer& text,
                        const shell::Theme& theme, const HunkButtonsPlace& place,
                        const DiffBodyOptions& options, const shell::Rect& visible,
                        std::vector<HunkButton>& out);

}  // namespace gitclient
