// The Canvas on a QPainter: antialiased, edges snapped to device pixels.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPen>
#include <QRectF>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "shell/canvas.h"

class QPainter;
class QStaticText;

namespace shell::ui {

inline QColor to_qcolor(Color c) {
  return QColor(c.r, c.g, c.b, c.a);
}

class QtCanvas final : public Canvas {
 public:
  // Draws through `painter` (already begun, in logical coordinates) onto a
  // device with `scale` device pixels per logical pixel; `bounds` is the
  // logical area of the device.
  QtCanvas(QPainter& painter, double scale, const Rect& bounds);
  ~QtCanvas() override;

  void fill_rect(const Rect& r, Color c) override;
  void fill_rounded_rect(const Rect& r, double radius, Color c) override;
  void stroke_rounded_rect(const Rect& r, double radius, double width, Color c) override;
  void line(Point a, Point b, double width, Color c, LineCap cap) override;
  void fill_circle(Point center, double radius, Color c) override;
  void stroke_bezier(Point p0, Point c1, Point c2, Point p3, double width, Color c,
                     LineCap cap) override;
  void push_clip(const Rect& r) override;
  void pop_clip() override;
  Rect clip_bounds() const override;
  double scale() const override { return scale_; }
  // Blends on one pixel of the device's format with the painter's own fill,
  // so the colour is exactly what the two fills leave.
  Color blend(Color bottom, Color top) const override;

  // The painter for drawing of the caller's own: whatever it changes in the
  // painter's state is not known here afterwards.
  QPainter& painter() {
    leave_text();
    antialias(true);
    plain_.reset();
    text_font_.reset();
    text_pen_.reset();
    return painter_;
  }
  // Draws prepared text in `font`, whose glyph coordinates are `to_logical`
  // times logical pixels, with its top left at `at`. The font, the pen and
  // the scaled transform stay set for the next text, so a run of texts sets
  // each only when it changes.
  void draw_static_text(const QFont& font, double to_logical, Color color, Point at,
                        const QStaticText& text);
  // A coordinate moved to the nearest device-pixel edge.
  double snap(double v) const;
  Rect snap(const Rect& r) const;

 private:
  // Shapes on the device grid are filled without antialiasing (Qt's fast
  // span fill); curves and diagonal strokes need it. Either way images are
  // drawn smoothed again (small dots turn that off, see fill_dot).
  void antialias(bool on);
  // Puts the world transform back after text drawn scaled, before anything
  // else is drawn or clipped.
  void leave_text();
  void fill_device_rect(const Rect& snapped, Color c);
  // Small dots (whitespace marks, list bullets) drawn as one cached image
  // each: a frame can hold hundreds of them, and filling each as a curve
  // costs more than the rest of its row.
  bool fill_dot(Point center, double radius, Color c);

  struct Dot {
    std::uint32_t rgba = 0;
    long radius = 0;  // device pixels, in 1/16
    int fx = 0;       // the centre's position inside its device pixel, in quarters
    int fy = 0;
    int offset = 0;  // device pixels from the image's corner to the centre's pixel
    QImage image;
  };

  QPainter& painter_;
  bool antialiased_ = true;
  bool smooth_ = true;  // the painter's SmoothPixmapTransform hint
  double scale_;
  std::vector<Rect> clips_;
  // The painter had no clip and no transform of the caller's: the canvas
  // sets its clips itself instead of saving and restoring the painter.
  bool own_clips_ = false;
  std::vector<Dot> dots_;
  // Colours already blended (few: a view's tints on its backgrounds).
  struct Blend {
    Color bottom;
    Color top;
    Color result;
  };
  mutable std::vector<Blend> blends_;
  // The device area last filled with one opaque colour and not drawn on
  // since: filling it again with that colour (a view clearing its panel
  // after the window was cleared) changes no pixel and is skipped.
  struct Plain {
    Rect area;
    Color color;
  };
  std::optional<Plain> plain_;
  // What the painter holds for text: the font last set (a copy of the
  // caller's, so an unchanged font is known by its shared data), the pen's
  // colour, and the scale of the world transform while text is drawn
  // (1: the transform is the canvas's own).
  std::optional<QFont> text_font_;
  std::optional<Color> text_pen_;
  std::vector<std::pair<Color, QPen>> text_pens_;
  double text_scale_ = 1;
  // The text state at each pushed clip, which restoring the painter brings back.
  struct TextState {
    std::optional<QFont> font;
    std::optional<Color> pen;
  };
  std::vector<TextState> text_states_;
};

}  // namespace shell::ui
