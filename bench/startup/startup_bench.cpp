// In-process start-up: the default factory (snapshot loaded from the
// repository, graph laid out) and the first frame of the window, separately
// and together, so a slow start shows which part dominates.
//
//   LARGE_REPO=/path/made/by/make-large-repo startup_bench
//
// The large-repository cases report an error when the repository is missing.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/launch.h"
#include "shell/headless.h"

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

}  // namespace

BENCHMARK_MAIN();
