// Panels and edges: the rounded card every view uses, and the ring that
// shows which control has the keyboard focus.
#pragma once

#include "shell/canvas.h"
#include "shell/geometry.h"
#include "shell/theme.h"

namespace shell::surface {

// The one-pixel edge colour drawn on a fill of colour `on`.
inline Color edge_on(const Theme& theme, Color on) {
  return theme.colors.edge_on(on);
}

// A rounded panel filled with `fill` and outlined by a one-pixel edge in
// `edge_on(fill)`, drawn inside `rect`.
void card(Canvas& canvas, const Theme& theme, const Rect& rect, double radius, Color fill);

// The keyboard focus ring: FOCUS_RING_WIDTH pixels in the theme's `focus`
// colour, one pixel clear of `control` all round. Returns the ring's outer
// rectangle.
inline constexpr double FOCUS_RING_WIDTH = 2;
Rect focus_ring(Canvas& canvas, const Theme& theme, const Rect& control);

}  // namespace shell::surface
