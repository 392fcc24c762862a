#include "draw/loading_view.h"

namespace gitclient {

void draw_loading_view(shell::Canvas& canvas, const shell::TextRenderer& text,
                       const shell::Theme& theme, const shell::Rect& area, std::string_view label) {
  canvas.fill_rect(area, theme.colors.background);
  const shell::TextStyle style = shell::TextStyle::ui(14);
  const shell::Size size = text.measure_styled(label, style);
  text.draw_text_styled(canvas, label,
                        shell::Point{area.left + (area.width() - size.width) / 2,
                                     area.top + (area.height() - size.height) / 2},
                        style, theme.colors.text_muted);
}

}  // namespace gitclient
