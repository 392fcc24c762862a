// Benchmarks of the snapshot loader and the patch parser.
//
//   LARGE_REPO=/path/made/by/make-large-repo snapshot_bench
//
// BM_LoadSnapshot needs the repository (it reports an error without it), and
// so does BM_ChangeCounts: the line counts of the change lists the window
// computes after its first frame (load_change_counts), the lists read once.
// BM_ParseFileDiff parses a generated patch of 100 MB and reports the
// throughput and the memory the FileDiff holds per byte of patch (text
// buffer included), measured with mallinfo2.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "diff/diff_model.h"
#include "diff/highlight.h"
#include "engine/change_counts.h"
#include "engine/snapshot.h"

namespace {

using namespace gitclient;

std::string large_repo() {
  const char* dir = std::getenv("LARGE_REPO");
  return dir != nullptr ? dir : "/tmp/gc-large-repo";
}

void BM_LoadSnapshot(benchmark::State& state) {
  const std::string repo = large_repo();
  std::size_t files = 0;
  for (auto _ : state) {
    std::optional<LoadedSnapshot> loaded = load_snapshot(repo);
    if (!loaded) {
      state.SkipWithError(("no repository at " + repo + " (run bench/make-large-repo)").c_str());
      return;
    }
    files = loaded->diffs.size();
    benchmark::DoNotOptimize(loaded);
  }
  state.counters["file_diffs"] = static_cast<double>(files);
}
BENCHMARK(BM_LoadSnapshot)->Unit(benchmark::kMillisecond)->MinTime(5.0);

void BM_ChangeCounts(benchmark::State& state) {
  const std::string repo = large_repo();
  const std::optional<ChangeListsRead> read = read_change_lists(repo);
  if (!read) {
    state.SkipWithError(("no repository at " + repo + " (run bench/make-large-repo)").c_str());
    return;
  }
  const ChangeLists lists{read->staged, read->unstaged, read->untracked};
  for (auto _ : state) {
    Result<ChangeCounts> counts = load_change_counts(repo, lists);
    if (!counts) {
      state.SkipWithError("the counts could not be read");
      return;
    }
    benchmark::DoNotOptimize(counts);
  }
  state.counters["paths"] =
      static_cast<double>(lists.staged.size() + lists.unstaged.size() + lists.untracked.size());
}
BENCHMARK(BM_ChangeCounts)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// A patch of about `bytes` bytes: many files' worth of hunks with code-like
// lines of varying length.
std::string make_patch(std::size_t bytes) {
  std::string patch;
  patch.reserve(bytes + 4096);
  patch +=
      "diff --git a/big.rs b/big.rs\nindex 1234567..89abcde 100644\n--- a/big.rs\n+++ b/big.rs\n";
  uint32_t line = 1;
  uint32_t seed = 1;
  const auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  while (patch.size() < bytes) {
    patch += "@@ -" + std::to_string(line) + ",12 +" + std::to_string(line) + ",12 @@ fn section_" +
             std::to_string(line) + "(&mut self) {\n";
    for (int k = 0; k < 12; ++k) {
      const uint32_t r = next();
      const char marker = k < 3 || k > 9 ? ' ' : (r & 1) ? '+' : '-';
      patch += marker;
      patch.append(4 + (r >> 8) % 8, ' ');
      patch += "let value_" + std::to_string(line + k) + " = compute(&self.state, " +
               std::to_string(r % 1000) + ");";
      if ((r >> 4) % 3 == 0) patch += " // keep the frame budget";
      patch += '\n';
    }
    line += 40;
  }
  patch.shrink_to_fit();
  return patch;
}

std::size_t heap_in_use() {
  const struct mallinfo2 mi = mallinfo2();
  return mi.uordblks + mi.hblkhd;
}

void BM_ParseFileDiff(benchmark::State& state) {
  const std::string patch = make_patch(static_cast<std::size_t>(state.range(0)));
  double ratio = 0;
  std::size_t lines = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::string copy = patch;
    const std::size_t before = heap_in_use() - copy.capacity() - 1;
    state.ResumeTiming();
    FileDiff diff = parse_file_diff("big.rs", "rust", std::move(copy));
    state.PauseTiming();
    ratio = static_cast<double>(heap_in_use() - before) / static_cast<double>(patch.size());
    lines = diff.lines.size();
    benchmark::DoNotOptimize(diff);
    { FileDiff drop = std::move(diff); }
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * patch.size()));
  state.counters["memory_per_patch_byte"] = ratio;
  state.counters["lines"] = static_cast<double>(lines);
  state.counters["bytes_per_line"] = static_cast<double>(patch.size()) / static_cast<double>(lines);
}
BENCHMARK(BM_ParseFileDiff)->Arg(100 << 20)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_HighlightLine(benchmark::State& state) {
  const std::string line =
      "    let naïve_value: Vec<u32> = compute(&self.state, 0x1F, \"text\"); // note";
  std::vector<SyntaxToken> tokens;
  for (auto _ : state) {
    tokens.clear();
    highlight_line(line, "rust", tokens);
    benchmark::DoNotOptimize(tokens.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * line.size()));
}
BENCHMARK(BM_HighlightLine);

}  // namespace

BENCHMARK_MAIN();
