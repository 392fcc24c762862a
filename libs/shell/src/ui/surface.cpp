/*
 * Draws shared surface shapes: a filled card with an edge, and a focus ring that sits 1 +
 * FOCUS_RING_WIDTH outside a control and whose rectangle is returned. An empty rectangle draws
 * nothing, and the ring then gives an empty rectangle.
 */
#include "shell/surface.h"

namespace shell::surface {

void card(Canvas& canvas, const Theme& theme, const Rect& rect, double radius, Color fill) {
  if (rect.is_empty()) return;
  canvas.fill_rounded_rect(rect, radius, fill);
  canvas.stroke_rounded_rect(rect, radius, 1, edge_on(theme, fill));
}

Rect focus_ring(Canvas& canvas, const Theme& theme, const Rect& control) {
  if (control.is_empty()) return Rect{};
  const double out = 1 + FOCUS_RING_WIDTH;
  const Rect ring{control.left - out, control.top - out, control.right + out, control.bottom + out};
  canvas.stroke_rounded_rect(ring, 6, FOCUS_RING_WIDTH, theme.colors.focus);
  return ring;
}

}  // namespace shell::surface
