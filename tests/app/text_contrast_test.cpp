// Readable text in every theme: every text the window draws, on every
// screen, is measured against the colour actually under it in the rendered
// frame (WCAG 2.1 relative luminance). Body text needs 4.5:1 and large text
// 3:1 (7:1 and 4.5:1 in the high-contrast theme). Labels of disabled
// controls are exempt, as WCAG exempts inactive components.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "app_fixture.h"
#include "shell/contrast.h"
#include "window_driver.h"

namespace gitclient {
namespace {

using shell::Color;
using shell::ThemeKind;
using testing::WindowDriver;

// Pairs the printable theme name used in each failure's trace with the theme the window is built
// in.
struct ThemeCase {
  const char* name;
  ThemeKind kind;
};
// Both tests loop over this whole array, so a theme added here is checked on every screen; the
// high-contrast entry gets the stricter thresholds through needed_contrast.
constexpr ThemeCase kThemes[] = {{"light", ThemeKind::Light},
                                 {"dark", ThemeKind::Dark},
                                 {"high-contrast", ThemeKind::HighContrast}};

// The colour most pixels of `box` show: the background of the text in it.
Color dominant_colour(const shell::Image& image, const shell::Rect& box) {
  // The box is in logical units and image.scale turns it into pixels; floor on left and top and
  // ceil on right and bottom widen it to every pixel it touches. For example, left 10.3 and right
  // 15.2 at scale 2 give columns 20 to 30. The clamps keep a box that runs past the frame to
  // existing pixels.
  const int left = std::max(0, static_cast<int>(std::floor(box.left * image.scale)));
  const int top = std::max(0, static_cast<int>(std::floor(box.top * image.scale)));
  const int right = std::min(image.width, static_cast<int>(std::ceil(box.right * image.scale)));
  const int bottom = std::min(image.height, static_cast<int>(std::ceil(box.bottom * image.scale)));
  // Pixels are counted by exact r, g, b triple, ignoring alpha, so antialiased edge shades each
  // count apart and rarely outnumber the plain background.
  std::map<std::tuple<int, int, int>, int> counts;
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) {
      const Color c = image.at(x, y);
      ++counts[{c.r, c.g, c.b}];
    }
  }
  // On a tie max_element keeps the first maximum, which is the smallest triple in the map's order.
  auto best = std::max_element(counts.begin(), counts.end(),
                               [](const auto& a, const auto& b) { return a.second < b.second; });
  // A box that lies wholly outside the frame leaves no pixels to count, and white is taken as the
  // background.
  if (best == counts.end()) return Color::white();
  const auto [r, g, b] = best->first;
  return Color{static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b), 255};
}

// Depth-first walk that records the bounds of every disabled node at any depth; a disabled child
// of a disabled parent is added again, which is harmless because the rectangles are only tested
// for containment.
void collect_disabled(const shell::AccessNode& node, std::vector<shell::Rect>& out) {
  if (node.disabled) out.push_back(node.bounds);
  for (const shell::AccessNode& child : node.children) collect_disabled(child, out);
}

std::string hex(Color c) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02X%02X%02X", c.r, c.g, c.b);
  return buf;
}

