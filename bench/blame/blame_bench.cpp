// blame_file against `git blame --porcelain` on the same file: 5,000 lines
// (growing by one every tenth commit) changed at five random lines by each
// of 1,000 commits.
//
//   blame_bench [benchmark flags]    (BLAME_BENCH_REPO=PATH to place the repository)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/blame_ops.h"

namespace {

namespace fs = std::filesystem;

// Uses BLAME_BENCH_REPO when it is set and non-empty, otherwise a fixed path under /tmp, so later
// runs reuse the repository built by the first one.
std::string repo_path() {
  const char* env = std::getenv("BLAME_BENCH_REPO");
  return env != nullptr && *env != '\0' ? env : "/tmp/blame-bench-repo";
}

// Makes the repository unless it is there already.
bool ensure_repo(const std::string& path) {
  // Only the main branch's ref file is checked; a directory without it is wiped and rebuilt from
  // scratch.
  if (fs::exists(fs::path(path) / ".git" / "refs" / "heads" / "main")) return true;
  fs::remove_all(path);
  if (std::system(("git init -q -b main '" + path + "'").c_str()) != 0) return false;
  // fast-import reads one command stream on its standard input, so all 1,000 commits go through a
  // single pipe instead of a git process per commit.
  FILE* in = popen(("git -C '" + path + "' fast-import --quiet").c_str(), "w");
  if (in == nullptr) return false;
  // The fixed seed gives the same change positions, and so the same history, on every build of the
  // repository.
  std::mt19937 random(7);
  std::vector<std::string> lines;
  for (int i = 0; i < 5000; ++i) lines.push_back("line " + std::to_string(i) + " of the text\n");
  for (int c = 0; c < 1000; ++c) {
    for (int k = 0; k < 5; ++k) {
      // The five positions are drawn independently and may repeat, so a commit can change fewer
      // than five distinct lines.
      const std::size_t at = random() % lines.size();
      lines[at] = "changed by commit " + std::to_string(c) + " at " + std::to_string(at) + "\n";
    }
    // Commits 0, 10, …, 990 each insert one line, 100 in all, so the final file has 5,100 lines.
    if (c % 10 == 0)
      lines.insert(lines.begin() + static_cast<long>(random() % lines.size()),
                   "inserted by " + std::to_string(c) + "\n");
    std::string data;
    for (const std::string& l : lines) data += l;
    const std::string message = "commit " + std::to_string(c);
    // Each commit's time is 60 seconds after the previous one's (commit 3 at 1600000180); each
    // data header's byte count must match exactly what follows it: the message, then the whole
    // file inline.
    std::fprintf(in,
                 "commit refs/heads/main\ncommitter A U Thor <a@example.com> %d +0000\n"
                 "data %zu\n%s\nM 100644 inline big.txt\ndata %zu\n",
                 1600000000 + c * 60, message.size(), message.c_str(), data.size());
    std::fwrite(data.data(), 1, data.size(), in);
    std::fputc('\n', in);
  }
  // A non-zero close status means fast-import failed; the checkout then puts big.txt in the
  // working tree.
  if (pclose(in) != 0) return false;
  return std::system(("git -C '" + path + "' checkout -q main").c_str()) == 0;
}

void BM_BlameFile(benchmark::State& state) {
  const std::string repo = repo_path();
  if (!ensure_repo(repo)) {
    state.SkipWithError("could not make the repository");
    return;
  }
  // Each iteration is one complete blame of the final revision; DoNotOptimize keeps its result
  // from being discarded.
  for (auto _ : state) {
    auto result = gitclient::blame_file(repo, "big.txt");
    if (!result.ok()) {
      state.SkipWithError(result.error().chain().c_str());
      return;
    }
    benchmark::DoNotOptimize(result->groups.data());
  }
}

void BM_GitBlame(benchmark::State& state) {
  const std::string repo = repo_path();
  if (!ensure_repo(repo)) {
    state.SkipWithError("could not make the repository");
    return;
  }
  // The porcelain output is discarded so that writing it out does not weigh on the time.
  const std::string command = "git -C '" + repo + "' blame --porcelain big.txt > /dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("git blame failed");
      return;
    }
  }
}

}  // namespace

// Real time, because git blame does its work in a child process whose CPU time this thread does
// not see.
BENCHMARK(BM_BlameFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GitBlame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
