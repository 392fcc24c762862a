// Changed words in the diff view: a stronger tint behind the parts of a
// removed or added line that differ from the line it is paired with, drawn
// over the line's own tint in both layouts.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "diff/diff_model.h"
#include "diff/word_diff.h"
#include "shell/canvas.h"
#include "shell/theme.h"

namespace gitclient {

// The tint behind the changed words of a Removed (danger) or Added (success)
// line, drawn over the line's own tint. Its alpha keeps body text at 8.5:1
// or more and token colours near 3:1 in both themes.
shell::Color changed_words_tint(const shell::Theme& theme, DiffLineKind kind);

// How far right of the text's start byte `byte_offset` of `line_text` lies,
// drawn in the diff view's code style: the measured width of the text before
// it (clamped to the line's end).
double code_x_of(const shell::TextRenderer& text, std::string_view line_text,
                 std::size_t byte_offset);

// Draws the tint of each of `spans` (the changed words of `line`) behind the
// line's text, which starts at x `text_left`, over the row from `top` to
// `bottom`, cut to the canvas's clip. Only Removed and Added lines are
// tinted. Spans starting right of the clip are never measured.
void draw_changed_words(shell::Canvas& canvas, const shell::TextRenderer& text,
                        const shell::Theme& theme, const DiffLine& line,
                        std::span<const ChangedSpan> spans, double text_left, double top,
                        double bottom);

}  // namespace gitclient
