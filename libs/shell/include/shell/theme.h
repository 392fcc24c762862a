// Colours by role, and the theme's lengths.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace shell {

struct Color {
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
  uint8_t a = 255;

  constexpr Color with_alpha(uint8_t alpha) const { return Color{r, g, b, alpha}; }
  constexpr bool operator==(const Color&) const = default;
  static constexpr Color white() { return Color{255, 255, 255, 255}; }
  static constexpr Color black() { return Color{0, 0, 0, 255}; }
};

// HighContrast is a light theme whose body text reaches 7:1 and whose
// edges and focus ring are drawn in the text colour.
enum class ThemeKind : uint8_t { Light = 0, Dark = 1, HighContrast = 2 };

// The colour roles every view draws with.
struct Colors {
  Color background;
  Color surface;
  Color text;
  Color text_muted;
  Color text_soft;
  Color text_faint;
  Color border;
  Color success;
  Color warning;
  Color danger;
  Color info;
  Color accent;
  Color accent_soft;
  // Texts that act as links or buttons without a fill: 4.5:1 or more on
  // the background, the surface and a selected row.
  Color link;
  Color syntax_keyword;
  Color lane_a;
  Color lane_b;
  std::array<Color, 6> categorical_colors;
  // The keyboard focus ring: 3:1 or more against background and surface.
  Color focus;

  // One of the six categorical colours (index taken modulo 6).
  Color categorical(std::size_t index) const { return categorical_colors[index % 6]; }
  // A role colour made paler by `amount` (0 = unchanged, 1 = the background):
  // 0.72 for selections, pills and row buttons, 0.35 for separator lines.
  Color lift(Color c, double amount) const;
  // The one-pixel edge drawn on a surface of colour `on`.
  Color edge_on(Color on) const;
};

struct Theme {
  ThemeKind kind = ThemeKind::Light;
  Colors colors;
  double space_unit = 4;
  double control_gap = 8;
  double panel_inset = 12;
  double min_text_width = 40;

  static Theme light();
  static Theme dark();
  static Theme high_contrast();
  static Theme of_kind(ThemeKind kind) {
    if (kind == ThemeKind::HighContrast) return high_contrast();
    return kind == ThemeKind::Dark ? dark() : light();
  }
};

}  // namespace shell
