// Changed words in the diff view: a stronger tint behind the parts of a
// removed or added line that differ from the line it is paired with, drawn
// over the line's own tint in both layouts.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "diff/diff_model.h"
#include "diff/word_diff.h"
#include "draw/diff_text_layout.h"
#include "shell/canvas.h"
#include "shell/theme.h"

namespace gitclient {

// The tint behind the changed words of a Removed (danger) or Added (success)
// line, drawn over the line's own tint. Its alpha keeps body text at 8.5:1
// or more and token colours near 3:1 in both themes.
shell::Color changed_words_tint(const shell::Theme& theme, DiffLineKind kind);

// Where the row's background is known to be one opaque colour (nothing
// drawn on it yet): the tint is blended with that colour once and filled
// opaque there, which costs a fraction of blending it pixel by pixel, and is
// blended as usual elsewhere. The pixels are the same.
struct PlainBackground {
  shell::Rect area;
  shell::Color color;
};

// Draws the tint of each of `spans` (the changed words of `line`) that falls
// in `row` (a stretch of the line whose first byte sits at x `left`), over
// the row from `top` to `bottom`, cut to the canvas's clip. Columns are
// counted as the code text is drawn: tabs reach the next of every
// `tab_width` columns, each column `advance` wide. Only Removed and Added
// lines are tinted, and lines too long to colour whole are left plain.
void draw_changed_words(shell::Canvas& canvas, const shell::Theme& theme, const DiffLine& line,
                        std::span<const ChangedSpan> spans, const DiffRow& row, double left,
                        double top, double bottom, int tab_width, double advance,
                        const PlainBackground* plain = nullptr);

}  // namespace gitclient
