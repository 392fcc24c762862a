// Frame cost of the diff view while reading: tabs expanded, whitespace marks
// shown, lines wrapped or scrolled sideways, for a 200,000-line diff and for
// a file of one 10 MB line, drawn unified and side by side into a 1280x800
// raster at scale 1 and 2.
// Target: at most 4 ms CPU per frame. Run:
//   views_diff_reading_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
//
// Arguments: {wrapped (0/1), scale (1/2), split (0/1)}. "Still" frames redraw one place;
// "Scrolling" frames move by one wheel line (36 px) per frame: down when
// wrapped, sideways when not (the 10 MB line) or down (the long diff). The
// layout (wrap breaks, widest line) is made once per diff and width before
// the timed frames; "Layout" times that once-per-change cost on its own.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "draw/diff_panel.h"
#include "shell/raster.h"

namespace {

using gitclient::ChangeArea;
using shell::Rect;

constexpr double kWidth = 1280;
constexpr double kHeight = 800;

// About `lines` lines of tab-indented C with trailing blanks here and there
// and numbers up to six digits.
gitclient::FileDiff long_diff(std::size_t lines) {
  std::string patch =
      "diff --git a/src/generated.c b/src/generated.c\n"
      "index 1234567..89abcde 100644\n--- a/src/generated.c\n+++ b/src/generated.c\n";
  std::size_t n = 1;
  std::size_t count = 0;
  while (count < lines) {
    patch += "@@ -" + std::to_string(n) + ",10 +" + std::to_string(n) +
             ",11 @@ static int generated(void) { /* block " + std::to_string(n) + " */\n";
    ++count;
    for (int k = 0; k < 6; ++k, ++n, ++count) {
      patch += " \t\tint value_" + std::to_string(n) + " = compute(&state, 0x1F, \"key_" +
               std::to_string(k) + "\");\t/* note */\n";
    }
    patch += "-\ttotal += value_" + std::to_string(n) + " * 2;\n";
    patch += "+\ttotal += value_" + std::to_string(n) + " * 3;   \n";
    patch += "+\trecord(\"total\",\ttotal);\n";
    patch += " \treturn finish(total);\n";
    n += 2;
    count += 4;
  }
  return gitclient::file_diff_for_path("src/generated.c", std::move(patch));
}

// A new file of one line of 10 MB: words, blanks and a tab now and then.
gitclient::FileDiff huge_line() {
  std::string line;
  line.reserve(10'500'000);
  for (int i = 0; line.size() < 10'000'000; ++i) {
    line += "word_" + std::to_string(i % 100000) + (i % 17 == 0 ? "\t" : " ");
  }
  std::string patch =
      "diff --git a/data/blob.txt b/data/blob.txt\nnew file mode 100644\nindex 0000000..1234567\n"
      "--- /dev/null\n+++ b/data/blob.txt\n@@ -0,0 +1 @@\n+" +
      line + "\n";
  return gitclient::file_diff_for_path("data/blob.txt", std::move(patch));
}

struct Fixture {
  gitclient::FileDiffMap diffs;
  Fixture() {
    diffs[{"src/generated.c", false}] = long_diff(200000);
    diffs[{"data/blob.txt", false}] = huge_line();
  }
};

const Fixture& fixture() {
  static const Fixture f;
  return f;
}

gitclient::DiffPanelInput input_for(const char* path, bool wrapped, bool split,
                                    gitclient::DiffPanelCache* cache) {
  gitclient::DiffPanelInput in;
  in.selected = gitclient::DiffSelection{path, ChangeArea::Unstaged, {}};
  in.diffs = &fixture().diffs;
  in.has_root = true;
  in.cache = cache;
  in.wrap_lines = wrapped;
  in.split = split;
  in.show_whitespace = true;
  in.tab_width = 4;
  return in;
}

void run(benchmark::State& state, const char* path, bool scrolling) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  const bool wrapped = state.range(0) != 0;
  const double scale = static_cast<double>(state.range(1));
  const bool split = state.range(2) != 0;
  const shell::Theme theme = shell::Theme::light();
  shell::Raster raster(kWidth, kHeight, scale);
  gitclient::DiffPanelCache cache;
  gitclient::DiffPanelInput in = input_for(path, wrapped, split, &cache);
  const Rect rect{0, 0, kWidth, kHeight};
  // The first frame lays the diff out and tells the ranges; start midway.
  const auto first = gitclient::draw_diff_panel(raster.canvas(), raster.text(), theme, rect, in);
  const bool sideways = !wrapped && std::string_view(path) == "data/blob.txt";
  if (sideways) {
    in.hscroll = first.hscroll_limit / 2;
  } else {
    in.scroll = first.content_height / 2;
  }
  for (auto _ : state) {
    if (scrolling) (sideways ? in.hscroll : in.scroll) += 36;
    const auto r = gitclient::draw_diff_panel(raster.canvas(), raster.text(), theme, rect, in);
    benchmark::DoNotOptimize(r.hunk_buttons.data());
    benchmark::DoNotOptimize(raster.pixel(0, 0));  // ends the painting: the frame is complete
  }
}

void BM_LongDiffStill(benchmark::State& s) {
  run(s, "src/generated.c", false);
}
void BM_LongDiffScrolling(benchmark::State& s) {
  run(s, "src/generated.c", true);
}
void BM_HugeLineStill(benchmark::State& s) {
  run(s, "data/blob.txt", false);
}
void BM_HugeLineScrolling(benchmark::State& s) {
  run(s, "data/blob.txt", true);
}

// The once-per-diff, per-width cost: a fresh cache and one frame.
void layout(benchmark::State& state, const char* path) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  const bool wrapped = state.range(0) != 0;
  const bool split = state.range(1) != 0;
  const shell::Theme theme = shell::Theme::light();
  shell::Raster raster(kWidth, kHeight, 1);
  for (auto _ : state) {
    gitclient::DiffPanelCache cache;
    const gitclient::DiffPanelInput in = input_for(path, wrapped, split, &cache);
    const auto r = gitclient::draw_diff_panel(raster.canvas(), raster.text(), theme,
                                              Rect{0, 0, kWidth, kHeight}, in);
    benchmark::DoNotOptimize(r.content_height);
    benchmark::DoNotOptimize(raster.pixel(0, 0));
  }
}
void BM_LongDiffLayout(benchmark::State& s) {
  layout(s, "src/generated.c");
}
void BM_HugeLineLayout(benchmark::State& s) {
  layout(s, "data/blob.txt");
}

}  // namespace

BENCHMARK(BM_LongDiffStill)
    ->ArgsProduct({{0, 1}, {1, 2}, {0, 1}})
    ->ArgNames({"wrap", "scale", "split"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongDiffScrolling)
    ->ArgsProduct({{0, 1}, {1, 2}, {0, 1}})
    ->ArgNames({"wrap", "scale", "split"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HugeLineStill)
    ->ArgsProduct({{0, 1}, {1, 2}, {0, 1}})
    ->ArgNames({"wrap", "scale", "split"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HugeLineScrolling)
    ->ArgsProduct({{0, 1}, {1, 2}, {0, 1}})
    ->ArgNames({"wrap", "scale", "split"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongDiffLayout)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"wrap", "split"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HugeLineLayout)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"wrap", "split"})
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
