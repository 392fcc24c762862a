// The whole history of a large repository: the first page as the window
// gets it (time, peak memory and commits read, with and without git's
// commit-graph, beside `git log --topo-order -400` on the same repository),
// every page to the first commit, the bytes each loaded commit costs, and
// the frame time of the history list with its commit detail at scroll
// positions from the top to the first commit.
//
// The repository is generated once with git fast-import into a cache
// directory and reused: GC_BENCH_HISTORY_COMMITS commits (default 100000),
// under GC_BENCH_CACHE (default $XDG_CACHE_HOME or ~/.cache, then
// "git-client-bench"). Its twin "-graph" shares its objects (hard links)
// and has a commit-graph written by git. Main takes most commits; every 40 commits a side
// branch of 5 commits is merged back, and a long-lived second line runs
// beside it, so the graph has several lanes.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "draw/history_view.h"
#include "engine/history_list.h"
#include "engine/history_walk.h"
#include "shell/raster.h"

namespace {

namespace fs = std::filesystem;
using shell::Rect;

constexpr double kWidth = 1280;
constexpr double kHeight = 800;

std::size_t commit_count() {
  if (const char* v = std::getenv("GC_BENCH_HISTORY_COMMITS")) {
    const long n = std::strtol(v, nullptr, 10);
    if (n > 0) return static_cast<std::size_t>(n);
  }
  return 100000;
}

fs::path cache_dir() {
  if (const char* v = std::getenv("GC_BENCH_CACHE"); v != nullptr && *v != '\0') return v;
  if (const char* v = std::getenv("XDG_CACHE_HOME"); v != nullptr && *v != '\0')
    return fs::path(v) / "git-client-bench";
  if (const char* v = std::getenv("HOME"); v != nullptr && *v != '\0')
    return fs::path(v) / ".cache" / "git-client-bench";
  return fs::temp_directory_path() / "git-client-bench";
}

// Writes the fast-import stream of `count` commits to `out`.
void write_stream(std::FILE* out, std::size_t count) {
  std::size_t mark = 0;
  long time = 1500000000;
  std::size_t main_mark = 0;
  std::size_t line_mark = 0;
  const auto commit = [&](const char* branch, std::size_t from, std::size_t merge,
                          const char* file) {
    ++mark;
    time += 37;
    const std::string message = std::string(branch) + " change " + std::to_string(mark) +
                                "\n\nA body line for commit " + std::to_string(mark) + ".\n";
    std::fprintf(out, "commit refs/heads/%s\nmark :%zu\n", branch, mark);
    std::fprintf(out, "author Dev %zu <dev%zu@example.com> %ld +0000\n", mark % 97, mark % 97,
                 time);
    std::fprintf(out, "committer Dev %zu <dev%zu@example.com> %ld +0000\n", mark % 97, mark % 97,
                 time);
    std::fprintf(out, "data %zu\n%s", message.size(), message.c_str());
    if (from != 0) std::fprintf(out, "from :%zu\n", from);
    if (merge != 0) std::fprintf(out, "merge :%zu\n", merge);
    const std::string content = std::to_string(mark) + "\n";
    std::fprintf(out, "M 100644 inline %s\ndata %zu\n%s\n", file, content.size(), content.c_str());
    return mark;
  };
  main_mark = commit("main", 0, 0, "main.txt");
  line_mark = commit("line", main_mark, 0, "line.txt");
  while (mark < count) {
    for (int i = 0; i < 30 && mark < count; ++i)
      main_mark = commit("main", main_mark, 0, "main.txt");
    if (mark < count) line_mark = commit("line", line_mark, 0, "line.txt");
    std::size_t side = main_mark;
    for (int i = 0; i < 5 && mark < count; ++i) side = commit("side", side, 0, "side.txt");
    if (mark < count) main_mark = commit("main", main_mark, side, "main.txt");
    if (mark < count && mark % 400 < 40)
      main_mark = commit("main", main_mark, line_mark, "main.txt");
  }
}

fs::path repository() {
  const std::size_t count = commit_count();
  const fs::path dir = cache_dir() / ("history-" + std::to_string(count));
  if (fs::exists(dir / ".git" / "refs" / "heads" / "main")) return dir;
  fs::create_directories(dir);
  std::fprintf(stderr, "generating %zu commits in %s\n", count, dir.c_str());
  const std::string init = "git -C '" + dir.string() + "' init -q -b main";
  if (std::system(init.c_str()) != 0) std::abort();
  const std::string import = "git -C '" + dir.string() + "' fast-import --quiet";
  std::FILE* pipe = popen(import.c_str(), "w");
  if (pipe == nullptr) std::abort();
  write_stream(pipe, count);
  if (pclose(pipe) != 0) std::abort();
  const std::string checkout = "git -C '" + dir.string() + "' reset -q --hard main";
  if (std::system(checkout.c_str()) != 0) std::abort();
  return dir;
}

// The twin of repository() with a commit-graph.
fs::path repository_with_graph() {
  const fs::path plain = repository();
  const fs::path dir = plain.string() + "-graph";
  if (fs::exists(dir / ".git" / "objects" / "info" / "commit-graph")) return dir;
  fs::remove_all(dir);
  const std::string copy = "cp -al '" + plain.string() + "' '" + dir.string() + "'";
  if (std::system(copy.c_str()) != 0) std::abort();
  const std::string write = "git -C '" + dir.string() + "' commit-graph write --reachable";
  if (std::system(write.c_str()) != 0) std::abort();
  return dir;
}

fs::path repository_for(int64_t with_graph) {
  return with_graph != 0 ? repository_with_graph() : repository();
}

long resident_kib() {
  std::ifstream in("/proc/self/statm");
  long pages = 0, resident = 0;
  in >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

using Report = std::array<double, 6>;

// The process's private (anonymous) and file-mapped resident memory now, in
// MiB: mapped files (pack indexes, packs, the commit-graph) are the page
// cache's, shared and dropped under pressure.
std::pair<double, double> resident_split_mib() {
  std::ifstream in("/proc/self/status");
  double anon = 0, file = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("RssAnon:", 0) == 0) anon = std::strtod(line.c_str() + 8, nullptr) / 1024;
    if (line.rfind("RssFile:", 0) == 0) file = std::strtod(line.c_str() + 8, nullptr) / 1024;
  }
  return {anon, file};
}

