// The history's own topological walk on repositories made with git, with
// and without git's commit-graph: the order git log --date-order gives (no
// commit before any of its children, newest first), read only as far as
// the rows asked for need.
#include "engine/topo_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/history_walk.h"
#include "engine/repository.h"
#include "support/repo_fixture.h"

namespace gitclient {
namespace {

using testing_support::run;
using testing_support::TestRepo;

std::vector<std::string> lines(const std::string& s) {
  return testing_support::non_empty_lines(s);
}

struct Shape {
  int rounds = 20;
  int64_t step = 60;       // seconds between commits
  int64_t skew = 0;        // every fourth side-a commit is dated this much before its parent
  bool same_time = false;  // every commit at the same second
};

// Main and two side branches taking commits in turns, merges of both into
// main, a remote-tracking branch behind main and a tag (which the list does
// not start from), written by git fast-import.
void make_history(const TestRepo& repo, const Shape& shape) {
  std::ostringstream s;
  int mark = 0;
  int64_t time = 1600000000;
  std::map<std::string, int64_t> time_of;
  const auto commit = [&](const std::string& ref, const std::string& from,
                          const std::vector<std::string>& merges, bool skewed) {
    ++mark;
    time += shape.step;
    int64_t when = shape.same_time ? 1600000000 : time;
    if (skewed) when = time_of[from] - shape.skew;
    const std::string id = ":" + std::to_string(mark);
    time_of[id] = when;
    const std::string message = ref + " " + std::to_string(mark) + "\n";
    const std::string content = std::to_string(mark) + "\n";
    s << "commit " << ref << "\nmark " << id << "\n"
      << "author Ann <ann@example.com> " << when << " +0000\n"
      << "committer Ann <ann@example.com> " << when << " +0000\n"
      << "data " << message.size() << "\n"
      << message;
    if (!from.empty()) s << "from " << from << "\n";
    for (const std::string& m : merges) s << "merge " << m << "\n";
    s << "M 100644 inline f" << mark % 7 << "\ndata " << content.size() << "\n" << content << "\n";
    return id;
  };
  std::string main_tip = commit("refs/heads/main", "", {}, false);
  std::string side_a = commit("refs/heads/side-a", main_tip, {}, false);
  std::string side_b = commit("refs/heads/side-b", main_tip, {}, false);
  for (int r = 0; r < shape.rounds; ++r) {
    main_tip = commit("refs/heads/main", main_tip, {}, false);
    side_a = commit("refs/heads/side-a", side_a, {}, shape.skew != 0 && r % 4 == 1);
    if (r % 2 == 0) side_b = commit("refs/heads/side-b", side_b, {}, false);
    if (r % 3 == 2) main_tip = commit("refs/heads/main", main_tip, {side_a}, false);
    if (r % 5 == 4) main_tip = commit("refs/heads/main", main_tip, {side_b, side_a}, false);
    if (r == shape.rounds / 2) {
      s << "reset refs/remotes/origin/main\nfrom " << main_tip << "\n\n";
      s << "reset refs/tags/mid\nfrom " << side_b << "\n\n";
    }
  }
  const auto result = run({"git", "fast-import", "--quiet"}, repo.path(), s.str());
  ASSERT_EQ(result.status, 0) << result.err;
  repo.git({"reset", "-q", "--hard", "main"});
}

const std::vector<std::string> kStarts = {"HEAD", "--branches", "--remotes"};

std::vector<std::string> git_order(const TestRepo& repo) {
  std::vector<std::string> args = {"log", "--date-order", "--format=%H"};
  args.insert(args.end(), kStarts.begin(), kStarts.end());
  return lines(repo.git(args));
}

struct Walked {
  std::vector<std::string> ids;
  std::size_t read = 0;        // commits the walk read
  std::size_t from_graph = 0;  // of them, from the commit-graph
};

Walked walk(const TestRepo& repo, std::size_t rows = SIZE_MAX) {
  Walked out;
  auto opened = open_repository(repo.str());
  EXPECT_TRUE(opened.ok());
  if (!opened.ok()) return out;
  auto walk = TopoWalk::open(opened->get(), history_tips(opened->get()));
  EXPECT_NE(walk, nullptr);
  if (!walk) return out;
  ObjectId id;
  while (out.ids.size() < rows && walk->next(id)) out.ids.push_back(object_id_hex(id));
  out.read = walk->commits_read();
  out.from_graph = walk->commits_from_graph();
  return out;
}

// Every commit comes after all of its children, and each exactly once.
void expect_topological(const TestRepo& repo, const std::vector<std::string>& order) {
  std::vector<std::string> args = {"log", "--format=%H %P"};
  args.insert(args.end(), kStarts.begin(), kStarts.end());
  std::map<std::string, std::size_t> at;
  for (std::size_t i = 0; i < order.size(); ++i)
    EXPECT_TRUE(at.emplace(order[i], i).second) << order[i] << " twice";
  const std::vector<std::string> rows = lines(repo.git(args));
  EXPECT_EQ(rows.size(), order.size());
  for (const std::string& row : rows) {
    std::istringstream in(row);
    std::string child, parent;
    in >> child;
    ASSERT_TRUE(at.count(child)) << child << " missing";
    while (in >> parent) EXPECT_LT(at[child], at.at(parent)) << parent << " before its child";
  }
}

enum class Graph { None, File, Chain, Stale };

void write_graph(const TestRepo& repo, Graph graph) {
  switch (graph) {
    case Graph::None:
      break;
    case Graph::File:
      repo.git({"commit-graph", "write", "--reachable"});
      ASSERT_TRUE(repo.exists(".git/objects/info/commit-graph"));
      break;
    case Graph::Chain:
      // Two layers: the older commits below, the rest above.
      repo.git({"commit-graph", "write", "--split=no-merge", "--reachable"});
      repo.git({"commit", "-q", "--allow-empty", "-m", "after the first layer"});
      repo.git({"commit-graph", "write", "--split=no-merge", "--reachable"});
      ASSERT_EQ(lines(repo.read(".git/objects/info/commit-graphs/commit-graph-chain")).size(), 2u);
      break;
    case Graph::Stale:
      // Commits made after the graph was written are not in it.
      repo.git({"commit-graph", "write", "--reachable"});
      for (int i = 0; i < 3; ++i)
        repo.git({"commit", "-q", "--allow-empty", "-m", "later " + std::to_string(i)});
      repo.git({"checkout", "-q", "side-a"});
      repo.git({"merge", "-q", "--no-ff", "-m", "merge main", "main"});
      repo.git({"checkout", "-q", "main"});
      break;
  }
}

TEST(TopoWalk, OrderIsGitsDateOrderWithAndWithoutCommitGraph) {
  struct Case {
    const char* name;
    Shape shape;
    Graph graph;
    bool unique;  // every commit time differs: git's order is the only one
  };
  const Shape plain{};
  const Shape skewed{20, 60, 3 * 3600, false};                // within the margin
  const Shape far_skewed{20, 60, 10 * 365 * 86400LL, false};  // beyond it
  const Shape same{20, 60, 0, true};
  const std::vector<Case> cases = {
      {"plain", plain, Graph::None, true},
      {"plain, graph", plain, Graph::File, true},
      {"plain, chain", plain, Graph::Chain, true},
      {"plain, stale graph", plain, Graph::Stale, false},
      {"skew of hours", skewed, Graph::None, true},
      {"skew of hours, graph", skewed, Graph::File, true},
      {"skew of years, graph", far_skewed, Graph::File, true},
      {"skew of years, chain", far_skewed, Graph::Chain, true},
      {"one timestamp", same, Graph::None, false},
      {"one timestamp, graph", same, Graph::File, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestRepo repo;
    make_history(repo, c.shape);
    write_graph(repo, c.graph);
    const Walked ours = walk(repo);
    expect_topological(repo, ours.ids);
    if (c.unique) {
      EXPECT_EQ(ours.ids, git_order(repo));
    }
    EXPECT_EQ(ours.from_graph != 0, c.graph != Graph::None);
  }
}

// Without the graph a child dated before its parent by more than the margin
// can come out after it; it still comes out once, as every other commit.
TEST(TopoWalk, SkewBeyondTheMarginWithoutGraphLosesNoCommit) {
  TestRepo repo;
  make_history(repo, Shape{20, 60, 10 * 365 * 86400LL, false});
  std::vector<std::string> ours = walk(repo).ids;
  std::vector<std::string> theirs = git_order(repo);
  std::sort(ours.begin(), ours.end());
  std::sort(theirs.begin(), theirs.end());
  EXPECT_EQ(ours, theirs);
}

// The first rows come from reading little more than themselves.
TEST(TopoWalk, FirstRowsReadOnlyTheCommitsNearTheTips) {
  TestRepo repo;
  make_history(repo, Shape{1000, 600, 0, false});
  const std::vector<std::string> all = git_order(repo);
  ASSERT_GT(all.size(), 3000u);
  for (const Graph graph : {Graph::None, Graph::File}) {
    write_graph(repo, graph);
    const Walked first = walk(repo, 400);
    EXPECT_EQ(first.ids, std::vector<std::string>(all.begin(), all.begin() + 400));
    // A day's margin reaches 144 commits further back.
    EXPECT_LT(first.read, 700u) << (graph == Graph::None ? "no graph" : "graph");
    EXPECT_EQ(first.from_graph, graph == Graph::None ? 0 : first.read);
  }
}

// A commit-graph that does not hold together is left aside, not trusted.
TEST(TopoWalk, DamagedCommitGraphIsNotUsed) {
  TestRepo repo;
  make_history(repo, Shape{30, 60, 10 * 365 * 86400LL, false});
  const std::vector<std::string> expected = git_order(repo);
  repo.git({"commit-graph", "write", "--reachable"});
  const std::string graph = repo.read(".git/objects/info/commit-graph");
  ASSERT_GT(graph.size(), 200u);
  const auto with_bytes = [&](std::size_t at, const std::string& bytes) {
    std::string out = graph;
    out.replace(at, bytes.size(), bytes);
    return out;
  };
  // The fan-out chunk's offset, from the table of chunks after the header.
  std::size_t fanout = 0;
  for (std::size_t entry = 8; entry + 12 <= graph.size() && fanout == 0; entry += 12) {
    if (graph.compare(entry, 4, "OIDF") != 0) continue;
    for (std::size_t k = 4; k < 12; ++k)
      fanout = fanout * 256 + static_cast<uint8_t>(graph[entry + k]);
  }
  ASSERT_GT(fanout, 0u);
  const std::string far = std::string("\x7f\xff\xff\xff\xff\xff\xff\xff", 8);
  const std::vector<std::pair<const char*, std::string>> damaged = {
      {"truncated", graph.substr(0, graph.size() / 2)},
      {"header only", graph.substr(0, 8)},
      {"chunk beyond the end", with_bytes(8 + 4, far)},
      {"fan-out falling", with_bytes(fanout + 4 * 200, std::string(4, '\0'))},
      {"other version", with_bytes(4, "\x02")},
  };
  for (const auto& [name, bytes] : damaged) {
    SCOPED_TRACE(name);
    testing_support::write_bytes(repo.path() / ".git/objects/info/commit-graph", bytes);
    const Walked ours = walk(repo);
    EXPECT_EQ(ours.from_graph, 0u);
    std::vector<std::string> sorted = ours.ids, sorted_expected = expected;
    std::sort(sorted.begin(), sorted.end());
    std::sort(sorted_expected.begin(), sorted_expected.end());
    EXPECT_EQ(sorted, sorted_expected);
  }
  // Undamaged, the same file is read.
  testing_support::write_bytes(repo.path() / ".git/objects/info/commit-graph", graph);
  EXPECT_GT(walk(repo).from_graph, 0u);
  EXPECT_EQ(walk(repo).ids, expected);
}

}  // namespace
}  // namespace gitclient
