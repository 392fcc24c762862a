// Frame cost of the diff view (a 200,000-line diff) and the changes panel (a
// 20,000-file working tree), each drawn into a 1280x800 raster at scale 1.
// Target: median at most 4 ms per frame. Run:
//   views_changes_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
//
// "Still" frames redraw at one scroll offset (the steady state between
// events); "Scrolling" frames move by one wheel line (36 px) per frame, so new
// rows enter the view every frame and their text is laid out for the first
// time. "Uncached" draws the diff without the per-diff cache, which rescans all
// lines (and re-pairs them for the split layout) every frame.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "draw/changes_panel.h"
#include "draw/diff_panel.h"
#include "shell/raster.h"

namespace {

using gitclient::ChangeArea;
using shell::Rect;

constexpr double kWidth = 1280;
constexpr double kHeight = 800;

// A Rust-looking patch of about `lines` lines: hunks of context with
// replaced and added lines, numbers up to six digits.
gitclient::FileDiff big_diff(std::size_t lines) {
  std::string patch =
      "diff --git a/src/generated.rs b/src/generated.rs\n"
      "index 1234567..89abcde 100644\n--- a/src/generated.rs\n+++ b/src/generated.rs\n";
  std::size_t n = 1;
  std::size_t count = 0;
  while (count < lines) {
    patch += "@@ -" + std::to_string(n) + ",10 +" + std::to_string(n) +
             ",11 @@ impl Generated { // block " + std::to_string(n) + "\n";
    ++count;
    for (int k = 0; k < 6; ++k, ++n, ++count) {
      patch += "     let value_" + std::to_string(n) + ": u64 = compute(&self.state, 0x1F, \"key_" +
               std::to_string(k) + "\"); // note\n";
    }
    patch += "-    self.total += value_" + std::to_string(n) + " * 2;\n";
    patch += "+    self.total += value_" + std::to_string(n) + " * 3;\n";
    patch += "+    Metrics::record(\"total\", self.total);\n";
    patch += "     return Ok(Self::finish(self.total));\n";
    n += 2;
    count += 4;
  }
  return gitclient::file_diff_for_path("src/generated.rs", std::move(patch));
}

struct DiffFixture {
  gitclient::FileDiffMap diffs;
  DiffFixture() { diffs[{"src/generated.rs", false}] = big_diff(200000); }
};

const DiffFixture& diff_fixture() {
  static const DiffFixture f;
  return f;
}

void run_diff(benchmark::State& state, bool split, bool scrolling, bool cached) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  const DiffFixture& f = diff_fixture();
  const shell::Theme theme = shell::Theme::light();
  shell::Raster raster(kWidth, kHeight, 1);
  gitclient::DiffPanelCache cache;
  gitclient::DiffPanelInput in;
  in.selected = gitclient::DiffSelection{"src/generated.rs", ChangeArea::Unstaged, {}};
  in.diffs = &f.diffs;
  in.has_root = true;
  in.split = split;
  in.cache = cached ? &cache : nullptr;
  in.scroll = 1'000'000;
  for (auto _ : state) {
    if (scrolling) in.scroll += 36;
    const auto r = gitclient::draw_diff_panel(raster.canvas(), raster.text(), theme,
                                              Rect{0, 0, kWidth, kHeight}, in);
    benchmark::DoNotOptimize(r.hunk_buttons.data());
    benchmark::DoNotOptimize(raster.pixel(0, 0));  // ends the painting: the frame is complete
  }
  state.counters["lines"] = static_cast<double>(f.diffs.begin()->second.lines.size());
}

void BM_DiffUnifiedStill(benchmark::State& s) {
  run_diff(s, false, false, true);
}
void BM_DiffUnifiedScrolling(benchmark::State& s) {
  run_diff(s, false, true, true);
}
void BM_DiffSplitStill(benchmark::State& s) {
  run_diff(s, true, false, true);
}
void BM_DiffSplitScrolling(benchmark::State& s) {
  run_diff(s, true, true, true);
}
void BM_DiffSplitUncached(benchmark::State& s) {
  run_diff(s, true, false, false);
}

struct ChangesFixture {
  gitclient::RepoSnapshot snapshot;
  ChangesFixture() {
    snapshot.head_label = "main";
    snapshot.user_name = "Ada Lovelace";
    snapshot.user_email = "ada@example.com";
    for (int i = 0; i < 20000; ++i) {
      gitclient::ChangeEntry e;
      e.path = "src/module_" + std::to_string(i % 200) + "/component_" + std::to_string(i) + ".rs";
      e.added = static_cast<uint32_t>(i % 97);
      e.removed = static_cast<uint32_t>(i % 13);
      e.area = i % 3 == 0 ? ChangeArea::Staged : ChangeArea::Unstaged;
      e.kind = gitclient::ChangeKind::Modified;
      (i % 3 == 0 ? snapshot.staged : snapshot.unstaged).push_back(std::move(e));
    }
  }
};

void run_changes(benchmark::State& state, bool scrolling) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static const ChangesFixture f;
  const shell::Theme theme = shell::Theme::light();
  shell::Raster raster(kWidth, kHeight, 1);
  const auto input = gitclient::ChangesPanelInput::of(
      f.snapshot, gitclient::SelectedChange{ChangeArea::Unstaged, 7000});
  double scroll = 250'000;
  for (auto _ : state) {
    if (scrolling) scroll += 36;
    // The panel as the changes screen places it, in a full frame.
    const auto r = gitclient::draw_changes_panel(raster.canvas(), raster.text(), theme,
                                                 Rect{0, 0, 320, kHeight}, scroll, input);
    benchmark::DoNotOptimize(r.hits.data());
    benchmark::DoNotOptimize(raster.pixel(0, 0));
  }
  state.counters["files"] = 20000;
}

void BM_ChangesStill(benchmark::State& s) {
  run_changes(s, false);
}
void BM_ChangesScrolling(benchmark::State& s) {
  run_changes(s, true);
}

}  // namespace

BENCHMARK(BM_DiffUnifiedStill)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DiffUnifiedScrolling)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DiffSplitStill)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DiffSplitScrolling)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DiffSplitUncached)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChangesStill)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChangesScrolling)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
