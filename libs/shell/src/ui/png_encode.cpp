#include "ui/png_encode.h"

#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace shell::ui {
namespace {

void put_u32(std::string& out, uint32_t v) {
  out.push_back(static_cast<char>(v >> 24));
  out.push_back(static_cast<char>(v >> 16));
  out.push_back(static_cast<char>(v >> 8));
  out.push_back(static_cast<char>(v));
}

// One chunk: its length, type, data and the CRC of type and data.
void put_chunk(std::string& out, const char (&type)[5], std::string_view data) {
  put_u32(out, static_cast<uint32_t>(data.size()));
  const std::size_t typed = out.size();
  out.append(type, 4);
  out.append(data);
  const auto* crc_from = reinterpret_cast<const Bytef*>(out.data() + typed);
  put_u32(out, static_cast<uint32_t>(crc32(0, crc_from, static_cast<uInt>(4 + data.size()))));
}

// Whether every pixel of `image` (of a format with alpha) is opaque.
bool all_opaque(const QImage& image) {
  if (!image.hasAlphaChannel()) return true;
  if (image.format() != QImage::Format_ARGB32_Premultiplied &&
      image.format() != QImage::Format_ARGB32)
    return false;
  for (int y = 0; y < image.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      if (qAlpha(row[x]) != 255) return false;
    }
  }
  return true;
}

// The rows of `image`, each behind filter type 0 (none), deflated at
// zlib's fastest level: measured on window frames, as small as the usual
// adaptive filters at the default level, in a third of the time.
std::optional<std::string> deflated_rows(const QImage& image, std::size_t row_bytes) {
  z_stream z{};
  if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return std::nullopt;
  std::string out;
  std::array<unsigned char, 1 << 16> buffer{};
  const auto drain = [&](int flush) {
    int rc = Z_OK;
    do {
      z.next_out = buffer.data();
      z.avail_out = static_cast<uInt>(buffer.size());
      rc = deflate(&z, flush);
      if (rc == Z_STREAM_ERROR) return false;
      out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - z.avail_out);
    } while (z.avail_in > 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
    return true;
  };
  std::vector<unsigned char> row(row_bytes + 1, 0);  // filter type 0, then the row
  bool ok = true;
  for (int y = 0; ok && y < image.height(); ++y) {
    std::memcpy(row.data() + 1, image.constScanLine(y), row_bytes);
    z.next_in = row.data();
    z.avail_in = static_cast<uInt>(row.size());
    ok = drain(Z_NO_FLUSH);
  }
  if (ok) ok = drain(Z_FINISH);
  deflateEnd(&z);
  if (!ok) return std::nullopt;
  return out;
}

}  // namespace

std::optional<std::string> encode_png(const QImage& image) {
  if (image.isNull()) return std::nullopt;
  const bool opaque = all_opaque(image);
  const QImage pixels =
      image.convertToFormat(opaque ? QImage::Format_RGB888 : QImage::Format_RGBA8888);
  const auto width = static_cast<uint32_t>(pixels.width());
  const auto height = static_cast<uint32_t>(pixels.height());
  const std::size_t row_bytes = static_cast<std::size_t>(width) * (opaque ? 3 : 4);
  std::optional<std::string> rows = deflated_rows(pixels, row_bytes);
  if (!rows) return std::nullopt;

  std::string out("\x89PNG\r\n\x1a\n", 8);
  std::string header;
  put_u32(header, width);
  put_u32(header, height);
  header.push_back(8);                                  // bits per channel
  header.push_back(static_cast<char>(opaque ? 2 : 6));  // RGB or RGBA
  header.append(3, '\0');                               // deflate, adaptive filters, no interlace
  put_chunk(out, "IHDR", header);
  if (image.dotsPerMeterX() > 0 && image.dotsPerMeterY() > 0) {
    std::string resolution;
    put_u32(resolution, static_cast<uint32_t>(image.dotsPerMeterX()));
    put_u32(resolution, static_cast<uint32_t>(image.dotsPerMeterY()));
    resolution.push_back(1);  // per metre
    put_chunk(out, "pHYs", resolution);
  }
  put_chunk(out, "IDAT", *rows);
  put_chunk(out, "IEND", {});
  return out;
}

}  // namespace shell::ui
