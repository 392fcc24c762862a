/*
 * Tests history paging. HistoryWalk::open is followed by repeated next(builder, page) and
 * builder.take_page, and append_page joins the pages into a HistoryList of compact rows, lanes,
 * edges and width. The results are checked against git log's order, against a layout made in one
 * large page, and against edges recomputed for a slice. The last test hands a builder already
 * holding the first rows to HistoryPager, which walks further pages when want asks for them and is
 * polled through take_pages and busy.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/history_list.h"
#include "engine/history_walk.h"
#include "support/repo_fixture.h"

namespace gitclient {
namespace {

using testing_support::run;
using testing_support::TestRepo;

std::vector<std::string> lines(const std::string& s) {
  return testing_support::non_empty_lines(s);
}

// A history of `rounds` rounds: main and two side branches each take
// commits, and every third round main merges a side branch (every fifth
// round both, as an octopus-free pair of merges). Times increase by commit.
void make_branchy_history(const TestRepo& repo, int rounds) {
  // Collects a git fast-import stream, one commit block per call of the lambda below.
  std::ostringstream s;
  int mark = 0;
  // Each commit adds 60 seconds, so every commit has its own time and the date order is fixed.
  int64_t time = 1600000000;
  const auto commit = [&](const std::string& branch, const std::string& from,
                          const std::vector<std::string>& merges, const std::string& file) {
    // Marks run 1, 2, 3 and so on. The returned ":mark" is what later commits name in from and
    // merge.
    ++mark;
    time += 60;
    const std::string message = branch + " " + std::to_string(mark) + "\n";
    const std::string content = std::to_string(mark) + "\n";
    s << "commit refs/heads/" << branch << "\nmark :" << mark << "\n"
      << "author Ann <ann@example.com> " << time << " +0000\n"
      << "committer Ann <ann@example.com> " << time << " +0000\n"
      << "data " << message.size() << "\n"
      << message;
    // The first main commit has no from, so it is the only root.
    if (!from.empty()) s << "from " << from << "\n";
    for (const std::string& m : merges) s << "merge " << m << "\n";
    s << "M 100644 inline " << file << "\ndata " << content.size() << "\n" << content << "\n";
    return ":" + std::to_string(mark);
  };
  std::string main_tip = commit("main", "", {}, "main.txt");
  std::string side_a = commit("side-a", main_tip, {}, "a.txt");
  std::string side_b = commit("side-b", main_tip, {}, "b.txt");
  for (int r = 0; r < rounds; ++r) {
    main_tip = commit("main", main_tip, {}, "main.txt");
    side_a = commit("side-a", side_a, {}, "a.txt");
    // For 30 rounds this gives 47 main commits (root, 30, 10 merges of side-a, 6 of side-b), 31 on
    // side-a and 16 on side-b, 94 in all.
    if (r % 2 == 0) side_b = commit("side-b", side_b, {}, "b.txt");
    if (r % 3 == 2) main_tip = commit("main", main_tip, {side_a}, "main.txt");
    if (r % 5 == 4) main_tip = commit("main", main_tip, {side_b}, "main.txt");
  }
  // fast-import writes only objects and refs, so the reset below puts main into the index and
  // working tree.
  const auto result = run({"git", "fast-import", "--quiet"}, repo.path(), s.str());
  ASSERT_EQ(result.status, 0) << result.err;
  repo.git({"reset", "-q", "--hard", "main"});
}

std::vector<std::string> ids_of(const HistoryList& list) {
  std::vector<std::string> out;
  for (const HistoryRow& row : list.rows) out.push_back(object_id_hex(row.id));
  return out;
}

// The whole history through a HistoryWalk, `page` commits per page.
HistoryList walk_in_pages(const std::string& path, std::size_t page) {
  HistoryList list;
  HistoryBuilder builder;
  auto walk = HistoryWalk::open(path);
  EXPECT_TRUE(walk.ok());
  if (!walk.ok()) return list;
  for (;;) {
    // take_page is told whether this is the last page, and list.complete is expected only after
    // the walk ends.
    const bool more = (*walk)->next(builder, page);
    append_page(list, builder.take_page(!more));
    if (!more) break;
  }
  return list;
}

// The walk is libgit2's topological walk by time, the order of the window
// before paging: children before parents, newest first among lines, which
// is git's --date-order (--topo-order keeps lines apart instead).
TEST(HistoryPages, PagesFollowGitsOrderToTheFirstCommit) {
  TestRepo repo;
  make_branchy_history(repo, 30);
  const std::vector<std::string> expected =
      lines(repo.git({"log", "--date-order", "--format=%H", "HEAD", "--branches"}));
  std::vector<std::string> topo =
      lines(repo.git({"log", "--topo-order", "--format=%H", "HEAD", "--branches"}));
  // More than 60 commits means that pages of 7 split the history many times.
  ASSERT_GT(expected.size(), 60u);
  // A page of 7 forces many pages, and a page of 1000 reads everything at once.
  for (const std::size_t page : {std::size_t{7}, std::size_t{1000}}) {
    const HistoryList list = walk_in_pages(repo.str(), page);
    EXPECT_EQ(ids_of(list), expected) << "page size " << page;
    std::vector<std::string> ours = ids_of(list);
    // Sorted, the commits equal git's topo-order set, so only the order tells the two walks apart.
    std::sort(ours.begin(), ours.end());
    std::sort(topo.begin(), topo.end());
    EXPECT_EQ(ours, topo);
    EXPECT_TRUE(list.complete);
  }
  // Texts and parents come through the compact rows unchanged.
  const HistoryList list = walk_in_pages(repo.str(), 7);
  // Row 13 lies in the second page of 7.
  for (std::size_t row : {std::size_t{0}, std::size_t{13}, list.size() - 1}) {
    const CommitInfo c = history_commit(list, row);
    // Only a prefix is compared, because the stored summary may be shorter than git's.
    EXPECT_EQ(c.summary, repo.git({"log", "-1", "--format=%s", c.id}).substr(0, c.summary.size()));
    // A root commit prints an empty %P line, which becomes no parents. Otherwise the one line
    // lists all parents separated by spaces, and the joined ids must match it.
    const std::vector<std::string> parents =
        lines(repo.git({"log", "-1", "--format=%P", c.id}) == "\n"
                  ? std::string()
                  : repo.git({"show", "-s", "--format=%P", c.id}));
    std::string joined;
    for (std::size_t k = 0; k < c.parents.size(); ++k) joined += (k ? " " : "") + c.parents[k];
    EXPECT_EQ(joined, parents.empty() ? std::string() : parents[0]) << row;
    EXPECT_EQ(c.author_name, "Ann");
  }
}

TEST(HistoryPages, GraphIsTheSameWhetherLaidOutInOnePageOrMany) {
  TestRepo repo;
  make_branchy_history(repo, 40);
  // A page of 100000 lays out the whole history at once and serves as the reference.
  const HistoryList whole = walk_in_pages(repo.str(), 100000);
  ASSERT_GT(whole.width, 1u);
  for (const std::size_t page : {std::size_t{1}, std::size_t{5}, std::size_t{64}}) {
    const HistoryList paged = walk_in_pages(repo.str(), page);
    ASSERT_EQ(paged.size(), whole.size());
    for (std::size_t k = 0; k < whole.size(); ++k)
      ASSERT_EQ(paged.rows[k].lane, whole.rows[k].lane) << "row " << k << ", page " << page;
    EXPECT_EQ(paged.edges, whole.edges) << page;
    EXPECT_EQ(paged.crossing, whole.crossing) << page;
    EXPECT_EQ(paged.width, whole.width) << page;
  }
  // Every link ends at its parent's row.
  for (const HistoryEdge& e : whole.edges) {
    // Once the whole history is walked, no edge may still wait on PENDING_PARENT.
    ASSERT_NE(e.parent_row, PENDING_PARENT);
    const CommitInfo child = history_commit(whole, e.row);
    const std::string parent = object_id_hex(whole.rows[e.parent_row].id);
    EXPECT_NE(std::find(child.parents.begin(), child.parents.end(), parent), child.parents.end());
    // An edge ends in the lane where its parent's row sits.
    EXPECT_EQ(whole.rows[e.parent_row].lane, e.to_lane);
  }
}

TEST(HistoryPages, LinksOfASliceAreEveryLinkMeetingIt) {
  TestRepo repo;
  make_branchy_history(repo, 60);
  const HistoryList list = walk_in_pages(repo.str(), 50);
  // The slices cover the start, the inside, a span across the page ends at rows 149 and 199 (pages
  // of 50), and the end.
  for (const auto& [first, last] : std::vector<std::pair<std::size_t, std::size_t>>{
           {0, 10}, {63, 64}, {70, 90}, {128, 200}, {list.size() - 5, list.size() - 1}}) {
    std::vector<GraphEdge> expected;
    for (const HistoryEdge& e : list.edges) {
      // An edge meets a slice if it starts at or before the slice's last row and ends at or after
      // its first. An edge from row 5 to row 80 meets 63..64.
      if (e.row <= last && e.parent_row >= first)
        expected.push_back(GraphEdge{e.row, e.from_lane, e.parent_row, e.to_lane});
    }
    std::vector<GraphEdge> got = history_edges_between(list, first, last);
    // Both lists are sorted before comparing, so the order history_edges_between returns does not
    // matter.
    const auto order = [](const GraphEdge& a, const GraphEdge& b) {
      return std::tie(a.row, a.parent_row, a.to_lane) < std::tie(b.row, b.parent_row, b.to_lane);
    };
    std::sort(expected.begin(), expected.end(), order);
    std::sort(got.begin(), got.end(), order);
    EXPECT_EQ(got, expected) << first << ".." << last;
  }
}

TEST(HistoryPages, PagerGoesOnAfterTheSnapshotsRowsWhenAsked) {
  TestRepo repo;
  make_branchy_history(repo, 30);
  const HistoryList whole = walk_in_pages(repo.str(), 100000);
  // The first rows as the snapshot would give them, then the worker.
  HistoryBuilder builder;
  HistoryList list;
  {
    auto walk = HistoryWalk::open(repo.str());
    ASSERT_TRUE(walk.ok());
    (*walk)->next(builder, 10);
    append_page(list, builder.take_page(false));
  }
  // The pager takes over the builder and continues after those 10 rows, 9 rows per page.
  auto pager = HistoryPager::start(repo.str(), std::move(builder), 9);
  ASSERT_TRUE(pager.ok());
  (*pager)->want(25);
  // Polls at most 1000 times, 5 ms apart, appending every page the pager has finished.
  const auto until = [&](auto done) {
    for (int i = 0; i < 1000 && !done(); ++i) {
      for (HistoryPage& page : (*pager)->take_pages()) append_page(list, std::move(page));
      if (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  };
  until([&] { return list.size() >= 25 && !(*pager)->busy(); });
  // Only what was asked for (in whole pages) is walked.
  EXPECT_EQ(list.size(), 28u);
  EXPECT_FALSE(list.complete);
  (*pager)->want(static_cast<std::size_t>(-1));
  until([&] { return list.complete; });
  EXPECT_EQ(ids_of(list), ids_of(whole));
  EXPECT_EQ(list.edges, whole.edges);
  EXPECT_EQ(list.width, whole.width);
  // Compact rows: about a hundred bytes per commit besides its texts.
  EXPECT_LT(history_bytes_beyond_text(whole) / whole.size(), 300u);
}

}  // namespace
}  // namespace gitclient
