// Opening large repositories: what the window shows below its top bar while
// the repository is read.
#pragma once

#include <string_view>

#include "shell/canvas.h"
#include "shell/geometry.h"
#include "shell/theme.h"

namespace gitclient {

inline constexpr std::string_view LOADING_REPOSITORY_TEXT = "Loading the repository\u2026";

// The loading text, centred in `area` on the window's background.
void draw_loading_view(shell::Canvas& canvas, const shell::TextRenderer& text,
                       const shell::Theme& theme, const shell::Rect& area,
                       std::string_view label = LOADING_REPOSITORY_TEXT);

}  // namespace gitclient
