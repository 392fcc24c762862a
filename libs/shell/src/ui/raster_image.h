// Frame images: allocation at a device scale, read-back and PNG output.
#pragma once

#include <QImage>
#include <string>

#include "shell/geometry.h"
#include "shell/raster.h"

namespace shell::ui {

// An ARGB image for `size` logical pixels at `scale`, tagged with the scale
// so QPainter draws in logical coordinates.
QImage make_frame_image(Size size, double scale);
Image to_image(const QImage& image, double scale);
// Writes `image` as PNG to `path`; the error names the path and the cause.
RenderStatus write_png(const QImage& image, const std::string& path);

}  // namespace shell::ui
