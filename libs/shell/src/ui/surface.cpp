#include "shell/surface.h"

namespace shell::surface {

void card(Canvas& canvas, const Theme& theme, const Rect& rect, double radius, Color fill) {
  if (rect.is_empty()) return;
  canvas.fill_rounded_rect(rect, radius, fill);
  canvas.stroke_rounded_rect(rect, radius, 1, edge_on(theme, fill));
}

}  // namespace shell::surface
