/*
 * Draws offscreen into a QImage sized for a logical size at a device scale. The first canvas()
 * call opens a painter and canvas, and every read-back, clear or save closes them first, so reads
 * see finished painting. Text is measured by the raster's own Qt text renderer, and an offscreen
 * Qt application is ensured before any image or font work.
 */
#include "shell/raster.h"

#include <QImage>
#include <QPainter>
#include <cmath>

#include "ui/qt_app.h"
#include "ui/qt_canvas.h"
#include "ui/qt_text.h"
#include "ui/raster_image.h"

namespace shell {

struct Raster::Impl {
  Size size;
  double scale = 1;
  QImage image;
  std::unique_ptr<QPainter> painter;
  std::unique_ptr<ui::QtCanvas> canvas;
  ui::QtTextRenderer text;

  // A second call while painting keeps the same canvas, so the reference from canvas() stays
  // usable until the next end().
  void begin() {
    if (painter) return;
    painter = std::make_unique<QPainter>(&image);
    canvas = std::make_unique<ui::QtCanvas>(*painter, scale, Rect{0, 0, size.width, size.height});
  }
  void end() {
    // The canvas goes before the painter it wraps; the painter is then ended so the image holds
    // everything drawn.
    canvas.reset();
    if (painter) painter->end();
    painter.reset();
  }
};

Raster::Raster(double width, double height, double scale) : impl_(std::make_unique<Impl>()) {
  ui::ensure_qt_application(ui::QtMode::Offscreen);
  impl_->size = Size{std::max(width, 0.0), std::max(height, 0.0)};
  impl_->scale = scale > 0 ? scale : 1.0;
  impl_->image = ui::make_frame_image(impl_->size, impl_->scale);
  impl_->image.fill(Qt::transparent);
}

Raster::~Raster() {
  impl_->end();
}

Canvas& Raster::canvas() {
  impl_->begin();
  return *impl_->canvas;
}

const TextRenderer& Raster::text() const {
  return impl_->text;
}
Size Raster::logical_size() const {
  return impl_->size;
}
double Raster::scale() const {
  return impl_->scale;
}

void Raster::clear(Color color) {
  impl_->end();
  impl_->image.fill(ui::to_qcolor(color));
}

Image Raster::image() {
  impl_->end();
  return ui::to_image(impl_->image, impl_->scale);
}

Color Raster::pixel(int device_x, int device_y) {
  impl_->end();
  if (device_x < 0 || device_y < 0 || device_x >= impl_->image.width() ||
      device_y >= impl_->image.height()) {
    return Color{0, 0, 0, 0};
  }
  const QColor c = impl_->image.pixelColor(device_x, device_y);
  return Color{static_cast<uint8_t>(c.red()), static_cast<uint8_t>(c.green()),
               static_cast<uint8_t>(c.blue()), static_cast<uint8_t>(c.alpha())};
}

// Logical to device pixels by flooring: at scale 2, the point (1.3, 0.7) reads device pixel (2,
// 1).
Color Raster::pixel_at(Point logical) {
  return pixel(static_cast<int>(std::floor(logical.x * impl_->scale)),
               static_cast<int>(std::floor(logical.y * impl_->scale)));
}

RenderStatus Raster::save_png(const std::string& path) {
  impl_->end();
  return ui::write_png(impl_->image, path);
}

std::unique_ptr<TextRenderer> make_text_renderer() {
  ui::ensure_qt_application(ui::QtMode::Offscreen);
  return std::make_unique<ui::QtTextRenderer>();
}

}  // namespace shell
