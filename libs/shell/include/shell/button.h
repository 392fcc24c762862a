// Push buttons drawn by the views: one label, a style, a state.
#pragma once

#include <cstdint>
#include <string>

#include "shell/canvas.h"
#include "shell/geometry.h"
#include "shell/theme.h"

namespace shell {

enum class ButtonStyle : uint8_t {
  Plain = 0,             // neutral: light fill with an edge, text colour label
  Emphasised = 1,        // the primary action: accent fill, white label
  Destructive = 2,       // a confirmed destructive action: danger fill, white label
  QuietDestructive = 3,  // a destructive action at rest: danger label on a pale fill
};

// A button as the views describe it; `paint` draws it into a rectangle.
// The caller keeps the rectangle for hit testing.
struct Button {
  std::string label;
  ButtonStyle style = ButtonStyle::Plain;
  double text_size = 12;
  FontWeight weight = FontWeight::Semibold;
  double radius = 6;
  bool hovered = false;
  bool disabled = false;

  static Button plain(std::string label) { return Button{std::move(label)}; }
  static Button emphasised(std::string label) {
    return Button{std::move(label), ButtonStyle::Emphasised};
  }
  Button with_style(ButtonStyle s) && {
    style = s;
    return std::move(*this);
  }
  Button with_text_size(double size, FontWeight w = FontWeight::Semibold) && {
    text_size = size;
    weight = w;
    return std::move(*this);
  }
  Button with_radius(double r) && {
    radius = r;
    return std::move(*this);
  }
  Button with_hovered(bool h) && {
    hovered = h;
    return std::move(*this);
  }
  Button with_disabled(bool d) && {
    disabled = d;
    return std::move(*this);
  }

  // Draws the button filling `rect`; the label is centred and shortened with
  // "…" when it does not fit.
  void paint(Canvas& canvas, const TextRenderer& text, const Theme& theme, const Rect& rect) const;

  // The colours `paint` uses, for callers drawing something button-like.
  struct Colours {
    Color fill;
    Color edge;  // alpha 0 when the style has no edge
    Color label;
  };
  Colours colours(const Theme& theme) const;
};

}  // namespace shell
