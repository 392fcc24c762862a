// Lane assignment for the history graph: one pass over the rows, each lane
// either empty or waiting for the commit it leads to.
#include "engine/graph_layout.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

namespace gitclient {

// Each row takes the lane already waiting for it, or else the first empty lane or a new one.
// Example: rows A (parents B, C), B (parent C), C. A takes lane 0; B waits in lane 0 and C in new
// lane 1. B then finds lane 0, and C already waits in lane 1, so B's edge runs to lane 1. Width is
// 2.
GraphLayout layout_graph(std::vector<CommitInfo>& commits) {
  GraphLayout layout;
  layout.row_lanes.assign(commits.size(), 0);

  // The keys view the ids inside `commits`, so the vector must not be resized while the map is
  // used; for a duplicate id, emplace keeps the first row.
  std::unordered_map<std::string_view, std::size_t> row_of;
  row_of.reserve(commits.size());
  for (std::size_t i = 0; i < commits.size(); ++i) row_of.emplace(commits[i].id, i);

  // Each lane waits for the row of a commit, or is empty.
  constexpr std::size_t kEmpty = static_cast<std::size_t>(-1);
  std::vector<std::size_t> lanes;
  const auto first_lane = [&](std::size_t waiting_for) -> std::size_t {
    const auto it = std::find(lanes.begin(), lanes.end(), waiting_for);
    return it == lanes.end() ? kEmpty : static_cast<std::size_t>(it - lanes.begin());
  };
  const auto empty_or_new_lane = [&]() -> std::size_t {
    std::size_t lane = first_lane(kEmpty);
    if (lane == kEmpty) {
      lane = lanes.size();
      lanes.push_back(kEmpty);
    }
    return lane;
  };

  std::size_t max_lanes = 0;
  for (std::size_t i = 0; i < commits.size(); ++i) {
    CommitInfo& commit = commits[i];
    // At most one lane waits for any row, because a parent is given a lane only when none already
    // waits for it.
    std::size_t g = first_lane(i);
    if (g == kEmpty) g = empty_or_new_lane();
    layout.row_lanes[i] = g;
    commit.lane = g;
    // Freed here so that a parent link may claim the lane again, most often the first parent
    // continuing straight down.
    lanes[g] = kEmpty;

    for (std::size_t k = 0; k < commit.parents.size(); ++k) {
      const auto parent = row_of.find(commit.parents[k]);
      if (parent == row_of.end()) continue;
      const std::size_t r = parent->second;
      std::size_t f = first_lane(r);
      if (f == kEmpty) {
        if (k == 0) {
          f = g;
          if (lanes.size() <= g) lanes.resize(g + 1, kEmpty);
        } else {
          f = empty_or_new_lane();
        }
        lanes[f] = r;
      }
      // Recorded even when the parent already waits in another lane; the link then bends across to
      // that lane `f`.
      layout.edges.push_back(GraphEdge{i, g, r, f});
    }
    // Lanes are never removed, so this is the largest index in use plus one, empty lanes included.
    max_lanes = std::max(max_lanes, lanes.size());
  }
  layout.width = std::max<std::size_t>(max_lanes, 1);
  return layout;
}

}  // namespace gitclient