struct ChildRun {
  double ms = 0;
  double peak_growth_mib = 0;  // the child's peak resident memory beyond the parent's at the fork
  Report report{};             // what the child reported
};

// Runs `work` in a child process, so that its peak memory is its own; `work`
// returns numbers to report back.
ChildRun in_child(const std::function<Report()>& work) {
  int fds[2];
  if (pipe(fds) != 0) std::abort();
  const long base = resident_kib();
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const Report report = work();
    if (write(fds[1], report.data(), sizeof report) != sizeof report) _exit(1);
    _exit(0);
  }
  close(fds[1]);
  ChildRun out;
  if (read(fds[0], out.report.data(), sizeof out.report) != sizeof out.report) out.report = {};
  close(fds[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  out.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  out.peak_growth_mib = static_cast<double>(usage.ru_maxrss - base) / 1024;
  return out;
}

// The first page as the window gets it: opening the walk and 400 rows
// (arg: with a commit-graph).
void BM_FirstPage(benchmark::State& state) {
  const std::string path = repository_for(state.range(0)).string();
  ChildRun run;
  for (auto _ : state) {
    run = in_child([&] {
      auto walk = gitclient::HistoryWalk::open(path);
      gitclient::HistoryBuilder builder;
      (*walk)->next(builder, gitclient::HISTORY_WINDOW);
      auto page = builder.take_page(false);
      benchmark::DoNotOptimize(page.rows.data());
      const auto [anon, file] = resident_split_mib();
      return Report{static_cast<double>((*walk)->commits_read()), anon, file};
    });
    state.SetIterationTime(run.ms / 1000);
  }
  state.counters["peak_rss_growth_mib"] = run.peak_growth_mib;
  state.counters["commits_read"] = run.report[0];
  state.counters["anon_rss_mib"] = run.report[1];
  state.counters["file_rss_mib"] = run.report[2];
}
BENCHMARK(BM_FirstPage)
    ->ArgName("graph")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// git's own first 400 rows in topological order, on the same repository
// (arg: with a commit-graph).
void BM_GitLogTopoOrder400(benchmark::State& state) {
  const std::string path = repository_for(state.range(0)).string();
  ChildRun run;
  for (auto _ : state) {
    run = in_child([&] {
      const std::string command = "exec git -C '" + path +
                                  "' log --topo-order -400 --format=%H HEAD --branches "
                                  "--remotes > /dev/null";
      execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      _exit(127);
      return Report{};
    });
    state.SetIterationTime(run.ms / 1000);
  }
  state.counters["peak_rss_mib"] = run.peak_growth_mib;
}
BENCHMARK(BM_GitLogTopoOrder400)
    ->ArgName("graph")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// Every page to the first commit, and what the loaded list and the walk
// cost (arg: with a commit-graph).
void BM_WholeHistory(benchmark::State& state) {
  const std::string path = repository_for(state.range(0)).string();
  ChildRun run;
  for (auto _ : state) {
    run = in_child([&] {
      gitclient::HistoryList list;
      gitclient::HistoryBuilder builder;
      auto walk = gitclient::HistoryWalk::open(path);
      for (;;) {
        const bool more = (*walk)->next(builder, gitclient::HISTORY_PAGE);
        gitclient::append_page(list, builder.take_page(!more));
        if (!more) break;
      }
      const auto n = static_cast<double>(list.size());
      const double anon = resident_split_mib().first;
      return Report{n,
                    anon,
                    static_cast<double>(gitclient::history_bytes_beyond_text(list)) / n,
                    static_cast<double>((*walk)->walk_bytes()) / n,
                    static_cast<double>(list.text.size()) / n,
                    static_cast<double>(list.width)};
    });
    state.SetIterationTime(run.ms / 1000);
  }
  state.counters["commits"] = run.report[0];
  state.counters["anon_rss_mib"] = run.report[1];
  state.counters["bytes_per_commit_beyond_text"] = run.report[2];
  state.counters["walk_bytes_per_commit"] = run.report[3];
  state.counters["text_bytes_per_commit"] = run.report[4];
  state.counters["lanes"] = run.report[5];
  state.counters["peak_rss_growth_mib"] = run.peak_growth_mib;
}
BENCHMARK(BM_WholeHistory)
    ->ArgName("graph")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

const gitclient::HistoryList& loaded_list() {
  static const gitclient::HistoryList list = [] {
    gitclient::HistoryList out;
    gitclient::HistoryBuilder builder;
    auto walk = gitclient::HistoryWalk::open(repository().string());
    for (;;) {
      const bool more = (*walk)->next(builder, gitclient::HISTORY_PAGE);
      gitclient::append_page(out, builder.take_page(!more));
      if (!more) break;
    }
    return out;
  }();
  return list;
}

// The history screen at a scroll position (arg: per mille of the whole
// list), moving a little every frame, the row in view selected.
void BM_FrameAt(benchmark::State& state) {
  const gitclient::HistoryList& list = loaded_list();
  const shell::Theme theme = shell::Theme::light();
  shell::Raster raster(kWidth, kHeight, 1.0);
  const gitclient::HistoryMetrics m = gitclient::history_metrics(raster.text(), theme);
  const double content = gitclient::history_content_height(list.size(), m) - kHeight;
  const double base = content * static_cast<double>(state.range(0)) / 1000.0;
  const double pitch = m.row_height + m.row_gap;
  const double list_right = kWidth * 0.56;
  std::vector<double> ms;
  std::size_t i = 0;
  for (auto _ : state) {
    const double scroll = std::clamp(base - static_cast<double>(i % 40) * 13.0, 0.0, content);
    const auto selected = static_cast<std::size_t>(scroll / pitch) + 2;
    const auto t0 = std::chrono::steady_clock::now();
    const auto out =
        gitclient::draw_history_pages(raster.canvas(), raster.text(), theme,
                                      Rect{0, 0, list_right, kHeight}, list, selected, scroll, {});
    const gitclient::CommitInfo commit = gitclient::history_commit(list, selected);
    gitclient::draw_commit_detail(raster.canvas(), raster.text(), theme,
                                  Rect{list_right, 0, kWidth, kHeight}, commit, 0);
    const auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(out.rows.data());
    ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    ++i;
  }
  std::sort(ms.begin(), ms.end());
  if (!ms.empty()) {
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["p95_ms"] = ms[ms.size() * 95 / 100];
  }
  raster.image();
}
BENCHMARK(BM_FrameAt)
    ->Arg(0)
    ->Arg(250)
    ->Arg(500)
    ->Arg(999)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
