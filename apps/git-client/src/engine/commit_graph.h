// The repository's commit-graph, read-only: for the commits it holds, their
// parents, committer time and generation number (topological level), without
// reading the commits themselves. Read from `objects/info/commit-graph`, else
// from the `objects/info/commit-graphs/commit-graph-chain` layers, as git
// does. Every offset read from the files is checked against their size; a
// file that does not hold together is not used at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/history_list.h"

namespace gitclient {

class CommitGraph {
 public:
  // Nothing when the repository has no usable commit-graph. `objects_dir`
  // is the repository's object directory (with or without a final '/').
  static std::unique_ptr<CommitGraph> open(const std::string& objects_dir);
  ~CommitGraph();
  CommitGraph(const CommitGraph&) = delete;
  CommitGraph& operator=(const CommitGraph&) = delete;

  struct Commit {
    // Above every parent's: the corrected commit date (the commit's date, or
    // a second past its latest parent's when that is later) when every
    // layer has one, else the topological level (1 for a root).
    uint64_t generation = 0;
    int64_t time = 0;  // committer time
    std::vector<ObjectId> parents;
  };
  // Nothing when `id` is not in the graph (or its entry does not hold
  // together).
  std::optional<Commit> find(const ObjectId& id) const;
  std::size_t size() const { return total_; }
  bool corrected_dates() const { return corrected_; }

 private:
  struct Layer;
  CommitGraph() = default;
  // The layer and index in it of graph position `position`.
  const Layer* layer_of(uint32_t position, uint32_t& index) const;
  bool id_at(uint32_t position, ObjectId& out) const;

  std::vector<std::unique_ptr<Layer>> layers_;  // base first
  uint32_t total_ = 0;
  bool corrected_ = false;
};

}  // namespace gitclient
