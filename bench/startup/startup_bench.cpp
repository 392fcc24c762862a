// In-process start-up: the default factory (snapshot loaded from the
// repository, graph laid out) and the first frame of the window, separately
// and together, so a slow start shows which part dominates; and the
// resource tree of the same application.
//
//   LARGE_REPO=/path/made/by/make-large-repo startup_bench
//
// BM_FirstFrameWatching is meant for the 200,000-file repository
// (bench/make-large-repo --files 200000 DIR).
//
// The large-repository cases report an error when the repository is missing.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/launch.h"
#include "shell/headless.h"
#include "shell/resource_json.h"

namespace {

using namespace gitclient;

std::string large_repo() {
  const char* dir = std::getenv("LARGE_REPO");
  return dir != nullptr ? dir : "/tmp/gc-large-repo";
}

shell::EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

const shell::I18nManager& catalogue() {
  static const shell::I18nManager c = install_catalogue(env_of({})).value();
  return c;
}

shell::EnvLookup env_for(bool sample) {
  return sample ? env_of({{"GIT_CLIENT_SAMPLE", "1"}})
                : env_of({{"GIT_CLIENT_REPO", large_repo()}});
}

bool usable(benchmark::State& state, const GitClientApp& app) {
  if (!app.state().no_repository) return true;
  state.SkipWithError(
      ("no repository at " + large_repo() + " (run bench/make-large-repo)").c_str());
  return false;
}

// The application as the window gets it: snapshot, diffs and graph.
void BM_BuildApp(benchmark::State& state) {
  const bool sample = state.range(0) == 1;
  for (auto _ : state) {
    auto app = build_default_app(catalogue(), env_for(sample));
    if (!usable(state, *app)) return;
    benchmark::DoNotOptimize(app);
  }
}
BENCHMARK(BM_BuildApp)->Arg(1)->Arg(0)->ArgNames({"sample"})->Unit(benchmark::kMillisecond);

// The first frame of a 1280 x 800 window (update, layout, draw, read back),
// on a fresh application each time so no cache is warm.
void BM_FirstFrame(benchmark::State& state) {
  const bool sample = state.range(0) == 1;
  for (auto _ : state) {
    state.PauseTiming();
    auto app = build_default_app(catalogue(), env_for(sample));
    if (!usable(state, *app)) return;
    shell::State shell_state;
    auto harness =
        shell::FrameHarness::new_with_theme(shell_state, *app, 1280, 800, shell::ThemeKind::Light);
    state.ResumeTiming();
    benchmark::DoNotOptimize(harness.render());
  }
}
BENCHMARK(BM_FirstFrame)->Arg(1)->Arg(0)->ArgNames({"sample"})->Unit(benchmark::kMillisecond);

// Both: from nothing to the first frame drawn.
void BM_StartToFirstFrame(benchmark::State& state) {
  const bool sample = state.range(0) == 1;
  for (auto _ : state) {
    auto app = build_default_app(catalogue(), env_for(sample));
    if (!usable(state, *app)) return;
    shell::State shell_state;
    auto harness =
        shell::FrameHarness::new_with_theme(shell_state, *app, 1280, 800, shell::ThemeKind::Light);
    benchmark::DoNotOptimize(harness.render());
  }
}
BENCHMARK(BM_StartToFirstFrame)
    ->Arg(1)
    ->Arg(0)
    ->ArgNames({"sample"})
    ->Unit(benchmark::kMillisecond);

// The resource tree as --list-resources prints it (and --invoke and the
// automation socket build it): every change, loaded commit with its files,
// branch and tag with their actions, as JSON. A fresh application each time,
// so no commit's files are known yet.
void BM_ListResources(benchmark::State& state) {
  const bool sample = state.range(0) == 1;
  for (auto _ : state) {
    state.PauseTiming();
    auto app = build_default_app(catalogue(), env_for(sample));
    if (!usable(state, *app)) return;
    state.ResumeTiming();
    benchmark::DoNotOptimize(shell::resource_tree_json(app->resources()));
  }
}
BENCHMARK(BM_ListResources)->Arg(1)->Arg(0)->ArgNames({"sample"})->Unit(benchmark::kMillisecond);

// The first frame of a window on the large repository with the repository
// watcher asked for as the window asks for it (its descriptor before the
// first frame and after every frame; watching=1) and without it
// (watching=0): the watcher's set-up, inotify on every directory of the
// working tree, must not lengthen the first frame. Timed from the
// application built to the first frame drawn; "start_ms" is the part the
// window's thread spends starting the watcher, "setup_ms" counts from the
// same start until every directory is watched (on the watcher's thread).
void BM_FirstFrameWatching(benchmark::State& state) {
  const bool watching = state.range(0) == 1;
  double setup_ms = 0;
  double start_ms = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto app = build_default_app(catalogue(), env_for(false));
    if (!usable(state, *app)) return;
    shell::State shell_state;
    auto harness =
        shell::FrameHarness::new_with_theme(shell_state, *app, 1280, 800, shell::ThemeKind::Light);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    if (watching) {
      app->wake_fd();
      start_ms +=
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
              .count();
    }
    benchmark::DoNotOptimize(harness.render());
    if (watching) app->wake_fd();
    state.PauseTiming();
    if (watching) {
      for (int i = 0; i < 60'000 && (app->watcher() == nullptr || !app->watcher()->ready()); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      setup_ms +=
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
              .count();
    }
    app.reset();
    state.ResumeTiming();
  }
  if (watching) {
    const double n = static_cast<double>(state.iterations());
    state.counters["start_ms"] = start_ms / n;
    state.counters["setup_ms"] = setup_ms / n;
  }
}
BENCHMARK(BM_FirstFrameWatching)
    ->Arg(0)
    ->Arg(1)
    ->ArgNames({"watching"})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
