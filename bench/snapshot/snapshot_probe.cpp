// Loads the snapshot of a repository once and prints the wall time in
// milliseconds and what was loaded. Used by compare-with-git.
//
//   snapshot_probe [--shown] REPO
//   snapshot_probe --lists THREADS REPO
//   snapshot_probe --lists-whole THREADS REPO
//   snapshot_probe --lists-nostat THREADS REPO
//   snapshot_probe --refresh REPO PATH [--index-only]
//   snapshot_probe --counts ROUNDS REPO
//
// With --shown it reads what the window reads again after a change: the
// lists with only the first shown change's diff. With --lists it reads the
// three change lists only, with the status split over at most THREADS
// threads (1: one status call; 0: one per processor), and prints a checksum
// of the lists beside the time, so that two ways of reading can be compared;
// --lists-whole reads all of HEAD's trees instead of going through the
// index's cache tree; --lists-nostat reads the whole working tree instead
// of the files whose stat data changed.
// With --refresh it reads the repository as the window does, prints
// "ready", waits for a line on its input (the caller changes PATH
// meanwhile) and then times what the window reads again when it is told
// that PATH changed (with --index-only: that the index changed, as when
// another program staged PATH): the entries of the paths that changed with
// their counts and PATH's diffs; "full" when a full read would be needed
// instead. With --counts it reads the lists as the window's first frame
// does and then times the line counts the window computes after it
// (load_change_counts) ROUNDS times, printing each time and a checksum of
// the counts.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <string>
#include <string_view>

#include "engine/change_counts.h"
#include "engine/change_refresh.h"
#include "engine/snapshot.h"

namespace {

std::size_t checksum(const gitclient::ChangeListsRead& lists) {
  std::size_t h = 0;
  for (const auto* list : {&lists.staged, &lists.unstaged, &lists.untracked}) {
    for (const gitclient::ChangeEntry& e : *list) {
      const std::string row = e.path + '\t' + e.old_path.value_or("") + '\t' +
                              std::to_string(static_cast<int>(e.area)) + '\t' +
                              std::to_string(static_cast<int>(e.kind)) + '\t' + e.submodule;
      h = h * 1000003 ^ std::hash<std::string>{}(row);
    }
  }
  return h;
}

int refresh(const char* repo, const std::string& path, bool index_only) {
  const auto loaded = gitclient::load_snapshot(
      repo, gitclient::WallClock(gitclient::system_seconds), gitclient::SnapshotDiffs::Selected);
  if (!loaded || !loaded->index_print) {
    std::fprintf(stderr, "snapshot_probe: no repository at %s\n", repo);
    return 1;
  }
  const auto& s = loaded->snapshot;
  const gitclient::ChangeLists before{s.staged, s.unstaged, s.untracked};
  std::printf("ready\n");
  std::fflush(stdout);
  std::string line;
  std::getline(std::cin, line);
  const auto start = std::chrono::steady_clock::now();
  // As if the path were shown: its staged side when it has one.
  const bool staged = std::any_of(before.staged.begin(), before.staged.end(),
                                  [&](const gitclient::ChangeEntry& e) { return e.path == path; });
  gitclient::ReadAgainRequest request;
  if (!index_only) request.paths = {path};
  request.index_before = &*loaded->index_print;
  request.shown = {{path, staged}, {path, !staged}};
  const auto again = gitclient::refresh_change_lists(repo, before, request);
  const std::size_t diffs = again ? again->diffs.size() : 0;
  const auto end = std::chrono::steady_clock::now();
  std::printf("%.1f ms  %s  diffs %zu\n",
              std::chrono::duration<double, std::milli>(end - start).count(),
              again ? "read-again" : "full", diffs);
  return 0;
}

int counts(const char* repo, int rounds) {
  const auto loaded = gitclient::load_snapshot(
      repo, gitclient::WallClock(gitclient::system_seconds), gitclient::SnapshotDiffs::Selected);
  if (!loaded) {
    std::fprintf(stderr, "snapshot_probe: no repository at %s\n", repo);
    return 1;
  }
  const auto& s = loaded->snapshot;
  const gitclient::ChangeLists lists{s.staged, s.unstaged, s.untracked};
  for (int round = 0; round < rounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    const auto got = gitclient::load_change_counts(repo, lists);
    const auto end = std::chrono::steady_clock::now();
    if (!got) {
      std::fprintf(stderr, "snapshot_probe: counting failed\n");
      return 1;
    }
    std::size_t h = 0;
    for (const auto* list : {&got->staged, &got->unstaged, &got->untracked})
      for (const gitclient::LineCounts& c : *list) h = h * 1000003 ^ (c.added * 65599u + c.removed);
    std::printf("%.1f ms  staged %zu  unstaged %zu  untracked %zu  checksum %016zx\n",
                std::chrono::duration<double, std::milli>(end - start).count(), got->staged.size(),
                got->unstaged.size(), got->untracked.size(), h);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if ((argc == 4 || argc == 5) && std::string_view(argv[1]) == "--refresh")
    return refresh(argv[2], argv[3], argc == 5 && std::string_view(argv[4]) == "--index-only");
  if (argc == 4 && std::string_view(argv[1]) == "--counts")
    return counts(argv[3], std::atoi(argv[2]));
  const bool shown = argc == 3 && std::string_view(argv[1]) == "--shown";
  const bool whole = argc == 4 && std::string_view(argv[1]) == "--lists-whole";
  const bool nostat = argc == 4 && std::string_view(argv[1]) == "--lists-nostat";
  const bool lists = whole || nostat || (argc == 4 && std::string_view(argv[1]) == "--lists");
  if (argc != 2 && !shown && !lists) {
    std::fprintf(stderr,
                 "usage: snapshot_probe [--shown] REPO | --lists[-whole|-nostat] THREADS REPO |\n"
                 "       --refresh REPO PATH [--index-only] | --counts ROUNDS REPO\n");
    return 2;
  }
  const char* repo = argv[argc - 1];
  const auto start = std::chrono::steady_clock::now();
  if (lists) {
    gitclient::StatusSplit split;
    split.threads = std::strtoul(argv[2], nullptr, 10);
    split.cache_tree = !whole;
    split.stat_first = !nostat;
    const auto read = gitclient::read_change_lists(repo, split);
    const auto end = std::chrono::steady_clock::now();
    if (!read) {
      std::fprintf(stderr, "snapshot_probe: no repository at %s\n", repo);
      return 1;
    }
    std::printf(
        "%.1f ms  slices %zu  cache tree %s  by stat %s  staged %zu  unstaged %zu  untracked %zu  "
        "checksum "
        "%016zx\n",
        std::chrono::duration<double, std::milli>(end - start).count(), read->slices,
        read->head_by_cache_tree ? "yes" : "no", read->worktree_by_stat ? "yes" : "no",
        read->staged.size(), read->unstaged.size(), read->untracked.size(), checksum(*read));
    return 0;
  }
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
