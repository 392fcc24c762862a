#include "ui/png_encode.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

namespace shell::ui {
namespace {

// An image of every kind a frame can be: opaque, with translucent and with
// fully transparent pixels. Each is read back by Qt's own PNG reader with
// the same pixels, the same size and resolution, and with an alpha channel
// only where one is needed.
TEST(PngEncode, FramesReadBackAsTheyWere) {
  struct Case {
    const char* name;
    int alpha;  // of the second column
    bool alpha_channel;
  };
  for (const Case& c :
       {Case{"opaque", 255, false}, Case{"translucent", 128, true}, Case{"transparent", 0, true}}) {
    SCOPED_TRACE(c.name);
    QImage image(37, 11, QImage::Format_ARGB32_Premultiplied);
    image.setDotsPerMeterX(3780);
    image.setDotsPerMeterY(3780);
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const QColor color(x * 7 % 256, y * 23 % 256, (x * y) % 256, x == 1 ? c.alpha : 255);
        image.setPixelColor(x, y, color);
      }
    }
    const std::optional<std::string> png = encode_png(image);
    ASSERT_TRUE(png.has_value());
    QImage back;
    ASSERT_TRUE(back.loadFromData(reinterpret_cast<const uchar*>(png->data()),
                                  static_cast<int>(png->size()), "PNG"));
    EXPECT_EQ(back.size(), image.size());
    EXPECT_EQ(back.hasAlphaChannel(), c.alpha_channel);
    EXPECT_EQ(back.dotsPerMeterX(), 3780);
    EXPECT_EQ(back.dotsPerMeterY(), 3780);
    const QImage expected = image.convertToFormat(QImage::Format_RGBA8888);
    const QImage read = back.convertToFormat(QImage::Format_RGBA8888);
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        if (expected.pixelColor(x, y).alpha() == 0) {
          EXPECT_EQ(read.pixelColor(x, y).alpha(), 0);
          continue;
        }
        ASSERT_EQ(read.pixel(x, y), expected.pixel(x, y)) << x << "," << y;
      }
    }
  }
}

}  // namespace
}  // namespace shell::ui
