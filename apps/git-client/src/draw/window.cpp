#include "draw/window.h"

namespace gitclient {

void draw_window(shell::Canvas& canvas, const shell::TextRenderer&, const shell::Theme& theme,
                 const shell::Rect& window, AppState&, WindowFrame& frame, const std::string&) {
  canvas.fill_rect(window, theme.colors.background);
  frame.controls.clear();
}

}  // namespace gitclient
