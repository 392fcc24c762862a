// The drawing surface and the text renderer views draw through.
// Both are interfaces: the shell supplies the implementations (QPainter-backed
// for windows and headless frames).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shell/geometry.h"
#include "shell/theme.h"

namespace shell {

enum class LineCap : uint8_t { Flat = 0, Round = 1, Square = 2 };

class Canvas {
 public:
  virtual ~Canvas() = default;

  // Axis-aligned fills and one-pixel rules land on whole device pixels (edges
  // are rounded to the device grid), so they stay crisp at every scale.
  virtual void fill_rect(const Rect& r, Color c) = 0;
  virtual void fill_rounded_rect(const Rect& r, double radius, Color c) = 0;
  // The stroke lies inside `r`: its outer edge is the rectangle's edge.
  virtual void stroke_rounded_rect(const Rect& r, double radius, double width, Color c) = 0;
  virtual void line(Point a, Point b, double width, Color c, LineCap cap = LineCap::Flat) = 0;
  virtual void fill_circle(Point center, double radius, Color c) = 0;
  // A cubic Bézier stroke from p0 to p3 with control points c1, c2
  // (rounded joins; caps as given).
  virtual void stroke_bezier(Point p0, Point c1, Point c2, Point p3, double width, Color c,
                             LineCap cap = LineCap::Round) = 0;
  // Clipping nests: push intersects with the current clip, pop restores it.
  virtual void push_clip(const Rect& r) = 0;
  virtual void pop_clip() = 0;
  virtual Rect clip_bounds() const = 0;
  // Device pixels per logical pixel.
  virtual double scale() const = 0;
  // The colour a fill of `top` leaves on the opaque colour `bottom` as this
  // canvas blends: one opaque fill of it paints what the two fills would,
  // writing each pixel once.
  virtual Color blend(Color bottom, Color top) const {
    if (top.a == 255) return top;
    if (top.a == 0) return bottom;
    const auto mix = [&](uint8_t t, uint8_t b) {
      return static_cast<uint8_t>((t * top.a + b * (255 - top.a) + 127) / 255);
    };
    return Color{mix(top.r, bottom.r), mix(top.g, bottom.g), mix(top.b, bottom.b), 255};
  }
};

// Keeps a clip pushed for the lifetime of the guard.
class ClipGuard {
 public:
  ClipGuard(Canvas& canvas, const Rect& r) : canvas_(canvas) { canvas_.push_clip(r); }
  ~ClipGuard() { canvas_.pop_clip(); }
  ClipGuard(const ClipGuard&) = delete;
  ClipGuard& operator=(const ClipGuard&) = delete;

 private:
  Canvas& canvas_;
};

// Weights: regular, semibold, bold and the heaviest ("weight 3").
enum class FontWeight : uint8_t { Regular = 0, Semibold = 1, Bold = 2, Heaviest = 3 };
// UI text (Inter) or code (JetBrains Mono).
enum class FontFamily : uint8_t { Ui = 0, Code = 1 };

struct TextStyle {
  double size = 13;  // logical pixels
  FontWeight weight = FontWeight::Regular;
  FontFamily family = FontFamily::Ui;

  static constexpr TextStyle ui(double size, FontWeight w = FontWeight::Regular) {
    return TextStyle{size, w, FontFamily::Ui};
  }
  static constexpr TextStyle code(double size, FontWeight w = FontWeight::Regular) {
    return TextStyle{size, w, FontFamily::Code};
  }
};

// Text measuring and drawing. Text is placed by the top-left corner of its
// line box; a line box is as high as the text "Ag" in that style (the font's
// ascent plus descent), which is also the height `measure` reports.
// Text that does not fit is shortened with "…" (U+2026).
class TextRenderer {
 public:
  virtual ~TextRenderer() = default;

  virtual Size measure_styled(std::string_view text, const TextStyle& style) const = 0;
  // Height of "Ag" in the style.
  virtual double line_height(const TextStyle& style) const = 0;
  // `text` shortened to at most `width` with a trailing "…" (empty when even
  // "…" does not fit).
  virtual std::string elide_to_width_styled(std::string_view text, const TextStyle& style,
                                            double width) const = 0;
  virtual void draw_text_styled(Canvas& canvas, std::string_view text, Point top_left,
                                const TextStyle& style, Color color) const = 0;
  // Text wrapped at word boundaries to `width`; returns the height used.
  virtual double draw_wrapped(Canvas& canvas, std::string_view text, Point top_left, double width,
                              const TextStyle& style, Color color) const = 0;
  virtual double measure_wrapped(std::string_view text, double width,
                                 const TextStyle& style) const = 0;

  // A caret position inside a single line of text: a byte offset into the
  // UTF-8 text and its x distance from the text's left edge.
  struct CaretStop {
    std::size_t byte = 0;
    double x = 0;
  };
  // Every place a caret may stand in `text`, in order: (0, 0) first and
  // (text.size(), width of the text) last. Renderers that shape text return
  // grapheme-cluster boundaries; this default measures each code point prefix.
  virtual std::vector<CaretStop> caret_stops(std::string_view text, const TextStyle& style) const {
    std::vector<CaretStop> stops{{0, 0}};
    for (std::size_t i = 1; i <= text.size(); ++i) {
      if (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
      stops.push_back({i, measure_styled(text.substr(0, i), style).width});
    }
    return stops;
  }

  // Conveniences in the names the views use.
  Size measure(std::string_view text, double size) const {
    return measure_styled(text, TextStyle::ui(size));
  }
  Size measure_weighted(std::string_view text, double size, FontWeight w) const {
    return measure_styled(text, TextStyle::ui(size, w));
  }
  std::string elide_to_width(std::string_view text, double size, double width) const {
    return elide_to_width_styled(text, TextStyle::ui(size), width);
  }
  std::string elide_to_width_weighted(std::string_view text, double size, FontWeight w,
                                      double width) const {
    return elide_to_width_styled(text, TextStyle::ui(size, w), width);
  }
  void draw_text(Canvas& canvas, std::string_view text, Point top_left, double size,
                 Color color) const {
    draw_text_styled(canvas, text, top_left, TextStyle::ui(size), color);
  }
  void draw_text_weighted(Canvas& canvas, std::string_view text, Point top_left, double size,
                          FontWeight w, Color color) const {
    draw_text_styled(canvas, text, top_left, TextStyle::ui(size, w), color);
  }
};

}  // namespace shell
