// The diff body's backgrounds: each row fills its own (the body is not
// cleared first), so every pixel of the body must still be painted, and a
// tinted row must look as its tint laid over the background would.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "draw/diff_panel.h"
#include "draw_recorder.h"
#include "shell/raster.h"

namespace gitclient {
namespace {

using shell::Color;
using shell::Rect;
using shell::Theme;

// Never a colour of a theme: a pixel left with it was not painted.
constexpr Color kUnpainted{255, 0, 255, 255};

FileDiff small_diff() {
  const std::string patch =
      "diff --git a/a.c b/a.c\nindex 1..2 100644\n--- a/a.c\n+++ b/a.c\n"
      "@@ -1,3 +1,3 @@\n a\n-b\n+c\n d\n";
  return file_diff_for_path("a.c", patch);
}

// What an opaque fill of `bottom` and then a fill of `top` leave, drawn.
Color two_fills(Color bottom, Color top, double scale) {
  shell::Raster raster(4, 4, scale);
  raster.canvas().fill_rect(Rect{0, 0, 4, 4}, bottom);
  raster.canvas().fill_rect(Rect{0, 0, 4, 4}, top);
  return raster.pixel_at({2, 2});
}

class DiffBackgrounds : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { draw_recording::use_offscreen_platform(); }

  // Draws the panel over an unpainted raster and returns where the body is.
  Rect draw(const Theme& theme, double scale, bool split, double scroll, bool wrap = false) {
    diffs.clear();
    diffs[{"a.c", false}] = small_diff();
    DiffPanelInput in;
    in.selected = DiffSelection{"a.c", ChangeArea::Unstaged, {}};
    in.diffs = &diffs;
    in.has_root = true;
    in.split = split;
    in.scroll = scroll;
    in.wrap_lines = wrap;
    in.cache = &cache;
    raster = std::make_unique<shell::Raster>(700, 300, scale);
    raster->clear(kUnpainted);
    return draw_diff_panel(raster->canvas(), raster->text(), theme, Rect{0, 0, 700, 300}, in).body;
  }

  FileDiffMap diffs;
  DiffPanelCache cache;
  std::unique_ptr<shell::Raster> raster;
};

TEST_F(DiffBackgrounds, EveryPixelOfTheBodyIsPainted) {
  // Scrolled to the top, above it, partly past the first rows, and past all
  // of them (the rows end inside the body in every case).
  for (const Theme& theme : {Theme::light(), Theme::dark()}) {
    for (const double scale : {1.0, 1.5, 2.0}) {
      for (const bool split : {false, true}) {
        for (const bool wrap : {false, true}) {
          for (const double scroll : {0.0, -30.0, 7.3, 45.0, 500.0}) {
            SCOPED_TRACE(std::to_string(scale) + (split ? " split" : " unified") +
                         (wrap ? " wrapped" : "") + " scroll " + std::to_string(scroll));
            draw(theme, scale, split, scroll, wrap);
            const shell::Image img = raster->image();
            std::size_t unpainted = 0;
            for (const Color& p : img.pixels) unpainted += p == kUnpainted;
            EXPECT_EQ(unpainted, 0u);
          }
        }
      }
    }
  }
}

TEST_F(DiffBackgrounds, RowsShowTheirTintOverTheBackground) {
  for (const Theme& theme : {Theme::light(), Theme::dark()}) {
    const shell::Colors& c = theme.colors;
    const Color removed = c.danger.with_alpha(28);
    const Color added = c.success.with_alpha(28);
    for (const double scale : {1.0, 2.0}) {
      SCOPED_TRACE(std::to_string(scale) + (theme.kind == shell::ThemeKind::Dark ? " dark" : ""));
      const auto metrics = [&] { return diff_metrics(small_diff(), raster->text(), theme); };
      // Unified rows: the hunk header, " a", "-b", "+c", " d"; sampled near
      // the right edge, where no text is.
      Rect body = draw(theme, scale, false, 0);
      DiffMetrics m = metrics();
      const auto unified = [&](int row) {
        return raster->pixel_at({body.right - 3, body.top + (row + 0.5) * m.row_height});
      };
      EXPECT_EQ(raster->pixel_at({body.left + 2, body.top + 0.5 * m.row_height}), c.surface);
      EXPECT_EQ(unified(1), c.background);
      EXPECT_EQ(unified(2), two_fills(c.background, removed, scale));
      EXPECT_EQ(unified(3), two_fills(c.background, added, scale));
      EXPECT_EQ(unified(4), c.background);
      EXPECT_EQ(raster->pixel_at({body.right - 3, body.bottom - 2}), c.background);

      // Side by side: the header, "a | a", "b | c", "d | d"; the rule between
      // the halves lies under the tints and is covered by the header.
      body = draw(theme, scale, true, 0);
      m = metrics();
      const double mid = body.left + body.width() / 2;
      const auto at = [&](double x, int row) {
        return raster->pixel_at({x, body.top + (row + 0.5) * m.row_height});
      };
      EXPECT_EQ(at(mid - 3, 2), two_fills(c.background, removed, scale));
      EXPECT_EQ(at(body.right - 3, 2), two_fills(c.background, added, scale));
      EXPECT_EQ(at(mid - 3, 1), c.background);
      EXPECT_EQ(at(mid - 0.25, 0), c.surface);
      EXPECT_EQ(at(mid + 0.25, 0), c.surface);
      // The rule: its left device pixel under the removed tint at scale 2,
      // its one pixel right of the middle at scale 1.
      if (scale == 2.0) {
        EXPECT_EQ(at(mid - 0.25, 2), two_fills(c.border, removed, scale));
        EXPECT_EQ(at(mid - 0.25, 1), c.border);
      }
      EXPECT_EQ(at(mid + 0.25, 2), two_fills(c.border, added, scale));
      EXPECT_EQ(at(mid + 0.25, 3), c.border);
      EXPECT_EQ(raster->pixel_at({mid + 0.25, body.bottom - 2}), c.border);
    }
  }
}

}  // namespace
}  // namespace gitclient
