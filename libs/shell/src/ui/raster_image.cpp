#include "ui/raster_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QColor>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "ui/png_encode.h"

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

namespace {

// Writes all of `data` to `fd`, retrying short writes.
bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

RenderStatus write_png(const QImage& image, const std::string& path) {
  // Encode in memory first, then write a temporary file beside the target and
  // rename it into place: a failure (a full disk, a missing directory) leaves
  // no partial PNG behind, and an earlier file of that name stays whole.
  const std::optional<std::string> encoded = encode_png(image);
  if (!encoded) return RenderStatus::failure("cannot write " + path + ": cannot encode the image");
  const std::string& bytes = *encoded;
  if (struct stat st{}; ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    // A pipe or a device (/dev/stdout): nothing to leave behind, written as is.
    const int out = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (out < 0) return RenderStatus::failure("cannot write " + path + ": " + std::strerror(errno));
    const bool written = write_all(out, bytes.data(), bytes.size());
    const int err = errno;
    ::close(out);
    if (!written) return RenderStatus::failure("cannot write " + path + ": " + std::strerror(err));
    return {};
  }
  const std::filesystem::path target(path);
  const std::filesystem::path dir = target.has_parent_path() ? target.parent_path() : ".";
  // A fresh name (O_EXCL), made with the usual permissions of new files.
  int fd = -1;
  std::string tmp;
  for (int n = 0; fd < 0 && n < 100; ++n) {
    tmp = (dir / ("." + target.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" +
                  std::to_string(n)))
              .string();
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return RenderStatus::failure("cannot write " + path + ": " + std::strerror(errno));
  auto fail = [&](int err) {
    ::unlink(tmp.c_str());
    return RenderStatus::failure("cannot write " + path + ": " + std::strerror(err));
  };
  if (!write_all(fd, bytes.data(), bytes.size()) || ::fsync(fd) != 0) {
    const int err = errno;
    ::close(fd);
    return fail(err);
  }
  if (::close(fd) != 0) return fail(errno);
  if (::rename(tmp.c_str(), path.c_str()) != 0) return fail(errno);
  return {};
}

}  // namespace shell::ui
