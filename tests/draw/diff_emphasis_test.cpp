// Changed words in the diff view: the stronger tint sits under exactly the
// words that differ between a removed line and the added line it pairs with,
// in both layouts, and never on a line without a partner.
#include "draw/diff_emphasis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "draw/diff_panel.h"
#include "draw_recorder.h"
#include "shell/raster.h"

namespace gitclient {
namespace {

using draw_recording::RecordingCanvas;
using draw_recording::RecordingText;
using draw_recording::Shape;
using shell::Rect;
using shell::Theme;

// One hunk: a block of two removed lines and one added line (the first
// removed line pairs with the added one, the second has no partner), then
// an added line after context (no partner either).
constexpr const char* kPatch =
    "@@ -1,4 +1,4 @@\n"
    " keep\n"
    "-let total = count + 1;\n"
    "-let spare = unused;\n"
    "+let total = amount + 2;\n"
    " keep too\n"
    "+let extra = more;\n";

struct Word {
  const char* line;  // the line's text
  const char* word;  // a changed word in it
};
// The words that differ within the pair, and only those.
const Word kChanged[] = {{"let total = count + 1;", "count"},
                         {"let total = count + 1;", "1"},
                         {"let total = amount + 2;", "amount"},
                         {"let total = amount + 2;", "2"}};

class DiffEmphasis : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { draw_recording::use_offscreen_platform(); }

  void draw(const FileDiff& diff, bool split, double width, double scroll = 0,
            const Theme& t = Theme::light()) {
    raster = std::make_unique<shell::Raster>(width, 300);
    canvas = std::make_unique<RecordingCanvas>(raster->canvas());
    text = std::make_unique<RecordingText>(raster->text());
    DiffBodyOptions options;
    options.split = split;
    options.syntax_highlight = false;  // every line is drawn whole, so it can be found
    options.scroll = scroll;
    draw_diff_body(*canvas, *text, t, body(width), diff, options, &cache);
  }
  static Rect body(double width) { return Rect{0, 20, width, 280}; }

  // The tint rectangles of changed words, in drawing order: the tint, or
  // the tint blended on the row's background where that lies plain.
  std::vector<Rect> tints(const Theme& t = Theme::light()) const {
    std::vector<shell::Color> colors;
    for (const DiffLineKind kind : {DiffLineKind::Removed, DiffLineKind::Added}) {
      const shell::Color role = kind == DiffLineKind::Added ? t.colors.success : t.colors.danger;
      const shell::Color row = canvas->blend(t.colors.background, role.with_alpha(28));
      colors.push_back(changed_words_tint(t, kind));
      colors.push_back(canvas->blend(row, changed_words_tint(t, kind)));
    }
    std::vector<Rect> out;
    for (const Shape& s : canvas->of_kind(Shape::Kind::FillRect)) {
      if (std::find(colors.begin(), colors.end(), s.color) != colors.end()) out.push_back(s.rect);
    }
    return out;
  }
  double width_of(std::string_view s) const {
    return raster->text().measure_styled(s, shell::TextStyle::code(DIFF_CODE_SIZE)).width;
  }

