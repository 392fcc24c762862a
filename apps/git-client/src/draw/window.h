// The frame drawing of the whole window and the geometry it leaves behind
// for clicks, hover and the automation tree.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "draw/app_state.h"
#include "shell/a11y.h"
#include "shell/canvas.h"
#include "shell/geometry.h"
#include "shell/theme.h"

namespace gitclient {

// Everything the last frame drew that a later click, hover or accessibility
// query needs. Rewritten by every frame.
struct WindowFrame {
  // The automation tree's controls, built after drawing.
  std::vector<shell::AccessNode> controls;
};

// Draws one frame of the window.
void draw_window(shell::Canvas& canvas, const shell::TextRenderer& text, const shell::Theme& theme,
                 const shell::Rect& window, AppState& state, WindowFrame& frame,
                 const std::string& running_message);

}  // namespace gitclient
