// A person's avatar: a filled circle with the initials of the name.
#pragma once

#include <string>
#include <string_view>

#include "shell/canvas.h"
#include "shell/geometry.h"
#include "shell/theme.h"

namespace shell {

struct Avatar {
  std::string initials;
  Color color;

  // Up to two letters, upper-cased: the first letter (or digit) of the first
  // word and of the last word of `name`; "?" when the name has none.
  static std::string initials_for_name(std::string_view name);
  static Avatar for_name(std::string_view name, Color color) {
    return Avatar{initials_for_name(name), color};
  }

  // Draws a `size`-wide circle with its top-left corner at `top_left`, the
  // initials centred in white.
  void draw_at(Canvas& canvas, const TextRenderer& text, Point top_left, double size) const;
};

}  // namespace shell
