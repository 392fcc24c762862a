// Clone-size fetch over smart HTTP on loopback, in one run:
//   FetchOurs     a full fetch into an empty repository through the own HTTP
//                 transport (libcurl, responses streamed to libgit2)
//   FetchBuiltin  the same through libgit2's built-in HTTP transport, in a
//                 process where the own transports are not registered (same
//                 indexer; target: ours / built-in <= 1.05)
//   FetchGit      the same with `git fetch`
// Every fetch runs in a fresh child process (this program in a child mode, or
// git), so all three pay the same start-up; each child's peak resident set
// (getrusage maxrss through wait4) is reported as the counter "maxrss_MiB",
// next to the size of the pack the server sent ("pack_MiB"). At the end the
// medians, ratios and peaks are printed.
//
//   fetch_http_bench [--repo DIR] [benchmark flags]
//
// DIR is the repository to serve (default: bench/make-large-repo's output in
// $TMPDIR/gc-large-repo, built when missing). The run starts its own lighttpd
// with git http-backend (scripts/servers/lighttpd-git) in a temporary
// directory; FETCH_HTTP_REPETITIONS sets the repetitions (default 3).
#include <benchmark/benchmark.h>
#include <git2.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/remote_ops.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct ChildResult {
  int status = -1;
  double maxrss_mib = 0;
};

// Runs argv, waits, and reports the exit status and the child's peak memory.
ChildResult run_measured(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  ChildResult result;
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return result;
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0) {
  }
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.maxrss_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
  return result;
}

