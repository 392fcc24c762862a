// Loads the snapshot of a repository once and prints the wall time in
// milliseconds and what was loaded. Used by compare-with-git.
//
//   snapshot_probe [--shown] REPO
//
// With --shown it reads what the window reads again after a change: the
// lists with only the first shown change's diff.
#include <chrono>
#include <cstdio>
#include <string_view>

#include "engine/snapshot.h"

int main(int argc, char** argv) {
  const bool shown = argc == 3 && std::string_view(argv[1]) == "--shown";
  if (argc != 2 && !shown) {
    std::fprintf(stderr, "usage: snapshot_probe [--shown] REPO\n");
    return 2;
  }
  const char* repo = argv[argc - 1];
  const auto start = std::chrono::steady_clock::now();
  const auto loaded =
      shown ? gitclient::load_snapshot(repo, gitclient::WallClock(gitclient::system_seconds),
                                       gitclient::SnapshotDiffs::Selected)
            : gitclient::load_snapshot(repo);
  const auto end = std::chrono::steady_clock::now();
  if (!loaded) {
    std::fprintf(stderr, "snapshot_probe: no repository at %s\n", repo);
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
