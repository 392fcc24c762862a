// Offscreen drawing: an image with a Canvas and a TextRenderer, exactly as the
// window draws (same fonts, antialiasing and pixel snapping). For headless
// frames, tests and benchmarks. No display is needed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "shell/canvas.h"
#include "shell/geometry.h"
#include "shell/theme.h"

namespace shell {

// Success, or the reason something could not be rendered or written.
struct RenderStatus {
  bool ok = true;
  std::string error;
  explicit operator bool() const { return ok; }
  static RenderStatus failure(std::string message) {
    return RenderStatus{false, std::move(message)};
  }
};

// Pixels read back from a raster (device pixels, straight alpha).
struct Image {
  int width = 0;
  int height = 0;
  double scale = 1.0;
  std::vector<Color> pixels;  // row-major
  Color at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

class Raster {
 public:
  // An image of `width` x `height` logical pixels at `scale` device pixels per
  // logical pixel, cleared to transparent black.
  Raster(double width, double height, double scale = 1.0);
  ~Raster();
  Raster(const Raster&) = delete;
  Raster& operator=(const Raster&) = delete;

  Canvas& canvas();
  const TextRenderer& text() const;
  Size logical_size() const;
  double scale() const;

  void clear(Color color);
  // Ends any drawing in progress and reads the pixels.
  Image image();
  // One device pixel / the device pixel under a logical point.
  Color pixel(int device_x, int device_y);
  Color pixel_at(Point logical);
  RenderStatus save_png(const std::string& path);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// A text renderer for measuring (and drawing onto any shell canvas) with the
// window's fonts and metrics.
std::unique_ptr<TextRenderer> make_text_renderer();

}  // namespace shell
