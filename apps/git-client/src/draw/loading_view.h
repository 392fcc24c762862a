// Opening large repositories: what the window shows below its top bar while
// the repository is read.
#pragma once

#include <string_view>
#include <vector>

#include "shell/canvas.h"
#include "shell/geometry.h"
#include "shell/theme.h"

namespace gitclient {

inline constexpr std::string_view LOADING_REPOSITORY_TEXT = "Loading the repository\u2026";

// The loading text, centred in `area` on the window's background.
void draw_loading_view(shell::Canvas& canvas, const shell::TextRenderer& text,
                       const shell::Theme& theme, const shell::Rect& area,
                       std::string_view label = LOADING_REPOSITORY_TEXT);

// The text styles of the changes screen, the first screen with content.
// While the repository is read the window loads their fonts, which would
// otherwise be loaded by that first frame (about half a millisecond each).
std::vector<shell::TextStyle> changes_screen_text_styles();

// Loads the fonts of `styles`, as measuring or drawing in them would.
void prepare_text_styles(const shell::TextRenderer& text,
                         const std::vector<shell::TextStyle>& styles);

}  // namespace gitclient
