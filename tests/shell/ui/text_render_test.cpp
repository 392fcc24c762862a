/*
 * Checks the Qt text renderer returned by make_text_renderer on the offscreen platform. It covers
 * font families and weights, line height and linear scaling, monospaced code text, absence of
 * ligatures, elision, wrapping, caret stops, fallback for other scripts and the bound on the
 * layout cache. Each test gets a fresh renderer from the fixture. Some tests downcast it to
 * QtTextRenderer to reach font_for and cached_texts. Others draw into a Raster and compare pixels.
 */
#include <gtest/gtest.h>

#include <QFontInfo>

#include "shell/raster.h"
#include "ui/qt_text.h"
#include "ui_test_support.h"

namespace {

using shell::FontWeight;
using shell::TextStyle;

class TextRender : public ::testing::Test {
 protected:
  // Runs before any fixture in the suite is constructed, so the platform is already chosen when
  // the renderer below is made.
  static void SetUpTestSuite() { ui_test::use_offscreen_platform(); }
  std::unique_ptr<shell::TextRenderer> text = shell::make_text_renderer();
};

TEST_F(TextRender, UsesInterAndJetBrainsMonoInEveryWeight) {
  // A reference dynamic_cast throws std::bad_cast if the factory returns another renderer type, so
  // the test fails instead of using a wrong object.
  auto& qt = dynamic_cast<shell::ui::QtTextRenderer&>(*text);
  for (auto w :
       {FontWeight::Regular, FontWeight::Semibold, FontWeight::Bold, FontWeight::Heaviest}) {
    // QFontInfo reports the font Qt actually resolved, so a missing family that silently falls
    // back fails here, not just a wrong request.
    const QFontInfo info(qt.font_for(TextStyle::ui(13, w)).font);
    EXPECT_EQ(info.family().toStdString(), "Inter");
  }
  EXPECT_EQ(QFontInfo(qt.font_for(TextStyle::code(12.5)).font).family().toStdString(),
            "JetBrains Mono");
  // Semibold must resolve to DemiBold and Heaviest to Black.
  EXPECT_EQ(QFontInfo(qt.font_for(TextStyle::ui(13, FontWeight::Semibold)).font).weight(),
            QFont::DemiBold);
  EXPECT_EQ(QFontInfo(qt.font_for(TextStyle::ui(13, FontWeight::Heaviest)).font).weight(),
            QFont::Black);
}

TEST_F(TextRender, LineHeightIsTheHeightOfAg) {
  // line_height and the measured height of "Ag" at the same size and weight must agree within
  // 0.02.
  EXPECT_NEAR(text->line_height(TextStyle::ui(13, FontWeight::Semibold)), 15.73, 0.02);
  EXPECT_NEAR(text->measure_weighted("Ag", 13, FontWeight::Semibold).height, 15.73, 0.02);
  // Fractional sizes scale linearly (unhinted): 12.5 and 11.5 sit between
  // their whole neighbours in exact proportion.
  const double h12 = text->line_height(TextStyle::ui(12));
  const double h13 = text->line_height(TextStyle::ui(13));
  // 12.5 must sit exactly halfway: if h12 were 14.5 and h13 15.7, the expected value is 15.1.
  EXPECT_NEAR(text->line_height(TextStyle::ui(12.5)), (h12 + h13) / 2, 0.02);
  // 11.5 is scaled from 12 alone, so the expected value is 11.5/12, about 0.958, of h12.
  EXPECT_NEAR(text->line_height(TextStyle::ui(11.5)), h12 * 11.5 / 12, 0.02);
  const double w = text->measure("Commit message", 12).width;
  // Widths must scale by the same 12.5/12 ratio, within 0.3 px.
  EXPECT_NEAR(text->measure("Commit message", 12.5).width, w * 12.5 / 12, 0.3);
}

TEST_F(TextRender, CodeTextIsMonospaced) {
  const auto code = TextStyle::code(12.5);
  // Narrow and wide letters must advance equally in code text.
  EXPECT_NEAR(text->measure_styled("iiii", code).width, text->measure_styled("MMMM", code).width,
              0.01);
  // Four zeros must measure exactly four single zeros, so no kerning or extra spacing is applied
  // between glyphs.
  EXPECT_NEAR(text->measure_styled("0000", code).width, 4 * text->measure_styled("0", code).width,
              0.01);
}

TEST_F(TextRender, CodeTextShowsEveryCharacterWithoutLigatures) {
  // "->" must look exactly like "-" followed by ">": diffs show code as typed.
  const auto style = shell::TextStyle::code(24);
  for (const char* pair : {"->", "=>", "!=", "+++"}) {
    // Each pair gets its own fresh rasters, so no earlier pair's pixels remain.
    shell::Raster joined(120, 40), apart(120, 40);
    joined.clear(shell::Color::white());
    apart.clear(shell::Color::white());
    // The whole pair goes through one call, where shaping could merge characters into a ligature.
    joined.text().draw_text_styled(joined.canvas(), pair, {5, 5}, style, shell::Color::black());
    double x = 5;
    for (const char* c = pair; *c != '\0'; ++c) {
      const std::string one(1, *c);
      // Each character is drawn alone, and x advances by its measured width. For "->", ">" starts
      // at 5 plus the width of "-".
      apart.text().draw_text_styled(apart.canvas(), one, {x, 5}, style, shell::Color::black());
      x += apart.text().measure_styled(one, style).width;
    }
    const shell::Image a = joined.image(), b = apart.image();
    int differing = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i)
      differing += a.pixels[i] == b.pixels[i] ? 0 : 1;
    // Any differing pixel fails, so the per-character advances must reproduce the joined layout
    // exactly.
    EXPECT_EQ(differing, 0) << pair;
  }
}

