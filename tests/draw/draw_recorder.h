// A canvas and a text renderer that pass every call through to the real
// (offscreen) ones and keep a log of what was drawn and measured, so view
// tests can check texts, positions and shapes as well as pixels.
#pragma once

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "shell/canvas.h"

namespace draw_recording {

// Every drawing test renders offscreen; call before the first Raster.
inline void use_offscreen_platform() {
  // The third argument 1 overwrites any platform already set in the environment, so a value from
  // the calling shell cannot take over.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

// One record per recorded canvas call; each kind fills only the fields it uses, and the rest keep
// their defaults.
struct Shape {
  enum class Kind { FillRect, FillRounded, StrokeRounded, Line, Circle, Bezier };
  Kind kind = Kind::FillRect;
  shell::Rect rect;  // rectangles
  double radius = 0;
  double width = 0;           // stroke width
  shell::Point a, c1, c2, b;  // line a-b; bezier a, c1, c2, b; circle centre a
  shell::Color color;
};

// Each drawing call first appends a Shape and then forwards the same arguments to the inner
// canvas, so `shapes` follows drawing order. Clip, scale and blend calls are forwarded without
// being logged. The inner canvas is held by reference and must outlive this wrapper.
class RecordingCanvas final : public shell::Canvas {
 public:
  explicit RecordingCanvas(shell::Canvas& inner) : inner_(inner) {}
  shell::Canvas& inner() { return inner_; }
  std::vector<Shape> shapes;

  void fill_rect(const shell::Rect& r, shell::Color c) override {
    // Aggregate order follows Shape's fields: kind, rect, radius, width, a, c1, c2, b, color.
    shapes.push_back({Shape::Kind::FillRect, r, 0, 0, {}, {}, {}, {}, c});
    inner_.fill_rect(r, c);
  }
  void fill_rounded_rect(const shell::Rect& r, double radius, shell::Color c) override {
    shapes.push_back({Shape::Kind::FillRounded, r, radius, 0, {}, {}, {}, {}, c});
    inner_.fill_rounded_rect(r, radius, c);
  }
  void stroke_rounded_rect(const shell::Rect& r, double radius, double width,
                           shell::Color c) override {
    shapes.push_back({Shape::Kind::StrokeRounded, r, radius, width, {}, {}, {}, {}, c});
    inner_.stroke_rounded_rect(r, radius, width, c);
  }
  void line(shell::Point a, shell::Point b, double width, shell::Color c,
            shell::LineCap cap) override {
    // A line's end point goes into `b`, the same slot a bezier's last point uses; `rect` stays
    // empty.
    shapes.push_back({Shape::Kind::Line, {}, 0, width, a, {}, {}, b, c});
    inner_.line(a, b, width, c, cap);
  }
  void fill_circle(shell::Point centre, double radius, shell::Color c) override {
    // The centre is stored in `a` and the radius in `radius`.
    shapes.push_back({Shape::Kind::Circle, {}, radius, 0, centre, {}, {}, {}, c});
    inner_.fill_circle(centre, radius, c);
  }
  void stroke_bezier(shell::Point p0, shell::Point c1, shell::Point c2, shell::Point p3,
                     double width, shell::Color c, shell::LineCap cap) override {
    shapes.push_back({Shape::Kind::Bezier, {}, 0, width, p0, c1, c2, p3, c});
    inner_.stroke_bezier(p0, c1, c2, p3, width, c, cap);
  }
  // Clips are not recorded, so a shape in `shapes` may lie partly or wholly outside what reached
  // the pixels.
  void push_clip(const shell::Rect& r) override { inner_.push_clip(r); }
  void pop_clip() override { inner_.pop_clip(); }
  shell::Rect clip_bounds() const override { return inner_.clip_bounds(); }
  double scale() const override { return inner_.scale(); }
  shell::Color blend(shell::Color bottom, shell::Color top) const override {
    return inner_.blend(bottom, top);
  }

  // Returns copies of the matching shapes in drawing order, or an empty vector when none match.
  std::vector<Shape> of_kind(Shape::Kind k) const {
    std::vector<Shape> out;
    for (const Shape& s : shapes) {
      if (s.kind == k) out.push_back(s);
    }
    return out;
  }

 private:
  shell::Canvas& inner_;
};

// `wrapped` and `wrap_width` are set only by draw_wrapped; plain draws leave them false and 0.
struct TextDraw {
  std::string text;
  shell::Point at;
  shell::TextStyle style;
  shell::Color color;
  bool wrapped = false;
  double wrap_width = 0;
};

class RecordingText final : public shell::TextRenderer {
 public:
  explicit RecordingText(const shell::TextRenderer& inner) : inner_(inner) {}

  // Both logs are mutable because every TextRenderer method they are filled from is const.
  mutable std::vector<TextDraw> draws;
  mutable std::vector<std::string> measured;  // texts measured, elided or wrapped

  shell::Size measure_styled(std::string_view text, const shell::TextStyle& style) const override {
    measured.emplace_back(text);
    return inner_.measure_styled(text, style);
  }
  double line_height(const shell::TextStyle& style) const override {
    return inner_.line_height(style);
  }
  std::string elide_to_width_styled(std::string_view text, const shell::TextStyle& style,
                                    double width) const override {
    measured.emplace_back(text);
    return inner_.elide_to_width_styled(text, style, width);
  }
  void draw_text_styled(shell::Canvas& canvas, std::string_view text, shell::Point top_left,
                        const shell::TextStyle& style, shell::Color color) const override {
    draws.push_back({std::string(text), top_left, style, color, false, 0});
    // The canvas is unwrapped first, so text drawn through a RecordingCanvas reaches its inner
    // canvas and is not logged there as a shape.
    inner_.draw_text_styled(unwrap(canvas), text, top_left, style, color);
  }
  double draw_wrapped(shell::Canvas& canvas, std::string_view text, shell::Point top_left,
                      double width, const shell::TextStyle& style,
                      shell::Color color) const override {
    draws.push_back({std::string(text), top_left, style, color, true, width});
    return inner_.draw_wrapped(unwrap(canvas), text, top_left, width, style, color);
  }
  double measure_wrapped(std::string_view text, double width,
                         const shell::TextStyle& style) const override {
    measured.emplace_back(text);
    return inner_.measure_wrapped(text, width, style);
  }

  // The draws of exactly this text.
  std::vector<TextDraw> find(std::string_view text) const {
    // Keeps every matching draw, repeats included; an empty result means the text was never drawn.
    std::vector<TextDraw> out;
    for (const TextDraw& d : draws) {
      if (d.text == text) out.push_back(d);
    }
    return out;
  }
  bool drew(std::string_view text) const { return !find(text).empty(); }
  // True when the exact text was measured, elided, wrapped-measured or drawn. Any such call
  // counts, because the measured log is checked before the draw log.
  bool touched(std::string_view text) const {
    for (const std::string& m : measured) {
      if (m == text) return true;
    }
    return drew(text);
  }

 private:
  // The dynamic_cast gives null for any canvas that is not a RecordingCanvas, which is then
  // returned unchanged. Only one wrapping level is removed.
  static shell::Canvas& unwrap(shell::Canvas& canvas) {
    if (auto* r = dynamic_cast<RecordingCanvas*>(&canvas)) return r->inner();
    return canvas;
  }
  const shell::TextRenderer& inner_;
};

}  // namespace draw_recording
