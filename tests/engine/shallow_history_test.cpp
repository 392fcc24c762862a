// A shallow clone's history: every commit the clone holds, the boundary
// commits marked and shown without parents, as `git log` shows them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/snapshot.h"
#include "support/repo_fixture.h"

namespace {

using testing_support::TestRepo;

// "<id> <parent ids>" per row, newest first.
std::vector<std::string> rows_of(const gitclient::RepoSnapshot& snap) {
  std::vector<std::string> out;
  for (const auto& c : snap.commits) {
    std::string row = c.id;
    row += ' ';
    for (std::size_t i = 0; i < c.parents.size(); ++i) row += (i ? " " : "") + c.parents[i];
    out.push_back(row);
  }
  return out;
}

std::vector<std::string> git_rows(const TestRepo& repo) {
  std::vector<std::string> out;
  const std::string text = repo.git({"log", "--date-order", "--format=%H %P", "--all"});
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

TEST(ShallowHistory, ShowsWhatTheCloneHoldsAndMarksTheBoundary) {
  TestRepo upstream;
  for (int i = 1; i <= 5; ++i)
    upstream.commit_files({{"f" + std::to_string(i), std::to_string(i) + "\n"}},
                          "c" + std::to_string(i));
  // A side branch forked before the boundary reaches it from a second line.
  upstream.git({"checkout", "-q", "-b", "side", "HEAD~3"});
  upstream.commit_files({{"side", "s\n"}}, "side work");
  // Dated as c5 (not a second later when the clock moves on meanwhile), so
  // that the order of the two tips does not depend on the time of the run.
  const std::string c5_date =
      testing_support::trim_newlines(upstream.git({"log", "-1", "--format=%cI", "main"}));
  testing_support::run({"env", "GIT_COMMITTER_DATE=" + c5_date, "git", "-C", upstream.str(),
                        "commit", "-q", "--amend", "--no-edit", "--date=" + c5_date});
  upstream.git({"checkout", "-q", "main"});

  TestRepo clone(false);
  testing_support::run({"git", "clone", "-q", "--depth", "2", "--no-single-branch",
                        "file://" + upstream.str(), clone.str()});
  ASSERT_TRUE(clone.exists(".git/shallow"));

  const auto loaded = gitclient::load_snapshot(clone.str());
  ASSERT_TRUE(loaded.has_value());
  const auto& commits = loaded->snapshot.commits;
  EXPECT_EQ(rows_of(loaded->snapshot), git_rows(clone));
  std::vector<std::string> boundary;
  for (const auto& c : commits) {
    if (c.shallow_boundary) boundary.push_back(c.id);
  }
  std::vector<std::string> listed;
  for (std::string line; const char ch : clone.read(".git/shallow")) {
    if (ch != '\n') {
      line += ch;
      continue;
    }
    listed.push_back(line);
    line.clear();
  }
  std::sort(boundary.begin(), boundary.end());
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(boundary, listed);
  ASSERT_FALSE(commits.empty());
  EXPECT_EQ(commits.front().summary, "c5");
}

}  // namespace
