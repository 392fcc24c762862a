// A fetch with nothing new, over smart HTTP on loopback: the own transport
// (a child process of this program calling the engine's fetch) in protocol
// version 2 (the default) and version 0 (protocol.version=0 in the
// repository), against `git fetch` in both versions, run alternately so that
// all see the same machine load, each in a fresh process. Prints the medians
// in milliseconds and the protocol version git spoke (from GIT_TRACE_PACKET).
//
//   noop_fetch_bench [RUNS]        (default 21)
//
// The server is lighttpd with git http-backend (scripts/servers/lighttpd-git)
// serving a small repository made with git, in a temporary directory.
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "engine/remote_ops.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Milliseconds the command took; negative when it failed.
double timed(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const auto start = Clock::now();
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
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

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--fetch") {
    auto fetched = gitclient::fetch(argv[2], std::nullopt);
    if (!fetched.ok()) std::cerr << fetched.error().chain() << "\n";
    return fetched.ok() ? 0 : 1;
  }
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
  const fs::path root = fs::temp_directory_path() / ("gc-noop-fetch-" + std::to_string(getpid()));
  fs::create_directories(root / "server");
  const std::string script = std::string(GC_SOURCE_ROOT) + "/scripts/servers/lighttpd-git";
  const std::string port = capture(script + " start " + (root / "server").string());
  if (port.empty()) {
    std::cerr << "lighttpd did not start\n";
    return 1;
  }
  const std::string bare = (root / "server" / "repos" / "r.git").string();
  const std::string work = (root / "work").string();
  const std::string work_v0 = (root / "work-v0").string();
  const std::string url = "http://127.0.0.1:" + port + "/git/r.git";
  std::system(("git init -q --bare -b main " + bare + " && git init -q -b main " + work +
               " && cd " + work +
               " && for i in 1 2 3 4 5 6 7 8 9 10; do echo $i > f$i; git add f$i; "
               "git -c user.name=b -c user.email=b@b commit -qm c$i; done && git push -q " +
               bare + " main && git remote add origin " + url + " && git fetch -q origin" +
               " && git clone -q " + url + " " + work_v0 + " && git -C " + work_v0 +
               " config protocol.version 0")
                  .c_str());

  std::vector<double> ours_v2, ours_v0, git_v2, git_v0;
  for (int i = 0; i < runs; ++i) {
    ours_v2.push_back(timed({argv[0], "--fetch", work}));
    git_v2.push_back(
        timed({"git", "-C", work, "-c", "protocol.version=2", "fetch", "-q", "origin"}));
    ours_v0.push_back(timed({argv[0], "--fetch", work_v0}));
    git_v0.push_back(
        timed({"git", "-C", work, "-c", "protocol.version=0", "fetch", "-q", "origin"}));
  }
  int failed = 0;
  for (const auto* v : {&ours_v2, &ours_v0, &git_v2, &git_v0})
    failed += static_cast<int>(std::count(v->begin(), v->end(), -1.0));
  if (failed > 0) std::cerr << failed << " fetches failed\n";
  const std::string git_version = capture("cd " + work +
                                          " && GIT_TRACE_PACKET=1 git -c protocol.version=2 "
                                          "fetch -q origin 2>&1 | grep -c 'version 2' || true");
  std::printf("no-op fetch over HTTP, %d alternating runs each, median ms\n", runs);
  std::printf("  ours, protocol v2 (default):           %.1f\n", median(ours_v2));
  std::printf("  git fetch, protocol.version=2 (%s): %.1f\n",
              git_version != "0" ? "spoke v2" : "spoke v0", median(git_v2));
  std::printf("  ours, protocol.version=0:              %.1f\n", median(ours_v0));
  std::printf("  git fetch, protocol.version=0:         %.1f\n", median(git_v0));
  capture(script + " stop " + (root / "server").string());
  fs::remove_all(root);
  return 0;
}
