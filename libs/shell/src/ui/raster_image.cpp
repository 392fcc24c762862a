#include "ui/raster_image.h"

#include <QColor>
#include <QFile>
#include <QImageWriter>
#include <cmath>

namespace shell::ui {

QImage make_frame_image(Size size, double scale) {
  const int w = std::max(1, static_cast<int>(std::ceil(size.width * scale - 1e-9)));
  const int h = std::max(1, static_cast<int>(std::ceil(size.height * scale - 1e-9)));
  QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(scale);
  // 96 dpi, like a desktop screen at scale 1.
  image.setDotsPerMeterX(3780);
  image.setDotsPerMeterY(3780);
  return image;
}

Image to_image(const QImage& image, double scale) {
  const QImage straight = image.convertToFormat(QImage::Format_RGBA8888);
  Image out;
  out.width = straight.width();
  out.height = straight.height();
  out.scale = scale;
  out.pixels.resize(static_cast<std::size_t>(out.width) * out.height);
  for (int y = 0; y < out.height; ++y) {
    const uchar* row = straight.constScanLine(y);
    for (int x = 0; x < out.width; ++x) {
      const uchar* p = row + 4 * x;
      out.pixels[static_cast<std::size_t>(y) * out.width + x] = Color{p[0], p[1], p[2], p[3]};
    }
  }
  return out;
}

RenderStatus write_png(const QImage& image, const std::string& path) {
  QImageWriter writer(QFile::decodeName(QByteArray::fromStdString(path)), "png");
  if (!writer.write(image)) {
    return RenderStatus::failure("cannot write " + path + ": " +
                                 writer.errorString().toStdString());
  }
  return {};
}

}  // namespace shell::ui
