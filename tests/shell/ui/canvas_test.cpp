#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <array>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "shell/raster.h"
#include "ui_test_support.h"

namespace {

using shell::Color;
using shell::Rect;

const Color kBg{250, 250, 250, 255};
const Color kInk{30, 60, 200, 255};

class CanvasTest : public ::testing::TestWithParam<double> {
 protected:
  static void SetUpTestSuite() { ui_test::use_offscreen_platform(); }
};

// Fills land on whole device pixels at every scale: the pixels just inside
// the rectangle are the exact colour, those just outside untouched.
TEST_P(CanvasTest, FillsAreCrispOnTheDeviceGrid) {
  const double s = GetParam();
  shell::Raster raster(100, 60, s);
  raster.clear(kBg);
  raster.canvas().fill_rect(Rect{10, 10, 50, 30}, kInk);
  const shell::Image img = raster.image();
  EXPECT_EQ(img.width, static_cast<int>(std::ceil(100 * s)));
  const int l = static_cast<int>(std::round(10 * s)), r = static_cast<int>(std::round(50 * s));
  const int t = static_cast<int>(std::round(10 * s)), b = static_cast<int>(std::round(30 * s));
  EXPECT_EQ(img.at(l, t), kInk);
  EXPECT_EQ(img.at(r - 1, b - 1), kInk);
  EXPECT_EQ(img.at(l - 1, t), kBg);
  EXPECT_EQ(img.at(r, b - 1), kBg);
  EXPECT_EQ(img.at(l, b), kBg);
}

TEST_P(CanvasTest, HairlinesCoverWholeDevicePixels) {
  const double s = GetParam();
  shell::Raster raster(40, 40, s);
  raster.clear(kBg);
  // A one-pixel rule along a row's top edge, as the views draw it.
  raster.canvas().line({0, 10.5}, {40, 10.5}, 1, kInk, shell::LineCap::Flat);
  const shell::Image img = raster.image();
  const int x = 20 * static_cast<int>(std::round(s));
  int inked = 0;
  for (int y = 0; y < img.height; ++y) {
    const Color c = img.at(x, y);
    EXPECT_TRUE(c == kInk || c == kBg) << "partial pixel at row " << y;
    inked += c == kInk;
  }
  EXPECT_EQ(inked, std::max(1, static_cast<int>(std::round(s))));
}

TEST_P(CanvasTest, ClipsNestAndRestore) {
  const double s = GetParam();
  shell::Raster raster(100, 100, s);
  raster.clear(kBg);
  auto& c = raster.canvas();
  {
    shell::ClipGuard outer(c, Rect{10, 10, 60, 60});
    {
      shell::ClipGuard inner(c, Rect{40, 40, 90, 90});
      EXPECT_EQ(c.clip_bounds(), (Rect{40, 40, 60, 60}));
      c.fill_rect(Rect{0, 0, 100, 100}, kInk);
    }
    EXPECT_EQ(c.clip_bounds(), (Rect{10, 10, 60, 60}));
  }
  EXPECT_EQ(c.clip_bounds(), (Rect{0, 0, 100, 100}));
  c.fill_rect(Rect{0, 90, 10, 100}, kInk);  // the clip is gone again
  EXPECT_EQ(raster.pixel_at({50, 50}), kInk);
  EXPECT_EQ(raster.pixel_at({30, 30}), kBg);  // inside outer, outside inner
  EXPECT_EQ(raster.pixel_at({70, 70}), kBg);  // inside inner, outside outer
  EXPECT_EQ(raster.pixel_at({5, 95}), kInk);
}

TEST_P(CanvasTest, RoundedRectanglesHaveRoundCorners) {
  const double s = GetParam();
  shell::Raster raster(100, 100, s);
  raster.clear(kBg);
  raster.canvas().fill_rounded_rect(Rect{10, 10, 90, 90}, 20, kInk);
  EXPECT_EQ(raster.pixel_at({10.5, 10.5}), kBg);  // the corner is cut away
  EXPECT_EQ(raster.pixel_at({50, 10.5}), kInk);   // the straight edge is filled
  EXPECT_EQ(raster.pixel_at({10.5, 50}), kInk);
  EXPECT_EQ(raster.pixel_at({50, 50}), kInk);
  EXPECT_EQ(raster.pixel_at({89.5, 89.5}), kBg);
  // Antialiased: somewhere along the arc there is a blended pixel.
  const Color arc = raster.pixel_at({10 + 20 - 20 / std::sqrt(2.0), 10 + 20 - 20 / std::sqrt(2.0)});
  EXPECT_FALSE(arc == kBg && arc == kInk);
}

TEST_P(CanvasTest, StrokesStayInsideTheirRectangle) {
  const double s = GetParam();
  shell::Raster raster(60, 60, s);
  raster.clear(kBg);
  raster.canvas().stroke_rounded_rect(Rect{10, 10, 50, 50}, 0, 1, kInk);
  EXPECT_EQ(raster.pixel_at({30, 10.2}), kInk);
  EXPECT_EQ(raster.pixel_at({30, 9.8}), kBg);
  EXPECT_EQ(raster.pixel_at({30, 30}), kBg);
  EXPECT_EQ(raster.pixel_at({49.8, 30}), kInk);
}

TEST_P(CanvasTest, TextLandsInsideItsLineBox) {
  const double s = GetParam();
  shell::Raster raster(200, 60, s);
  raster.clear(kBg);
  const auto style = shell::TextStyle::ui(13, shell::FontWeight::Semibold);
  const shell::Size size = raster.text().measure_styled("Stage hunk", style);
  raster.text().draw_text_styled(raster.canvas(), "Stage hunk", {20, 20}, style, kInk);
  const shell::Image img = raster.image();
  int inside = 0, outside = 0;
  for (int y = 0; y < img.height; ++y) {
    for (int x = 0; x < img.width; ++x) {
      if (img.at(x, y) == kBg) continue;
      const double lx = (x + 0.5) / s, ly = (y + 0.5) / s;
      const bool in = lx >= 19 && lx <= 21 + size.width && ly >= 20 && ly <= 20 + size.height;
      (in ? inside : outside)++;
    }
  }
  EXPECT_GT(inside, 50 * s * s);
  EXPECT_EQ(outside, 0);
}

// Text of a fractional size is drawn moved and scaled; the painter is left
// as it was: shapes drawn after it land where they would without it.
TEST_P(CanvasTest, TextLeavesThePainterAsItWas) {
  const double s = GetParam();
  const auto draw = [&](bool with_text) {
    shell::Raster raster(120, 40, s);
    raster.clear(kBg);
    auto& c = raster.canvas();
    if (with_text) {
      raster.text().draw_text_styled(c, "x", {100, 25}, shell::TextStyle::code(12.5), kInk);
      raster.text().draw_text_styled(c, "y", {100, 25}, shell::TextStyle::ui(13.25), kInk);
    }
    c.fill_rect(Rect{10, 10, 30.3, 20}, kInk);
    c.fill_circle({50.3, 15.2}, 1.1, kInk);
    c.fill_circle({70, 15}, 6, kInk);
    c.line({80, 5}, {90, 15}, 1, kInk);
    return raster.image();
  };
  const shell::Image plain = draw(false), after_text = draw(true);
  for (int y = 0; y < plain.height; ++y) {
    for (int x = 0; x < static_cast<int>(95 * s); ++x) {
      ASSERT_EQ(after_text.at(x, y), plain.at(x, y)) << x << "," << y;
    }
  }
}

// Text keeps the painter's font, pen and scaled transform for the next
// text: whatever is drawn or clipped in between, the next text and shape
// come out as on a canvas begun afresh for them.
TEST_P(CanvasTest, TextAfterOtherDrawingLooksAsOnAFreshCanvas) {
  const double s = GetParam();
  const Color kRed{200, 0, 0, 255};
  const auto code = shell::TextStyle::code(12.5);
  using Draw = std::function<void(shell::Canvas&, const shell::TextRenderer&)>;
  const std::vector<std::pair<std::string, Draw>> cases = {
      {"fill",
       [&](auto& c, auto&) {
         c.fill_rect(Rect{5, 5, 30, 15}, kRed);
       }},
      {"round",
       [&](auto& c, auto&) {
         c.fill_rounded_rect(Rect{5, 5, 30, 15}, 4, kRed);
       }},
      {"stroke",
       [&](auto& c, auto&) {
         c.stroke_rounded_rect(Rect{5, 5, 30, 15}, 4, 2, kRed);
       }},
      {"line",
       [&](auto& c, auto&) {
         c.line({5, 5}, {30, 15}, 1, kRed);
       }},
      {"circle",
       [&](auto& c, auto&) {
         c.fill_circle({15, 10}, 6, kRed);
       }},
      {"curve",
       [&](auto& c, auto&) {
         c.stroke_bezier({5, 5}, {30, 5}, {5, 15}, {30, 15}, 2, kRed, shell::LineCap::Round);
       }},
      {"clipped text",
       [&](auto& c, const shell::TextRenderer& t) {
         shell::ClipGuard clip(c, Rect{0, 0, 20, 20});
         t.draw_text_styled(c, "red", {2, 2}, shell::TextStyle::ui(13.25), kRed);
       }},
      {"wrapped", [&](auto& c, const shell::TextRenderer& t) {
         t.draw_wrapped(c, "red words", {2, 2}, 40, shell::TextStyle::ui(12), kRed);
       }}};
  for (const auto& [name, between] : cases) {
    SCOPED_TRACE(name);
    const auto draw = [&](bool afresh) {
      shell::Raster raster(160, 60, s);
      raster.clear(kBg);
      raster.text().draw_text_styled(raster.canvas(), "first", {60, 2}, code, kInk);
      between(raster.canvas(), raster.text());
      if (afresh) raster.pixel(0, 0);  // ends the painting: the next canvas starts anew
      shell::Canvas& c = raster.canvas();
      raster.text().draw_text_styled(c, "next", {60, 30}, code, kInk);
      {
        shell::ClipGuard clip(c, Rect{100, 30, 130, 50});
        c.fill_rect(Rect{90, 35, 140, 45}, kRed);
      }
      raster.text().draw_text_styled(c, "last", {100, 40}, code, kInk);
      return raster.image();
    };
    const shell::Image kept = draw(false), fresh = draw(true);
    EXPECT_TRUE(kept.pixels == fresh.pixels);
  }
}

TEST_P(CanvasTest, BezierEdgesAndCirclesDraw) {
  const double s = GetParam();
  shell::Raster raster(100, 100, s);
  raster.clear(kBg);
  auto& c = raster.canvas();
  c.stroke_bezier({20, 10}, {20, 50}, {80, 50}, {80, 90}, 2, kInk, shell::LineCap::Round);
  c.fill_circle({50, 50}, 5, Color{200, 0, 0, 255});
  EXPECT_EQ(raster.pixel_at({20, 12}), kInk);
  EXPECT_TRUE(ui_test::near(raster.pixel_at({79.5, 86}), kInk, 40));
  EXPECT_EQ(raster.pixel_at({50, 50}), (Color{200, 0, 0, 255}));
  EXPECT_EQ(raster.pixel_at({80, 12}), kBg);
}

// Small dots (drawn from a cached image) sit where asked to within a fraction
// of a device pixel and cover a circle's area, at any position inside a pixel,
// and several in one frame do not disturb each other.
TEST_P(CanvasTest, SmallDotsLandWhereAsked) {
  const double s = GetParam();
  shell::Raster raster(120, 20, s);
  raster.clear(Color{0, 0, 0, 255});
  const std::vector<double> xs = {10.0, 30.3, 50.55, 70.8, 90.95};
  const double radius = 1.1, y = 10.4;
  for (const double x : xs) raster.canvas().fill_circle({x, y}, radius, Color{255, 255, 255, 255});
  const shell::Image img = raster.image();
  for (const double x : xs) {
    double mass = 0, mx = 0, my = 0;
    const int x0 = static_cast<int>((x - 5) * s), x1 = static_cast<int>((x + 5) * s);
    for (int py = 0; py < img.height; ++py) {
      for (int px = x0; px < x1; ++px) {
        const double v = raster.pixel(px, py).r / 255.0;
        mass += v;
        mx += v * (px + 0.5);
        my += v * (py + 0.5);
      }
    }
    SCOPED_TRACE(x);
    ASSERT_GT(mass, 0);
    EXPECT_NEAR(mx / mass, x * s, 0.2);
    EXPECT_NEAR(my / mass, y * s, 0.2);
    const double area = 3.14159265 * radius * radius * s * s;
    EXPECT_NEAR(mass, area, area * 0.15);
  }
}

// A fill that repeats the colour already filled is skipped only while nothing
// was drawn over it: after every kind of drawing, and beyond the clip of the
// first fill, the second fill still lands.
TEST_P(CanvasTest, RepeatedFillsStillCoverWhatWasDrawnSince) {
  const double s = GetParam();
  const Color kRed{200, 0, 0, 255};
  using Draw = std::function<void(shell::Canvas&, const shell::TextRenderer&)>;
  const std::vector<std::pair<std::string, Draw>> cases = {
      {"rect",
       [&](auto& c, auto&) {
         c.fill_rect(Rect{40, 20, 60, 40}, kRed);
       }},
      {"translucent",
       [&](auto& c, auto&) {
         c.fill_rect(Rect{40, 20, 60, 40}, kInk.with_alpha(128));
       }},
      {"line",
       [&](auto& c, auto&) {
         c.line({40, 30}, {60, 30}, 4, kRed);
       }},
      {"round",
       [&](auto& c, auto&) {
         c.fill_rounded_rect(Rect{40, 20, 60, 40}, 4, kRed);
       }},
      {"stroke",
       [&](auto& c, auto&) {
         c.stroke_rounded_rect(Rect{40, 20, 60, 40}, 4, 3, kRed);
       }},
      {"circle",
       [&](auto& c, auto&) {
         c.fill_circle({50, 30}, 8, kRed);
       }},
      {"dot",
       [&](auto& c, auto&) {
         c.fill_circle({50, 30}, 1, kRed);
       }},
      {"curve",
       [&](auto& c, auto&) {
         c.stroke_bezier({40, 20}, {60, 20}, {40, 40}, {60, 40}, 6, kRed, shell::LineCap::Round);
       }},
      {"text",
       [&](auto& c, const shell::TextRenderer& t) {
         t.draw_text(c, "\u2588\u2588\u2588", {40, 20}, 24, kRed);
       }},
  };
  for (const auto& [name, draw] : cases) {
    SCOPED_TRACE(name);
    shell::Raster raster(100, 60, s);
    raster.clear(kBg);
    auto& c = raster.canvas();
    c.fill_rect(Rect{0, 0, 100, 60}, kInk);
    draw(c, raster.text());
    c.fill_rect(Rect{10, 10, 90, 50}, kInk);
    const shell::Image img = raster.image();
    for (int y = static_cast<int>(10 * s); y < static_cast<int>(50 * s); ++y)
      for (int x = static_cast<int>(10 * s); x < static_cast<int>(90 * s); ++x)
        ASSERT_EQ(raster.pixel(x, y), kInk) << x << "," << y;
  }
  // The first fill was clipped: the area outside its clip is still to fill.
  shell::Raster raster(100, 60, s);
  raster.clear(kBg);
  auto& c = raster.canvas();
  c.push_clip(Rect{0, 0, 50, 60});
  c.fill_rect(Rect{0, 0, 100, 60}, kInk);
  c.pop_clip();
  c.fill_rect(Rect{0, 0, 100, 60}, kInk);
  EXPECT_EQ(raster.pixel_at({75, 30}), kInk);
}

// A translucent fill over an opaque one leaves exactly the colour `blend`
// names, for every pair asked (answers are kept per pair: asking again, or
// with one colour changed, never returns another pair's colour).
TEST_P(CanvasTest, BlendNamesWhatTwoFillsLeave) {
  const double s = GetParam();
  const std::vector<std::pair<Color, Color>> pairs = {
      {kBg, Color{40, 160, 70, 28}},
      {kBg, Color{200, 40, 40, 28}},
      {kInk, Color{40, 160, 70, 28}},
      {Color{22, 24, 28, 255}, Color{80, 200, 120, 28}},
      {kBg, Color{200, 40, 40, 200}},
      {Color{0, 0, 0, 255}, Color{255, 255, 255, 1}},
      {kBg, Color{40, 160, 70, 28}},
      {kInk, kBg},
      {Color{22, 24, 28, 255}, kInk.with_alpha(0)}};
  for (int round = 0; round < 2; ++round) {
    for (const auto& [bottom, top] : pairs) {
      shell::Raster raster(20, 20, s);
      raster.clear(Color{255, 0, 255, 255});
      auto& c = raster.canvas();
      c.fill_rect(Rect{0, 0, 20, 20}, bottom);
      c.fill_rect(Rect{5, 5, 15, 15}, top);
      const Color expected = c.blend(bottom, top);
      EXPECT_EQ(expected.a, 255);
      EXPECT_EQ(raster.pixel_at({10, 10}), expected)
          << int(bottom.r) << "," << int(top.r) << "," << int(top.a);
      EXPECT_EQ(raster.pixel_at({2, 2}), bottom);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Scales, CanvasTest, ::testing::Values(1.0, 1.5, 2.0),
                         [](const auto& info) {
                           return "x" + std::to_string(static_cast<int>(info.param * 10));
                         });

// The pixels written are the pixels drawn; an opaque picture is written
// without an alpha channel (PNG colour type 2, else 6).
TEST(Raster, WritesPngFiles) {
  ui_test::use_offscreen_platform();
  for (const uint8_t alpha : {uint8_t{255}, uint8_t{128}}) {
    SCOPED_TRACE(alpha);
    shell::Raster raster(20, 10, 2);
    raster.clear(shell::Color{10, 20, 30, alpha});
    raster.canvas().fill_rect(shell::Rect{2, 2, 5, 3}, shell::Color{200, 40, 10, 255});
    const std::string path = ::testing::TempDir() + "/raster.png";
    ASSERT_TRUE(raster.save_png(path));
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 26u);
    EXPECT_EQ(static_cast<int>(bytes[25]), alpha == 255 ? 2 : 6);
    QImage written(QString::fromStdString(path));
    ASSERT_FALSE(written.isNull());
    const shell::Image drawn = raster.image();
    ASSERT_EQ(written.width(), drawn.width);
    ASSERT_EQ(written.height(), drawn.height);
    for (int y = 0; y < drawn.height; ++y) {
      for (int x = 0; x < drawn.width; ++x) {
        const QColor c = written.pixelColor(x, y);
        const shell::Color d = drawn.at(x, y);
        ASSERT_EQ((std::array<int, 4>{c.red(), c.green(), c.blue(), c.alpha()}),
                  (std::array<int, 4>{d.r, d.g, d.b, d.a}))
            << x << "," << y;
      }
    }
  }
  const std::string path = ::testing::TempDir() + "/raster.png";
  shell::Raster raster(20, 10, 2);
  const auto bad = raster.save_png("/nonexistent-dir/x.png");
  EXPECT_FALSE(bad);
  EXPECT_NE(bad.error.find("/nonexistent-dir/x.png"), std::string::npos);
}

}  // namespace
