// stage_all + commit against `git add -A` + `git commit`, each iteration on a
// fresh copy (cp -a) of the same repository so that both start from the same
// state. Copying and removing the copy are not timed.
//
//   ops_bench --repo=PATH [benchmark flags]     (or OPS_BENCH_REPO=PATH)
//
// PATH is a repository made by bench/make-large-repo.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/commit_ops.h"
#include "engine/index_ops.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Runs argv (looked up on PATH) in `cwd`; true when it exits with status 0.
bool run(const std::vector<std::string>& argv, const fs::path& cwd = {}) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A fresh copy of the benchmark repository, removed again on destruction.
class Copy {
 public:
  explicit Copy(const std::string& source) {
    std::string templ = (fs::temp_directory_path() / "ops-bench-XXXXXX").string();
    if (mkdtemp(templ.data()) == nullptr) return;
    dir_ = templ;
    // Copying "source/." puts the repository's contents, including the hidden .git directory,
    // directly into the new directory instead of nesting a copy of the source directory inside it.
    ok_ = run({"cp", "-a", source + "/.", dir_.string()});
  }
  ~Copy() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }
  Copy(const Copy&) = delete;
  Copy& operator=(const Copy&) = delete;
  bool ok() const { return ok_; }
  std::string str() const { return dir_.string(); }
  const fs::path& path() const { return dir_; }

 private:
  fs::path dir_;
  bool ok_ = false;
};

// Holds the repository path that main sets before any benchmark runs; both benchmarks read it, and
// an empty path makes them report an error.
std::string& repo_path() {
  static std::string path;
  return path;
}

void BM_StageAllCommit(benchmark::State& state) {
  if (repo_path().empty()) return state.SkipWithError("pass --repo=PATH or set OPS_BENCH_REPO");
  for (auto _ : state) {
    state.PauseTiming();
    // The copy is made while timing is paused, so only the staging and committing below are
    // measured.
    auto copy = std::make_unique<Copy>(repo_path());
    if (!copy->ok()) return state.SkipWithError("copying the repository failed");
    state.ResumeTiming();
    const auto staged = gitclient::stage_all(copy->str());
    if (!staged.ok()) return state.SkipWithError(staged.error().chain().c_str());
    const auto id = gitclient::commit(copy->str(), "benchmark commit");
    if (!id.ok()) return state.SkipWithError(id.error().chain().c_str());
    state.PauseTiming();
    // Resetting the copy here means its removal happens while timing is paused; otherwise the copy
    // would be destroyed when the loop body ends, inside the timed region.
    copy.reset();
    state.ResumeTiming();
  }
}

void BM_GitAddCommit(benchmark::State& state) {
  if (repo_path().empty()) return state.SkipWithError("pass --repo=PATH or set OPS_BENCH_REPO");
  for (auto _ : state) {
    state.PauseTiming();
    auto copy = std::make_unique<Copy>(repo_path());
    if (!copy->ok()) return state.SkipWithError("copying the repository failed");
    state.ResumeTiming();
    if (!run({"git", "add", "-A"}, copy->path())) return state.SkipWithError("git add -A failed");
    // gc.auto=0 stops git from starting automatic garbage collection inside the commit, which
    // would add time unrelated to the commit itself.
    if (!run({"git", "-c", "gc.auto=0", "commit", "-q", "-m", "benchmark commit"}, copy->path()))
      return state.SkipWithError("git commit failed");
    state.PauseTiming();
    copy.reset();
    state.ResumeTiming();
  }
}

// A fixed count of five iterations, each on its own repository copy, keeps both benchmarks to the
// same amount of copying work.
BENCHMARK(BM_StageAllCommit)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_GitAddCommit)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  // The environment variable is read first, so a --repo= flag on the command line wins over it.
  if (const char* env = std::getenv("OPS_BENCH_REPO")) repo_path() = env;
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--repo=", 7) == 0) {
      repo_path() = argv[i] + 7;
    } else {
      // argv[0] also ends up here, because benchmark::Initialize expects the program name as its
      // first argument.
      rest.push_back(argv[i]);
    }
  }
  int rest_count = static_cast<int>(rest.size());
  benchmark::Initialize(&rest_count, rest.data());
  // Spawned git processes inherit this through environ, so a system-wide git configuration does
  // not change how git add or git commit behave.
  setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
