// Frame cost of the diff view on one hunk of 10,000 changed lines (5,000
// removed lines followed by the 5,000 added lines they pair with, each pair
// differing in a few words), drawn into a 1280x800 raster at scale 1 and 2,
// unified and side by side, wrapped and not, scrolled to the top and to the
// middle of the hunk. Target: at most 4 ms CPU per frame. Run:
//   views_word_diff_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
//
// Arguments: {split (0/1), wrap (0/1), scale (1/2)}. "Frame" draws with the
// per-diff cache already holding the layout, the pairing and the changed
// words of the rows shown (every frame after the first); "FirstFrame"
// starts from an empty cache each time, so it pays for the layout and the
// words of the rows it shows; "WordChanges" is the search over the whole
// diff, which no frame makes any more. "NoWords" draws the same rows with
// identical removed and added texts (so no word changed), for the cost of
// the tint.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "diff/word_diff.h"
#include "draw/diff_panel.h"
#include "shell/raster.h"

namespace {

using gitclient::ChangeArea;
using shell::Rect;

constexpr double kWidth = 1280;
constexpr double kHeight = 800;
constexpr int kPairs = 5000;

// Rust-looking lines; the added side renames a variable, changes a number and
// a string, so every pair has several changed words among common ones.
std::string old_line(int i) {
  return "    let value_" + std::to_string(i) + ": u64 = compute(&self.state, 0x1F, \"key_" +
         std::to_string(i % 7) + "\") * factor; // note " + std::to_string(i);
}
std::string new_line(int i) {
  return "    let amount_" + std::to_string(i) + ": u64 = compute(&self.cache, 0x2E, \"key_" +
         std::to_string(i % 7) + "\") * factor; // note " + std::to_string(i);
}

gitclient::FileDiff hunk_diff(bool words) {
  std::string patch =
      "diff --git a/src/generated.rs b/src/generated.rs\n"
      "index 1234567..89abcde 100644\n--- a/src/generated.rs\n+++ b/src/generated.rs\n";
  patch += "@@ -1," + std::to_string(kPairs + 2) + " +1," + std::to_string(kPairs + 2) +
           " @@ impl Generated {\n";
  patch += " fn fill(&mut self) {\n";
  for (int i = 0; i < kPairs; ++i) patch += "-" + old_line(i) + "\n";
  for (int i = 0; i < kPairs; ++i) patch += "+" + (words ? new_line(i) : old_line(i)) + "\n";
  patch += " }\n";
  return gitclient::file_diff_for_path("src/generated.rs", std::move(patch));
}

struct Fixture {
  gitclient::FileDiffMap diffs;
  explicit Fixture(bool words) { diffs[{"src/generated.rs", false}] = hunk_diff(words); }
  const gitclient::FileDiff& diff() const { return diffs.begin()->second; }
};

const Fixture& fixture(bool words = true) {
  static const Fixture with(true);
  static const Fixture without(false);
  return words ? with : without;
}

enum class Place { Top, Middle };

void run_frame(benchmark::State& state, Place place, bool first, bool words = true) {
  const bool split = state.range(0) != 0;
  const bool wrap = state.range(1) != 0;
  const double scale = static_cast<double>(state.range(2));
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  const Fixture& f = fixture(words);
  const shell::Theme theme = shell::Theme::light();
  shell::Raster raster(kWidth, kHeight, scale);
  gitclient::DiffPanelCache cache;
  gitclient::DiffPanelInput in;
  in.selected = gitclient::DiffSelection{"src/generated.rs", ChangeArea::Unstaged, {}};
  in.diffs = &f.diffs;
  in.has_root = true;
  in.split = split;
  in.wrap_lines = wrap;
  in.cache = &cache;
  const gitclient::DiffMetrics m = gitclient::diff_metrics(f.diff(), raster.text(), theme);
  // The middle: the last removed lines unified; the middle of the pairs side
  // by side (where every row is a pair).
  const double middle_row = split ? kPairs / 2.0 : kPairs - 10.0;
  in.scroll = place == Place::Top ? 0 : middle_row * m.row_height;
  const auto frame = [&] {
    const auto r = gitclient::draw_diff_panel(raster.canvas(), raster.text(), theme,
                                              Rect{0, 0, kWidth, kHeight}, in);
    benchmark::DoNotOptimize(r.hunk_buttons.data());
    benchmark::DoNotOptimize(raster.pixel(0, 0));  // ends the painting: the frame is complete
  };
  frame();  // the text layouts of the visible rows are made once
  for (auto _ : state) {
    if (first) cache.clear();
    frame();
  }
  state.counters["lines"] = static_cast<double>(f.diff().lines.size());
}

void BM_WordChanges(benchmark::State& state) {
  const gitclient::FileDiff& d = fixture().diff();
  std::size_t spans = 0;
  for (auto _ : state) {
    const gitclient::WordChanges w = gitclient::word_changes(d);
    spans = w.spans.size();
    benchmark::DoNotOptimize(w.spans.data());
  }
  state.counters["spans"] = static_cast<double>(spans);
}

void BM_FrameTop(benchmark::State& s) {
  run_frame(s, Place::Top, false);
}
void BM_FrameMiddle(benchmark::State& s) {
  run_frame(s, Place::Middle, false);
}
void BM_FirstFrameMiddle(benchmark::State& s) {
  run_frame(s, Place::Middle, true);
}
void BM_FrameNoWordsMiddle(benchmark::State& s) {
  run_frame(s, Place::Middle, false, false);
}

}  // namespace

BENCHMARK(BM_WordChanges)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameTop)
    ->ArgsProduct({{0, 1}, {0, 1}, {1, 2}})
    ->ArgNames({"split", "wrap", "scale"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameMiddle)
    ->ArgsProduct({{0, 1}, {0, 1}, {1, 2}})
    ->ArgNames({"split", "wrap", "scale"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstFrameMiddle)
    ->ArgsProduct({{0, 1}, {0, 1}, {1}})
    ->ArgNames({"split", "wrap", "scale"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameNoWordsMiddle)
    ->ArgsProduct({{0, 1}, {0}, {1}})
    ->ArgNames({"split", "wrap", "scale"})
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
