// How well one colour reads on another: WCAG 2.1 relative luminance and
// contrast ratio, and the ratio a text needs in a theme.
#pragma once

#include "shell/canvas.h"
#include "shell/theme.h"

namespace shell {

// Relative luminance of an opaque colour (0 black to 1 white).
double relative_luminance(Color c);
// (lighter + 0.05) / (darker + 0.05), from 1 to 21; alpha is ignored.
double contrast_ratio(Color a, Color b);
// `fg` painted at its alpha over the opaque `bg`.
Color over(Color fg, Color bg);
// Large text: at least 24 px, or 18.66 px (14 pt) and bold.
bool is_large_text(const TextStyle& style);
// What a text in `style` needs against its background in a theme of `kind`:
// 4.5:1 (large text 3:1); in the high-contrast theme 7:1 (large text 4.5:1).
double needed_contrast(ThemeKind kind, const TextStyle& style);

}  // namespace shell
