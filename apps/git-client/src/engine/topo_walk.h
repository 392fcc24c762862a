// The history's commits in list order, produced as they are asked for: no
// commit before all of its children that are reachable from the tips, and
// among the commits whose children are all out, the newest (committer time)
// first, ties in the order they became ready. This is the order of
// `git log --date-order`.
//
// A commit is ready once none of its children can still be unseen. The walk
// counts children ahead of the output, only as deep as needed: for commits
// in git's commit-graph, until every commit left to count has a lower
// generation than the commit about to be released (a generation is above
// every parent's: the corrected commit date, or the topological level in
// graphs written without one); for commits the graph does not hold (no
// graph, a shallow clone, or commits made since it was written), until
// every commit left to count is dated more than a margin
// (TOPO_CLOCK_SKEW_MARGIN) before it. The dates give the exact order for
// any clock skew up to that margin, that is as long as no commit is dated
// more than the margin after one of its descendants; beyond it a parent
// can come out before a child, never twice. A branch tip waits until it is
// as new as the newest ready commit, so that an old branch does not make
// the walk count everything newer up front.
#pragma once

#include <git2.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/history_list.h"

namespace gitclient {

// A day: covers clocks set to the wrong time zone.
inline constexpr int64_t TOPO_CLOCK_SKEW_MARGIN = 24 * 60 * 60;

struct TopoWalkOptions {
  bool use_commit_graph = true;
  int64_t clock_skew_margin = TOPO_CLOCK_SKEW_MARGIN;
};

// HEAD's commit (when HEAD is born) and every branch's, local and remote,
// as the history list starts from them.
std::vector<ObjectId> history_tips(git_repository* repo);

class TopoWalk {
 public:
  // `boundary`: the shallow clone's boundary commits (full hexadecimal ids),
  // shown without parents; a parent missing from the repository ends its
  // line. A shallow clone's walk does not use the commit-graph, as git.
  // `repo` must outlive the walk.
  static std::unique_ptr<TopoWalk> open(git_repository* repo, const std::vector<ObjectId>& tips,
                                        const std::set<std::string>& boundary = {},
                                        TopoWalkOptions options = {});
  ~TopoWalk();
  TopoWalk(const TopoWalk&) = delete;
  TopoWalk& operator=(const TopoWalk&) = delete;

  // The next commit; false at the end.
  bool next(ObjectId& id);

  // Commits whose parents and date the walk has read so far (from the
  // commit-graph or the commit itself).
  std::size_t commits_read() const;
  // Commits read from the commit-graph rather than the object database.
  std::size_t commits_from_graph() const;
  // Bytes the walk holds for the commits it has seen.
  std::size_t bytes() const;

 private:
  struct State;
  explicit TopoWalk(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace gitclient
