// PNG files of frames, encoded for speed: a screenshot's PNG is on the
// way from the program's start to the frame written.
#pragma once

#include <QImage>
#include <optional>
#include <string>

namespace shell::ui {

// The PNG file of `image`: 8-bit RGB when every pixel is opaque, else
// 8-bit RGBA (not premultiplied), with the image's resolution when it has
// one. Nothing when zlib fails.
std::optional<std::string> encode_png(const QImage& image);

}  // namespace shell::ui