// Every visible text of the next frame whose contrast falls short, one line each.
std::vector<std::string> shortfalls(WindowDriver& w, ThemeKind kind) {
  // The text log is switched on before the frame is drawn, so drawn_texts lists what this frame
  // drew.
  w.harness().with_text_log();
  const shell::Image image = w.frame();
  std::vector<shell::Rect> disabled;
  for (const shell::AccessNode& n : w.last().controls) collect_disabled(n, disabled);
  std::vector<std::string> out;
  for (const shell::DrawnText& d : w.harness().drawn_texts()) {
    // Empty boxes and texts of only spaces or tabs draw no glyphs to measure.
    if (d.box.is_empty() || d.text.find_first_not_of(" \t") == std::string::npos) continue;
    const shell::Point centre = d.box.center();
    // A text counts as a disabled label when its centre lies inside any disabled control's bounds.
    if (std::any_of(disabled.begin(), disabled.end(),
                    [&](const shell::Rect& r) { return r.contains(centre); }))
      continue;
    const Color under = dominant_colour(image, d.box);
    // The text colour may be translucent, so it is composited over the measured background and the
    // ratio uses the colour actually seen.
    const Color fg = shell::over(d.color, under);
    const double ratio = shell::contrast_ratio(fg, under);
    const double needed = shell::needed_contrast(kind, d.style);
    // The small tolerance keeps a ratio that equals the threshold but comes out a hair below it
    // through rounding from failing.
    if (ratio + 1e-9 < needed) {
      std::ostringstream line;
      line << "'" << d.text.substr(0, 40) << "' " << hex(fg) << " on " << hex(under) << " "
           << std::round(ratio * 100) / 100 << " < " << needed;
      out.push_back(line.str());
    }
  }
  // One line per distinct shortfall.
  std::sort(out.begin(), out.end());
  // std::unique drops only adjacent duplicates, which is why the lines are sorted first; the same
  // text drawn twice in the same colours is reported once.
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

struct Screen {
  const char* name;
  // Brings a freshly started window from its start screen to this screen; the changes entry does
  // nothing because the window starts there.
  std::function<void(WindowDriver&)> show;
};

const std::vector<Screen>& screens() {
  static const std::vector<Screen> list{
      {"changes", [](WindowDriver&) {}},
      {"split", [](WindowDriver& w) { w.type("d"); }},
      {"history", [](WindowDriver& w) { w.type("2"); }},
      {"branches", [](WindowDriver& w) { w.type("3"); }},
  };
  return list;
}

// Each theme and screen pair gets a new sample app, so nothing typed for one screen carries into
// the next.
TEST(TextContrast, EveryTextOfEveryScreenIsReadableInEveryTheme) {
  for (const ThemeCase& theme : kThemes) {
    for (const Screen& screen : screens()) {
      SCOPED_TRACE(std::string(theme.name) + " " + screen.name);
      auto app = testing::sample_app();
      WindowDriver w(*app, 1280, 800, theme.kind);
      // Settling before the keys puts the start screen in place, and settling after makes the
      // measured frame show their result.
      w.settle();
      screen.show(w);
      w.settle();
      // ADD_FAILURE instead of an assertion lets every shortfall of every pair be reported in one
      // run.
      for (const std::string& s : shortfalls(w, theme.kind)) ADD_FAILURE() << s;
    }
  }
}

// A merge stopped on conflicts, a remote-tracking branch and tags: the
// conflict colours and the ref badges of a real repository.
TEST(TextContrast, ConflictsBadgesAndEmptyStateAreReadableInEveryTheme) {
  testing_support::TestRepo repo;
  repo.commit_files({{"f.txt", "one\ntwo\nthree\n"}}, "base");
  repo.git({"tag", "v1.0"});
  repo.git({"tag", "-a", "v1.1", "-m", "annotated"});
  repo.git({"checkout", "-q", "-b", "feature/x"});
  repo.commit_files({{"f.txt", "one\nTWO\nthree\n"}}, "side");
  // The remote-tracking ref is written directly, so a badge for origin exists without any remote
  // being configured.
  repo.git({"update-ref", "refs/remotes/origin/feature/x", "HEAD"});
  repo.git({"checkout", "-q", "main"});
  repo.commit_files({{"f.txt", "one\n2\nthree\n"}}, "main");
  // Both branches changed the second line differently, so the merge must stop with a conflict; the
  // assertion ensures the conflict state the screens are meant to show exists.
  ASSERT_NE(repo.git_result({"merge", "-q", "feature/x"}).status, 0);
  for (const ThemeCase& theme : kThemes) {
    // Typing 1, 2 or 3 switches to the changes, history or branches screen of the conflicted
    // repository.
    for (const char* screen : {"1", "2", "3"}) {
      SCOPED_TRACE(std::string(theme.name) + " " + screen);
      auto app = testing::app_for_repo(repo);
      ASSERT_NE(app, nullptr);
      WindowDriver w(*app, 1280, 800, theme.kind);
      w.settle();
      w.type(screen);
      w.settle();
      for (const std::string& s : shortfalls(w, theme.kind)) ADD_FAILURE() << s;
    }
    // Placed after the screen loop, so this trace labels only the empty-state check of the current
    // theme.
    SCOPED_TRACE(std::string(theme.name) + " empty");
    auto empty = testing::sample_app();
    // With no repository the window draws its empty state, whose texts are checked like any
    // screen.
    empty->set_no_repository(true);
    WindowDriver w(*empty, 1280, 800, theme.kind);
    w.settle();
    for (const std::string& s : shortfalls(w, theme.kind)) ADD_FAILURE() << s;
  }
}

}  // namespace
}  // namespace gitclient
