/*
 * Chooses a button's fill, edge and label colours from its style, hover flag, disabled flag and
 * theme, then paints a rounded rectangle with a centred, elided label. Hovering moves a fill
 * toward white in dark themes and toward black otherwise. A disabled button takes the same colours
 * whatever its style.
 */
#include "shell/button.h"

#include <algorithm>

namespace shell {
namespace {

// A fill made darker (light themes) or lighter (dark themes) for hovering.
Color hover_shade(const Theme& theme, Color c) {
  const Color toward = theme.kind == ThemeKind::Dark ? Color::white() : Color::black();
  const double amount = theme.kind == ThemeKind::Dark ? 0.12 : 0.14;
  auto ch = [&](uint8_t a, uint8_t b) {
    // Each channel moves a fraction of the way toward the target and is rounded. In a light theme,
    // 200 moves 14 % toward 0: 200 - 28 + 0.5 = 172.5, stored as 172.
    return static_cast<uint8_t>(std::clamp(a + (b - a) * amount + 0.5, 0.0, 255.0));
  };
  return Color{ch(c.r, toward.r), ch(c.g, toward.g), ch(c.b, toward.b), c.a};
}

// White labels need a fill dark enough to read on; dark themes use brighter
// role colours, so their filled buttons take a deeper shade.
Color solid_fill(const Theme& theme, Color c) {
  if (theme.kind != ThemeKind::Dark) return c;
  // Each channel is scaled to 60 % and rounded: 200 becomes 120. Alpha is kept.
  auto ch = [](uint8_t a) { return static_cast<uint8_t>(a * 0.6 + 0.5); };
  return Color{ch(c.r), ch(c.g), ch(c.b), c.a};
}

}  // namespace

Button::Colours Button::colours(const Theme& theme) const {
  const Colors& c = theme.colors;
  Colours out;
  switch (style) {
    case ButtonStyle::Emphasised:
      out.fill = hovered ? hover_shade(theme, c.accent) : c.accent;
      // A fully transparent edge tells paint to skip the stroke.
      out.edge = Color{0, 0, 0, 0};
      out.label = Color::white();
      break;
    case ButtonStyle::Destructive: {
      const Color base = solid_fill(theme, c.danger);
      out.fill = hovered ? hover_shade(theme, base) : base;
      out.edge = Color{0, 0, 0, 0};
      out.label = Color::white();
      break;
    }
    case ButtonStyle::QuietDestructive:
      out.fill = hovered ? c.lift(c.danger, 0.8) : c.lift(c.danger, 0.92);
      out.edge = c.lift(c.danger, 0.55);
      // A shade deeper in light themes so the label reads on the pale fill.
      out.label = theme.kind == ThemeKind::Dark ? c.danger : hover_shade(theme, c.danger);
      break;
    case ButtonStyle::Plain:
      out.fill = hovered ? c.lift(c.accent, 0.86) : c.background;
      out.edge = hovered ? c.lift(c.accent, 0.45) : c.edge_on(c.background);
      out.label = c.text;
      break;
  }
  // Applied after the switch, so it overrides every style and any hover shade.
  if (disabled) {
    out.fill = c.lift(c.border, 0.45);
    out.edge = Color{0, 0, 0, 0};
    out.label = c.text_faint;
  }
  return out;
}

void Button::paint(Canvas& canvas, const TextRenderer& text, const Theme& theme,
                   const Rect& rect) const {
  if (rect.is_empty()) return;
  const Colours col = colours(theme);
  canvas.fill_rounded_rect(rect, radius, col.fill);
  // Edges with zero alpha are not stroked.
  if (col.edge.a != 0) canvas.stroke_rounded_rect(rect, radius, 1, col.edge);

  const TextStyle style = TextStyle::ui(text_size, weight);
  // Padding is 10 at most and a quarter of the width on narrow buttons. A 24-wide button gets 6 on
  // each side, leaving 12 for the label.
  const double pad = std::min(10.0, rect.width() / 4);
  const std::string shown = text.elide_to_width_styled(label, style, rect.width() - 2 * pad);
  // When elision leaves nothing, only the fill and edge are drawn.
  if (shown.empty()) return;
  const Size size = text.measure_styled(shown, style);
  const Point at{rect.left + (rect.width() - size.width) / 2,
                 rect.top + (rect.height() - size.height) / 2};
  text.draw_text_styled(canvas, shown, at, style, col.label);
}

}  // namespace shell