std::string capture(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  while (std::size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  pclose(p);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

struct World {
  fs::path root;
  fs::path server_dir;
  std::string url;
  std::string served_main;
  std::string error;

  ~World() {
    if (!server_dir.empty())
      run_measured({GC_SOURCE_ROOT "/scripts/servers/lighttpd-git", "stop", server_dir.string()});
    std::error_code ec;
    if (!root.empty()) fs::remove_all(root, ec);
  }
};

World* world = nullptr;  // set up once in main before any benchmark runs

bool set_up(World& w, const fs::path& served) {
  std::string templ = (fs::temp_directory_path() / "gc-fetch-http-XXXXXX").string();
  if (mkdtemp(templ.data()) == nullptr) {
    w.error = "mkdtemp failed";
    return false;
  }
  w.root = templ;
  const fs::path home = w.root / "home";
  fs::create_directories(home);
  setenv("HOME", home.c_str(), 1);
  setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  setenv("GIT_TERMINAL_PROMPT", "0", 1);
  for (const char* v :
       {"GIT_DIR", "GIT_WORK_TREE", "http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) {
    unsetenv(v);
  }

  w.server_dir = w.root / "server";
  fs::create_directories(w.server_dir / "repos");
  fs::path git_dir = fs::canonical(served);
  if (fs::exists(git_dir / ".git")) git_dir /= ".git";
  fs::create_directory_symlink(git_dir, w.server_dir / "repos" / "large.git");
  const std::string port = capture(
      std::string(GC_SOURCE_ROOT "/scripts/servers/lighttpd-git start ") + w.server_dir.string());
  if (std::atoi(port.c_str()) == 0) {
    w.error = "lighttpd did not start";
    w.server_dir.clear();
    return false;
  }
  w.url = "http://127.0.0.1:" + port + "/git/large.git";
  w.served_main = capture("git -C " + git_dir.string() + " rev-parse refs/heads/main");
  return true;
}

fs::path fresh_target(int n) {
  const fs::path dir = world->root / ("target-" + std::to_string(n));
  std::error_code ec;
  fs::remove_all(dir, ec);
  run_measured({"git", "init", "-q", "-b", "main", dir.string()});
  run_measured({"git", "-C", dir.string(), "remote", "add", "origin", world->url});
  return dir;
}

bool fetched_main(const fs::path& dir) {
  return capture("git -C " + dir.string() + " rev-parse refs/remotes/origin/main") ==
         world->served_main;
}

double pack_mib(const fs::path& dir) {
  std::uintmax_t bytes = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir / ".git" / "objects" / "pack", ec)) {
    if (e.path().extension() == ".pack") bytes += e.file_size();
  }
  return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

void fetch_benchmark(benchmark::State& state, const char* mode) {
  int n = 0;
  double peak = 0, pack = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path dir = fresh_target(n++);
    state.ResumeTiming();
    ChildResult child;
    if (std::strcmp(mode, "git") == 0) {
      child = run_measured({"git", "-C", dir.string(), "fetch", "-q", "origin"});
    } else {
      child = run_measured({"/proc/self/exe", "--fetch-child", mode, dir.string()});
    }
    state.PauseTiming();
    const bool ok = child.status == 0 && fetched_main(dir);
    peak = std::max(peak, child.maxrss_mib);
    pack = pack_mib(dir);
    std::error_code ec;
    fs::remove_all(dir, ec);
    state.ResumeTiming();
    if (!ok) {
      state.SkipWithError("fetch failed");
      break;
    }
  }
  state.counters["maxrss_MiB"] = peak;
  state.counters["pack_MiB"] = pack;
}

// Child mode: one fetch of "origin" into `dir`, through the own transports
// ("ours") or libgit2's built-in HTTP transport ("builtin").
int fetch_child(const std::string& mode, const std::string& dir) {
  if (mode == "ours") {
    auto fetched = gitclient::fetch(dir, std::string("origin"));
    if (!fetched.ok()) {
      std::cerr << "fetch: " << fetched.error().chain() << "\n";
      return 1;
    }
    return 0;
  }
  git_libgit2_init();
  git_repository* repo = nullptr;
  git_remote* remote = nullptr;
  int rc = git_repository_open(&repo, dir.c_str());
  if (rc == 0) rc = git_remote_lookup(&remote, repo, "origin");
  if (rc == 0) {
    git_fetch_options options = GIT_FETCH_OPTIONS_INIT;
    rc = git_remote_fetch(remote, nullptr, &options, nullptr);
  }
  if (rc != 0) {
    const git_error* e = git_error_last();
    std::cerr << "fetch: " << (e != nullptr ? e->message : "failed") << "\n";
  }
  git_remote_free(remote);
  git_repository_free(repo);
  git_libgit2_shutdown();
  return rc == 0 ? 0 : 1;
}

// Prints medians, ratios and peaks after the normal console output.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        medians_[run.run_name.function_name] = run.GetAdjustedRealTime();
        if (auto it = run.counters.find("maxrss_MiB"); it != run.counters.end()) {
          peaks_[run.run_name.function_name] = it->second.value;
        }
        if (auto it = run.counters.find("pack_MiB"); it != run.counters.end())
          pack_ = it->second.value;
      }
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto get = [](const std::map<std::string, double>& m,
                        const char* name) -> std::optional<double> {
      auto it = m.find(name);
      if (it == m.end()) return std::nullopt;
      return it->second;
    };
    std::printf("\npack %.1f MiB\n", pack_);
    for (const auto& [name, value] : medians_) {
      std::printf("%-13s median %8.1f ms   peak RSS %7.1f MiB\n", name.c_str(), value,
                  get(peaks_, name.c_str()).value_or(0));
    }
    const auto ours = get(medians_, "FetchOurs");
    const auto builtin = get(medians_, "FetchBuiltin");
    const auto git = get(medians_, "FetchGit");
    if (ours && builtin)
      std::printf("ours / libgit2 built-in HTTP = %.3f (target <= 1.05)\n", *ours / *builtin);
    if (ours && git) std::printf("ours / git fetch = %.3f\n", *ours / *git);
    const auto ours_rss = get(peaks_, "FetchOurs");
    const auto builtin_rss = get(peaks_, "FetchBuiltin");
    if (ours_rss && builtin_rss) {
      std::printf("peak RSS ours - built-in = %+.1f MiB\n", *ours_rss - *builtin_rss);
    }
  }

 private:
  std::map<std::string, double> medians_;
  std::map<std::string, double> peaks_;
  double pack_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--fetch-child") == 0) return fetch_child(argv[2], argv[3]);

  std::optional<fs::path> repo;
  std::vector<char*> args{argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--repo") == 0 && i + 1 < argc) {
      repo = argv[++i];
    } else {
      args.push_back(argv[i]);
    }
  }
  if (!repo) {
    repo = fs::temp_directory_path() / "gc-large-repo";
    if (run_measured({GC_SOURCE_ROOT "/bench/make-large-repo", repo->string()}).status != 0) {
      std::cerr << "fetch_http_bench: cannot build the large repository\n";
      return 1;
    }
  }

  World w;
  if (!set_up(w, *repo)) {
    std::cerr << "fetch_http_bench: " << w.error << "\n";
    return 1;
  }
  world = &w;

  const char* reps_env = std::getenv("FETCH_HTTP_REPETITIONS");
  const int reps = reps_env != nullptr && std::atoi(reps_env) > 0 ? std::atoi(reps_env) : 3;
  for (const auto& [name, mode] :
       {std::pair{"FetchOurs", "ours"}, std::pair{"FetchBuiltin", "builtin"},
        std::pair{"FetchGit", "git"}}) {
    benchmark::RegisterBenchmark(name, fetch_benchmark, mode)
        ->Iterations(1)
        ->Repetitions(reps)
        ->ReportAggregatesOnly(true)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
  }
  int bench_argc = static_cast<int>(args.size());
  benchmark::Initialize(&bench_argc, args.data());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  world = nullptr;
  return 0;
}
