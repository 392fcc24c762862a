// Lanes and parent links of the history graph.
#pragma once

#include <cstddef>
#include <vector>

#include "engine/snapshot.h"

namespace gitclient {

// One parent link whose parent lies inside the history window.
struct GraphEdge {
  std::size_t row = 0;         // the child's row
  std::size_t from_lane = 0;   // the child's lane
  std::size_t parent_row = 0;  // the parent's row
  std::size_t to_lane = 0;     // the lane the link runs in to reach the parent

  friend bool operator==(const GraphEdge&, const GraphEdge&) = default;
};

struct GraphLayout {
  std::vector<std::size_t> row_lanes;  // lane of each row's dot
  std::vector<GraphEdge> edges;
  std::size_t width = 0;  // most lanes open at any row; at least 1 once laid out

  friend bool operator==(const GraphLayout&, const GraphLayout&) = default;
};

// Assigns a lane to every row (setting CommitInfo::lane) and returns the
// layout. Rows are in history order (children before parents).
GraphLayout layout_graph(std::vector<CommitInfo>& commits);

}  // namespace gitclient