TEST_F(TextRender, ElisionEndsInAnEllipsisAndFits) {
  const auto style = TextStyle::ui(13, FontWeight::Semibold);
  // The text has no spaces, so elision has to cut inside a word.
  const std::string long_text = "src/render/pipeline/blur_pass_with_a_rather_long_name.rs";
  const double full = text->measure_styled(long_text, style).width;
  const double ellipsis = text->measure_styled("\u2026", style).width;
  struct Case {
    double width;
    std::string expect_prefix;  // empty: only the properties are checked
  };
  // The widths are exact fit, spare room, one pixel short, half, a fixed 60 px, and barely more
  // than the ellipsis alone.
  for (double width : {full, full + 10, full - 1, full / 2, 60.0, ellipsis + 0.5}) {
    const std::string out = text->elide_to_width_styled(long_text, style, width);
    // Every result must fit, with 1e-6 of slack for floating-point rounding.
    EXPECT_LE(text->measure_styled(out, style).width, width + 1e-6) << width;
    if (width >= full) {
      EXPECT_EQ(out, long_text);
    } else {
      // The ellipsis is three bytes in UTF-8, so the output needs at least three bytes before its
      // suffix is taken.
      ASSERT_GE(out.size(), 3u);
      EXPECT_EQ(out.substr(out.size() - 3), "\u2026") << out;
      // rfind(prefix, 0) == 0 checks that the text before the ellipsis is a prefix of the
      // original.
      EXPECT_EQ(long_text.rfind(out.substr(0, out.size() - 3), 0), 0u) << out;
    }
  }
  // Not even the ellipsis fits: nothing; nothing to shorten: nothing.
  EXPECT_EQ(text->elide_to_width_styled(long_text, style, ellipsis - 0.5), "");
  EXPECT_EQ(text->elide_to_width_styled("", style, 100), "");
  // At zero width even the ellipsis does not fit, so the result is empty rather than a lone
  // ellipsis.
  EXPECT_EQ(text->elide_to_width_styled(long_text, style, 0), "");
}

TEST_F(TextRender, ElisionDropsBlanksBeforeTheEllipsisAndKeepsClustersWhole) {
  const auto style = TextStyle::ui(12);
  const std::string words = "alpha     beta gamma delta";
  // The budget holds "alpha", three of the five blanks and the ellipsis. The cut lands among the
  // blanks, and the kept blanks must be dropped, giving "alpha…" rather than "alpha   …".
  const double upto_blanks =
      text->measure_styled("alpha   ", style).width + text->measure_styled("\u2026", style).width;
  EXPECT_EQ(text->elide_to_width_styled(words, style, upto_blanks), "alpha\u2026");
  // "e" + combining acute is one cluster: never split from its accent.
  const std::string accents = "e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301";
  const double one = text->measure_styled("e\u0301", style).width;
  // Room for two and a half clusters plus the ellipsis. The half cluster must not become a bare
  // "e", so exactly two whole clusters remain.
  const std::string out = text->elide_to_width_styled(
      accents, style, 2.5 * one + text->measure_styled("\u2026", style).width);
  EXPECT_EQ(out, "e\u0301e\u0301\u2026");
}

