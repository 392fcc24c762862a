// A text renderer that draws and measures through the real one and records
// every text drawn and measured, so tests can read back what a view showed
// (labels, counts, elided titles) and what it measured.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/canvas.h"
#include "shell/raster.h"

namespace draw_test {

// Every test here draws offscreen; no display is touched.
inline void use_offscreen_platform() {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

struct DrawnText {
  std::string text;
  shell::Point at;  // top-left of the line box
  shell::TextStyle style;
  shell::Color color;
  double width = 0;
  bool visible = false;  // inside the canvas's clip when drawn
};

class DrawnTextRecorder final : public shell::TextRenderer {
 public:
  explicit DrawnTextRecorder(const shell::TextRenderer& inner) : inner_(inner) {}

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
    DrawnText d{std::string(text), top_left, style, color, 0, false};
    d.width = inner_.measure_styled(text, style).width;
    const shell::Rect box{top_left.x, top_left.y, top_left.x + d.width,
                          top_left.y + inner_.line_height(style)};
    d.visible = !text.empty() && box.intersects(canvas.clip_bounds());
    drawn.push_back(std::move(d));
    inner_.draw_text_styled(canvas, text, top_left, style, color);
  }
  double draw_wrapped(shell::Canvas& canvas, std::string_view text, shell::Point top_left,
                      double width, const shell::TextStyle& style,
                      shell::Color color) const override {
    drawn.push_back(DrawnText{std::string(text), top_left, style, color, width, true});
    return inner_.draw_wrapped(canvas, text, top_left, width, style, color);
  }
  double measure_wrapped(std::string_view text, double width,
                         const shell::TextStyle& style) const override {
    measured.emplace_back(text);
    return inner_.measure_wrapped(text, width, style);
  }

  // The first visible drawn text equal to `text`, or null.
  const DrawnText* find(std::string_view text) const {
    for (const DrawnText& d : drawn) {
      if (d.visible && d.text == text) return &d;
    }
    return nullptr;
  }
  // Every visible drawn text, in drawing order.
  std::vector<std::string> visible_texts() const {
    std::vector<std::string> out;
    for (const DrawnText& d : drawn) {
      if (d.visible) out.push_back(d.text);
    }
    return out;
  }
  bool was_measured(std::string_view text) const {
    for (const std::string& m : measured) {
      if (m == text) return true;
    }
    return false;
  }
  // Whether `text` was drawn at all (inside the clip or not).
  bool was_drawn(std::string_view text) const {
    for (const DrawnText& d : drawn) {
      if (d.text == text) return true;
    }
    return false;
  }
  void reset() {
    drawn.clear();
    measured.clear();
  }

  mutable std::vector<DrawnText> drawn;
  mutable std::vector<std::string> measured;

 private:
  const shell::TextRenderer& inner_;
};

}  // namespace draw_test
