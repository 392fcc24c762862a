// Stages everything and commits once, printing the wall times in
// milliseconds. Used by compare-with-git on a fresh copy of a repository.
//
//   ops_probe REPO
#include <chrono>
#include <cstdio>

#include "engine/commit_ops.h"
#include "engine/index_ops.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: ops_probe REPO\n");
    return 2;
  }
  using Clock = std::chrono::steady_clock;
  const auto ms = [](Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
  };
  const auto start = Clock::now();
  const auto staged = gitclient::stage_all(argv[1]);
  const auto between = Clock::now();
  if (!staged.ok()) {
    std::fprintf(stderr, "ops_probe: %s\n", staged.error().chain().c_str());
    return 1;
  }
  const auto id = gitclient::commit(argv[1], "benchmark commit");
  const auto end = Clock::now();
  if (!id.ok()) {
    std::fprintf(stderr, "ops_probe: %s\n", id.error().chain().c_str());
    return 1;
  }
  std::printf("%.1f ms  stage_all %.1f ms  commit %.1f ms  %s\n", ms(end - start),
              ms(between - start), ms(end - between), id->c_str());
  return 0;
}
