// Frame cost of the history screen (400-commit list beside the commit
// detail) and of the branches screen with many references, drawn into a
// 1280 x 800 raster at scale 1. Reports the median frame time in ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "draw/branches_view.h"
#include "draw/history_view.h"
#include "engine/graph_layout.h"
#include "shell/raster.h"
#include "synthetic_history.h"

namespace {

using gitclient::CommitInfo;
using gitclient::GraphLayout;
using shell::Rect;

constexpr double kWidth = 1280;
constexpr double kHeight = 800;

// Runs `frame` once per iteration and reports the median in milliseconds.
template <typename Frame>
void run_frames(benchmark::State& state, Frame&& frame) {
  std::vector<double> ms;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    frame(ms.size());
    const auto t1 = std::chrono::steady_clock::now();
    ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  if (!ms.empty()) state.counters["median_ms"] = ms[ms.size() / 2];
}

struct HistoryScene {
  std::vector<CommitInfo> commits;
  GraphLayout graph;
  HistoryScene() : commits(views_bench::synthetic_history(gitclient::HISTORY_WINDOW)) {
    graph = gitclient::layout_graph(commits);
  }
};

// The history screen filling the frame: the list at the left (0.56 of the
// width), the selected commit's detail beside it.
void history_frame(shell::Raster& raster, const shell::Theme& theme, const HistoryScene& scene,
                   double scroll, std::size_t selected) {
  const double list_right = kWidth * 0.56;
  const auto out = gitclient::draw_history_list(raster.canvas(), raster.text(), theme,
                                                Rect{0, 0, list_right, kHeight}, scene.commits,
                                                scene.graph, selected, scroll);
  benchmark::DoNotOptimize(out.rows.data());
  gitclient::draw_commit_detail(raster.canvas(), raster.text(), theme,
                                Rect{list_right, 0, kWidth, kHeight}, scene.commits[selected], 0);
}

// A still frame at the top of the history.
void BM_HistoryFrame(benchmark::State& state) {
  const HistoryScene scene;
  const shell::Theme theme = shell::Theme::light();
  shell::Raster raster(kWidth, kHeight, 1.0);
  run_frames(state, [&](std::size_t) { history_frame(raster, theme, scene, 0, 0); });
  raster.image();
}
BENCHMARK(BM_HistoryFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Scrolling through the whole history, a different offset and selection
// every frame.
void BM_HistoryFrameScrolling(benchmark::State& state) {
  const HistoryScene scene;
  const shell::Theme theme = shell::Theme::light();
  shell::Raster raster(kWidth, kHeight, 1.0);
  const double content =
      gitclient::history_content_height(scene.commits.size(),
                                        gitclient::history_metrics(raster.text(), theme)) -
      kHeight;
  run_frames(state, [&](std::size_t i) {
    const double scroll = static_cast<double>((i * 37) % 1000) / 1000.0 * content;
    history_frame(raster, theme, scene, scroll, (i * 13) % scene.commits.size());
  });
  raster.image();
}
BENCHMARK(BM_HistoryFrameScrolling)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The branches screen with many branches (arg), a quarter as many tags and
// 20 stashes.
void BM_BranchesFrame(benchmark::State& state) {
  const gitclient::RepoSnapshot snapshot =
      views_bench::many_references(static_cast<std::size_t>(state.range(0)));
  const shell::Theme theme = shell::Theme::light();
  shell::Raster raster(kWidth, kHeight, 1.0);
  run_frames(state, [&](std::size_t i) {
    const auto hits = gitclient::draw_branches_screen(
        raster.canvas(), raster.text(), theme, Rect{0, 0, kWidth, kHeight}, snapshot,
        i % 2 == 0 ? std::nullopt : std::optional(gitclient::RemoteButtonKind::Pull));
    benchmark::DoNotOptimize(hits.data());
  });
  raster.image();
}
BENCHMARK(BM_BranchesFrame)->Arg(20)->Arg(2000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
