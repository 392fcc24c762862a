// The themes: a calm light palette, its dark counterpart, and a
// high-contrast light palette for readers who need stronger text.
#include "shell/theme.h"

#include <algorithm>
#include <cmath>

namespace shell {
namespace {

// Unpacks 0xRRGGBB into an opaque colour; for example, 0x102030 gives r 16, g 32, b 48 and alpha
// 255.
constexpr Color rgb(uint32_t hex) {
  return Color{static_cast<uint8_t>((hex >> 16) & 0xFF), static_cast<uint8_t>((hex >> 8) & 0xFF),
               static_cast<uint8_t>(hex & 0xFF), 255};
}

// Blends one channel linearly and rounds to the nearest integer: from 0 to 255 at 0.5 is 127.5,
// which lround makes 128. The clamp keeps the cast inside 0..255.
uint8_t mix_channel(uint8_t from, uint8_t to, double amount) {
  const double v = from + (static_cast<double>(to) - from) * amount;
  return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

Color mix(Color from, Color to, double amount) {
  // Clamping amount keeps the result between the two colours, and the result takes the alpha of
  // from, never of to.
  amount = std::clamp(amount, 0.0, 1.0);
  return Color{mix_channel(from.r, to.r, amount), mix_channel(from.g, to.g, amount),
               mix_channel(from.b, to.b, amount), from.a};
}

}  // namespace

// Moves a colour toward the theme's background by amount: 0 leaves it as it is, and 1 gives the
// background itself.
Color Colors::lift(Color c, double amount) const {
  return mix(c, background, amount);
}

Color Colors::edge_on(Color on) const {
  // A hairline that reads on its fill in both themes: the fill pulled toward
  // the text colour (darker in light themes, lighter in dark ones).
  Color e = mix(on, text, 0.13);
  // The mix keeps the fill's alpha, so a translucent fill would give a translucent edge; the edge
  // is forced opaque instead.
  e.a = 255;
  return e;
}

// Each of the three factories sets the same spacing values (4, 8, 12 and a minimum text width of
// 40); only kind and colours differ between them.
Theme Theme::light() {
  Theme t;
  t.kind = ThemeKind::Light;
  Colors& c = t.colors;
  c.background = rgb(0xF6F7F9);
  c.surface = rgb(0xFFFFFF);
  c.text = rgb(0x1F2328);
  c.text_muted = rgb(0x4B535B);
  c.text_soft = rgb(0x3D444D);
  c.text_faint = rgb(0x5F656C);
  c.border = rgb(0xD0D7DE);
  c.success = rgb(0x165F2B);
  c.warning = rgb(0x704B00);
  c.danger = rgb(0xA11B24);
  c.info = rgb(0x0750A6);
  c.accent = rgb(0x2F49AF);
  c.accent_soft = rgb(0xDBE4FF);
  c.link = rgb(0x2F49AF);
  c.syntax_keyword = rgb(0x623CA7);
  c.lane_a = rgb(0x3B5BDB);
  c.lane_b = rgb(0x0C8599);
  c.categorical_colors = {rgb(0xC2255C), rgb(0x7048E8), rgb(0x1971C2),
                          rgb(0x0B7285), rgb(0x29843C), rgb(0xD9480F)};
  c.focus = rgb(0x3B5BDB);
  t.space_unit = 4;
  t.control_gap = 8;
  t.panel_inset = 12;
  t.min_text_width = 40;
  return t;
}

Theme Theme::dark() {
  Theme t;
  t.kind = ThemeKind::Dark;
  Colors& c = t.colors;
  c.background = rgb(0x16181D);
  c.surface = rgb(0x1E2127);
  c.text = rgb(0xE6E8EB);
  c.text_muted = rgb(0xA9B0B9);
  c.text_soft = rgb(0xC5CAD1);
  c.text_faint = rgb(0x8E949D);
  c.border = rgb(0x343A43);
  c.success = rgb(0x5CC46A);
  c.warning = rgb(0xD8A741);
  c.danger = rgb(0xFB918C);
  c.info = rgb(0x71B3FF);
  c.accent = rgb(0x4263EB);
  c.accent_soft = rgb(0x2A3563);
  c.link = rgb(0x91A7FF);
  c.syntax_keyword = rgb(0xD2A8FF);
  c.lane_a = rgb(0x748FFC);
  c.lane_b = rgb(0x3BC9DB);
  // These are the same six categorical colours as in the light theme.
  c.categorical_colors = {rgb(0xC2255C), rgb(0x7048E8), rgb(0x1971C2),
                          rgb(0x0B7285), rgb(0x29843C), rgb(0xD9480F)};
  c.focus = rgb(0x748FFC);
  t.space_unit = 4;
  t.control_gap = 8;
  t.panel_inset = 12;
  t.min_text_width = 40;
  return t;
}

// Its background is light too, so kind is what tells it apart from Light.
Theme Theme::high_contrast() {
  Theme t;
  t.kind = ThemeKind::HighContrast;
  Colors& c = t.colors;
  c.background = rgb(0xF5F5F5);
  c.surface = rgb(0xFFFFFF);
  c.text = rgb(0x000000);
  c.text_muted = rgb(0x262626);
  c.text_soft = rgb(0x141414);
  c.text_faint = rgb(0x1F1F1F);
  c.border = rgb(0x767676);
  c.success = rgb(0x063712);
  c.warning = rgb(0x402B00);
  c.danger = rgb(0x64000B);
  c.info = rgb(0x002A6C);
  c.accent = rgb(0x002480);
  c.accent_soft = rgb(0xD6DFFF);
  c.link = rgb(0x002480);
  c.syntax_keyword = rgb(0x3C1478);
  c.lane_a = rgb(0x0030A8);
  c.lane_b = rgb(0x00535E);
  // Six entries, the same count the other two themes give.
  c.categorical_colors = {rgb(0x8A1240), rgb(0x4A2AAE), rgb(0x0F4C8A),
                          rgb(0x064E5C), rgb(0x1B5E2A), rgb(0x8F2E06)};
  c.focus = rgb(0x0030A8);
  t.space_unit = 4;
  t.control_gap = 8;
  t.panel_inset = 12;
  t.min_text_width = 40;
  return t;
}

}  // namespace shell
