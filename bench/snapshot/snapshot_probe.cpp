// Loads the snapshot of a repository once and prints the wall time in
// milliseconds and what was loaded. Used by compare-with-git.
//
//   snapshot_probe REPO
#include <chrono>
#include <cstdio>

#include "engine/snapshot.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: snapshot_probe REPO\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  const auto loaded = gitclient::load_snapshot(argv[1]);
  const auto end = std::chrono::steady_clock::now();
  if (!loaded) {
    std::fprintf(stderr, "snapshot_probe: no repository at %s\n", argv[1]);
    return 1;
  }
  const auto& s = loaded->snapshot;
  std::printf(
      "%.1f ms  staged %zu  unstaged %zu  untracked %zu  commits %zu  branches %zu  "
      "tags %zu  stashes %zu  diffs %zu\n",
      std::chrono::duration<double, std::milli>(end - start).count(), s.staged.size(),
      s.unstaged.size(), s.untracked.size(), s.commits.size(), s.branches.size(), s.tags.size(),
      s.stashes.size(), loaded->diffs.size());
  return 0;
}
