/*
 * Checks layout_graph, which takes commit rows newest first, gives each row a lane, returns the
 * lanes per row, the edges from each row to the rows of its parents and the graph's width, and
 * writes each lane back into the commits. A table of hand-built histories pins exact results. A
 * merge made with git checks that the edge to a second parent runs in that parent's lane.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/graph_layout.h"
#include "engine/snapshot.h"
#include "support/repo_fixture.h"

namespace gitclient {
namespace {

// Rows given as (id, parents), newest first.
std::vector<CommitInfo> rows(
    const std::vector<std::pair<std::string, std::vector<std::string>>>& spec) {
  std::vector<CommitInfo> out;
  for (const auto& [id, parents] : spec) {
    CommitInfo c;
    c.id = id;
    c.parents = parents;
    // Every lane starts at 99, which no case expects, so the check in Cases proves that
    // layout_graph overwrote each commit's lane.
    c.lane = 99;
    out.push_back(c);
  }
  return out;
}

struct Case {
  const char* what;
  std::vector<std::pair<std::string, std::vector<std::string>>> commits;
  std::vector<std::size_t> lanes;
  // Each edge reads row, from_lane, parent_row, to_lane, the order in which GraphEdge is built in
  // the paging tests. In "linear", {0, 0, 1, 0} joins row 0 in lane 0 to its parent at row 1 in
  // lane 0.
  std::vector<GraphEdge> edges;
  // Width is 1 even for the empty history. Only parents present among the rows get edges, so "zzz"
  // adds none.
  std::size_t width;
};

TEST(GraphLayout, Cases) {
  const Case cases[] = {
      {"empty history", {}, {}, {}, 1},
      {"linear",
       {{"c", {"b"}}, {"b", {"a"}}, {"a", {}}},
       {0, 0, 0},
       {{0, 0, 1, 0}, {1, 0, 2, 0}},
       1},
      {"parent outside the window", {{"b", {"a"}}}, {0}, {}, 1},
      {"merge with second parent inside",
       {{"m", {"x", "y"}}, {"y", {"b"}}, {"x", {"b"}}, {"b", {}}},
       // y claims the shared parent first, so b sits in y's lane.
       {0, 1, 0, 1},
       {{0, 0, 2, 0}, {0, 0, 1, 1}, {1, 1, 3, 1}, {2, 0, 3, 1}},
       2},
      {"two tips sharing a parent",
       {{"a", {"c"}}, {"b", {"c"}}, {"c", {}}},
       {0, 1, 0},
       {{0, 0, 2, 0}, {1, 1, 2, 0}},
       2},
      {"octopus merge",
       {{"m", {"a", "b", "c"}}, {"c", {}}, {"b", {}}, {"a", {}}},
       {0, 2, 1, 0},
       {{0, 0, 3, 0}, {0, 0, 2, 1}, {0, 0, 1, 2}},
       3},
      {"second parent outside, first inside",
       {{"m", {"a", "zzz"}}, {"a", {}}},
       {0, 0},
       {{0, 0, 1, 0}},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<CommitInfo> commits = rows(c.commits);
    const GraphLayout layout = layout_graph(commits);
    EXPECT_EQ(layout.row_lanes, c.lanes);
    EXPECT_EQ(layout.edges, c.edges);
    EXPECT_EQ(layout.width, c.width);
    // The rows passed in must carry the same lanes as row_lanes.
    for (std::size_t i = 0; i < commits.size(); ++i) EXPECT_EQ(commits[i].lane, c.lanes[i]);
  }
}

TEST(GraphLayout, RealMergeOpensASecondLane) {
  testing_support::TestRepo repo;
  repo.commit_files({{"a", "1\n"}}, "base");
  repo.git({"checkout", "-q", "-b", "side"});
  const std::string side = repo.commit_files({{"b", "1\n"}}, "side");
  repo.git({"checkout", "-q", "main"});
  repo.commit_files({{"c", "1\n"}}, "main work");
  // This makes a two-parent merge, which becomes row 0 of the four commits.
  repo.git({"merge", "-q", "--no-edit", "--no-ff", "side"});
  auto loaded = load_snapshot(repo.str());
  ASSERT_TRUE(loaded.has_value());
  auto& commits = loaded->snapshot.commits;
  ASSERT_EQ(commits.size(), 4u);
  // The snapshot's own width must already count the side branch's lane.
  EXPECT_EQ(loaded->snapshot.graph_width, 2u);
  const GraphLayout layout = layout_graph(commits);
  ASSERT_EQ(commits[0].parents.size(), 2u);
  // The edge to the merge's second parent runs in lane 1, where that parent's dot sits.
  const auto second = std::find_if(
      layout.edges.begin(), layout.edges.end(),
      [&](const GraphEdge& e) { return e.row == 0 && commits[e.parent_row].id == side; });
  ASSERT_NE(second, layout.edges.end());
  EXPECT_EQ(second->to_lane, 1u);
  EXPECT_EQ(commits[second->parent_row].lane, 1u);
}

}  // namespace
}  // namespace gitclient