  DiffPanelCache cache;
  std::unique_ptr<shell::Raster> raster;
  std::unique_ptr<RecordingCanvas> canvas;
  std::unique_ptr<RecordingText> text;
};

TEST_F(DiffEmphasis, TintSitsUnderExactlyTheChangedWordsInBothLayouts) {
  const FileDiff diff = file_diff_for_path("calc.rs", std::string(kPatch));
  for (const bool split : {false, true}) {
    SCOPED_TRACE(split ? "split" : "unified");
    draw(diff, split, 900);
    const DiffMetrics m = diff_metrics(diff, raster->text(), Theme::light());
    const std::vector<Rect> got = tints();
    ASSERT_EQ(got.size(), std::size(kChanged));
    for (std::size_t k = 0; k < std::size(kChanged); ++k) {
      const Word& w = kChanged[k];
      const auto drawn = text->find(w.line);
      ASSERT_EQ(drawn.size(), 1u) << w.line;
      const std::string line = w.line;
      const std::size_t at = line.find(w.word);
      const double left = drawn[0].at.x + width_of(line.substr(0, at));
      const double right = left + width_of(w.word);
      const double top = drawn[0].at.y - m.text_dy;
      EXPECT_NEAR(got[k].left, left, 1e-6) << w.word;
      EXPECT_NEAR(got[k].right, right, 1e-6) << w.word;
      EXPECT_NEAR(got[k].top, top, 1e-6) << w.word;
      EXPECT_NEAR(got[k].bottom, top + m.row_height, 1e-6) << w.word;
    }
    // The tint lies over the line's own background (its tint blended on the
    // background): drawn after it.
    const auto fills = canvas->of_kind(Shape::Kind::FillRect);
    const shell::Color row_tint = canvas->blend(Theme::light().colors.background,
                                                Theme::light().colors.danger.with_alpha(28));
    std::size_t row_at = fills.size(), word_at = fills.size();
    for (std::size_t i = 0; i < fills.size(); ++i) {
      if (fills[i].color == row_tint && row_at == fills.size()) row_at = i;
      if (fills[i].rect == got[0] && word_at == fills.size()) word_at = i;
    }
    EXPECT_LT(row_at, word_at);
  }
}

TEST_F(DiffEmphasis, TintIsCutToTheVisibleBody) {
  const FileDiff diff = file_diff_for_path("calc.rs", std::string(kPatch));
  const auto measure = shell::make_text_renderer();
  const DiffMetrics m = diff_metrics(diff, *measure, Theme::light());
  const double before_one =
      measure->measure_styled("let total = count + ", shell::TextStyle::code(DIFF_CODE_SIZE)).width;
  for (const bool split : {false, true}) {
    SCOPED_TRACE(split ? "split" : "unified");
    // The paired lines' row half scrolled out at the top (row 2 in both
    // layouts), and the body (or each half) ending where "1" starts, so the
    // second word of each pair lies right of it.
    const double width =
        split ? 2 * (m.old_number_right + m.pad + 10 + before_one) : m.code_x + 14 + before_one;
    draw(diff, split, width, 2.5 * m.row_height);
    const std::vector<Rect> got = tints();
    ASSERT_EQ(got.size(), 2u);  // "count" cut at the top, "amount" whole
    EXPECT_DOUBLE_EQ(got[0].top, body(width).top);
    // (Each row's text is clipped to the row, on whole device pixels.)
    EXPECT_NEAR(got[0].bottom, body(width).top + m.row_height / 2, 0.5);
    for (const Rect& r : got) EXPECT_LE(r.right, width + 1e-9);
  }
}

TEST_F(DiffEmphasis, NoTintWithoutAPartner) {
  // Removed and added lines that never pair: apart, added before removed,
  // or sharing too little to be compared word by word.
  const char* patches[] = {
      "@@ -1,3 +1,3 @@\n-let a = 1;\n keep\n+let a = 2;\n",
      "@@ -1,2 +1,2 @@\n+let a = 2;\n-let a = 1;\n",
      "@@ -1 +1 @@\n-alpha beta gamma\n+completely different words here\n",
  };
  for (const char* patch : patches) {
    const FileDiff diff = file_diff_for_path("f.rs", std::string(patch));
    for (const bool split : {false, true}) {
      draw(diff, split, 900);
      EXPECT_TRUE(tints().empty()) << patch << (split ? " split" : " unified");
    }
  }
}

// Where the row's background is known to be plain, the tint is filled
// opaque there and blended around it: the pixels are those of blending it
// everywhere, at every scale, whatever part of a word the plain area covers
// (here a rule drawn across the row's right end is left out of it).
TEST(ChangedWordsPlainBackground, SamePixelsAsBlendingEverywhere) {
  draw_recording::use_offscreen_platform();
  const Theme t = Theme::light();
  const std::string text = "let total = count + 1; let spare = unused_value;";
  DiffLine line;
  line.text = text;
  line.kind = DiffLineKind::Removed;
  const DiffRow row{0, 0, static_cast<uint32_t>(text.size()), 0, false};
  // "count", "1" and "unused_value": the last runs under the rule at x 300.
  const ChangedSpan spans[] = {{0, 12, 17}, {0, 20, 21}, {0, 35, 47}};
  const shell::Color back = shell::Color{252, 236, 236, 255};
  const double advance = 7.3;
  const Rect plain_areas[] = {{10.3, 20.2, 298.1, 38.7},   // the text area short of the rule
                              {96.6, 20.0, 170.25, 38.0},  // the middle of one word
                              {0, 20.2, 298.9, 38.7}};     // the background short of the rule
  for (const double scale : {1.0, 1.25, 1.5, 2.0}) {
    for (const Rect& area : plain_areas) {
      SCOPED_TRACE(testing::Message() << "scale " << scale << " area " << area.left);
      std::vector<shell::Image> images;
      for (const bool plain : {false, true}) {
        shell::Raster raster(320, 60, scale);
        shell::Canvas& c = raster.canvas();
        c.fill_rect(Rect{0, 20.2, 320, 38.7}, back);
        c.line(shell::Point{300, 20.2}, shell::Point{300, 38.7}, 1, t.colors.border);
        const PlainBackground under{area, back};
        draw_changed_words(c, t, line, spans, row, 10.3, 20.2, 38.7, 4, advance,
                           plain ? &under : nullptr);
        images.push_back(raster.image());
      }
      EXPECT_TRUE(images[0].pixels == images[1].pixels);
    }
  }
}

// WCAG contrast of two opaque colours.
double contrast(shell::Color a, shell::Color b) {
  const auto lum = [](shell::Color c) {
    const auto ch = [](uint8_t v) {
      const double s = v / 255.0;
      return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * ch(c.r) + 0.7152 * ch(c.g) + 0.0722 * ch(c.b);
  };
  const double la = lum(a), lb = lum(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

shell::Color over(shell::Color fg, shell::Color bg) {
  const auto ch = [&](uint8_t f, uint8_t b) {
    return static_cast<uint8_t>((f * fg.a + b * (255 - fg.a) + 127) / 255);
  };
  return shell::Color{ch(fg.r, bg.r), ch(fg.g, bg.g), ch(fg.b, bg.b), 255};
}

TEST(ChangedWordsTint, StrongerThanTheRowTintAndTextStaysReadable) {
  for (const Theme& t : {Theme::light(), Theme::dark()}) {
    SCOPED_TRACE(t.kind == shell::ThemeKind::Dark ? "dark" : "light");
    const shell::Colors& c = t.colors;
    for (const DiffLineKind kind : {DiffLineKind::Removed, DiffLineKind::Added}) {
      const shell::Color role = kind == DiffLineKind::Added ? c.success : c.danger;
      const shell::Color row = over(role.with_alpha(28), c.background);
      const shell::Color word = over(changed_words_tint(t, kind), row);
      EXPECT_GE(contrast(word, row), 1.12);  // visibly stronger than the row
      // Far above the 4.5:1 body text needs (the dark theme's brighter
      // success and danger roles leave a little over 8).
      EXPECT_GE(contrast(c.text, word), 8.0);
      EXPECT_GE(contrast(c.text_muted, word), 4.0);
      for (const shell::Color token : {c.syntax_keyword, c.success, c.warning, c.info}) {
        EXPECT_GE(contrast(token, word), 2.9);
      }
    }
  }
}

}  // namespace
}  // namespace gitclient