TEST_F(TextRender, WrappedTextBreaksAtWordsAndCountsLines) {
  const auto style = TextStyle::ui(13);
  const double lh = text->line_height(style);
  // A word far narrower than 400 px takes exactly one line height.
  EXPECT_NEAR(text->measure_wrapped("short", 400, style), lh, 0.5);
  const std::string para =
      "Flush the blur pass before presenting so that the swap chain never "
      "shows a half-composited frame on slow drivers";
  // At 160 px the paragraph must break onto at least three lines.
  const double h = text->measure_wrapped(para, 160, style);
  EXPECT_GE(h, 3 * lh - 0.5);
  // The height must be a whole number of lines. Adding 0.01 keeps an exact multiple away from the
  // wrap point: h = 4·lh gives fmod(4·lh + 0.01, lh) = 0.01.
  EXPECT_NEAR(std::fmod(h + 0.01, lh), 0.01, 0.3);
  // An explicit newline forces a second line even when the width has room.
  EXPECT_NEAR(text->measure_wrapped("one\ntwo", 400, style), 2 * lh, 0.5);
  // Empty text has zero height, not one line.
  EXPECT_EQ(text->measure_wrapped("", 400, style), 0);
}

TEST_F(TextRender, CaretStopsFollowClustersAndBytes) {
  const auto style = TextStyle::ui(13);
  const std::string s = "ae\u0301\u4e2d";  // a, e+combining accent, a CJK character
  // There is one stop per cluster boundary, including both ends: a, é and the CJK character give
  // four stops.
  const auto stops = text->caret_stops(s, style);
  ASSERT_EQ(stops.size(), 4u);
  EXPECT_EQ(stops[0].byte, 0u);
  EXPECT_EQ(stops[1].byte, 1u);
  // "a" occupies byte 0. "e" plus the two-byte accent covers bytes 1 to 3, and the three-byte CJK
  // character ends at 7, which is s.size().
  EXPECT_EQ(stops[2].byte, 4u);  // after "e" and the two-byte accent
  EXPECT_EQ(stops[3].byte, s.size());
  EXPECT_EQ(stops[0].x, 0);
  EXPECT_LT(stops[1].x, stops[2].x);
  EXPECT_LT(stops[2].x, stops[3].x);
  // The last stop must match the measured width of the whole string, within 0.5 px.
  EXPECT_NEAR(stops[3].x, text->measure_styled(s, style).width, 0.5);
}

TEST_F(TextRender, ScriptsMissingFromInterFallBackToOtherFonts) {
  shell::Raster raster(200, 40);
  raster.clear(shell::Color::white());
  raster.text().draw_text_styled(raster.canvas(), "\u4e2d\u6587", {4, 4}, TextStyle::ui(20),
                                 shell::Color::black());
  const double w = raster.text().measure_styled("\u4e2d\u6587", TextStyle::ui(20)).width;
  EXPECT_GT(w, 30);  // two full-width glyphs, not zero-width boxes
  const shell::Image img = raster.image();
  int dark = 0;
  // Counts pixels whose red channel is below 100 on the white raster. More than 40 means real
  // glyphs were painted.
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) dark += img.at(x, y).r < 100;
  EXPECT_GT(dark, 40);
}

TEST_F(TextRender, LaidOutTextCacheStaysBounded) {
  auto& qt = dynamic_cast<shell::ui::QtTextRenderer&>(*text);
  shell::Raster raster(100, 20);
  // Draws capacity + 500 distinct strings, each a new cache key, so the cache has to evict to stay
  // bounded.
  for (std::size_t i = 0; i < shell::ui::QtTextRenderer::TEXT_CACHE_CAPACITY + 500; ++i) {
    text->draw_text(raster.canvas(), "row " + std::to_string(i), {0, 0}, 12, shell::Color::black());
  }
  // Exactly at capacity: it neither grew past the limit nor emptied itself on overflow.
  EXPECT_EQ(qt.cached_texts(), shell::ui::QtTextRenderer::TEXT_CACHE_CAPACITY);
}

}  // namespace
