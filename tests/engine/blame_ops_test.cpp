/*
 * Checks blame_file against git's own blame on small histories built in a TestRepo. ours flattens
 * the result's groups into one (commit, original line, path) tuple per final line, and gits parses
 * `git blame --line-porcelain` into the same shape, so one vector comparison checks every line.
 * The cases cover edits, insertions, deletions, an unterminated last line, an older revision, a
 * rename, a merge, missing paths or revisions, and cancellation.
 */
#include "engine/blame_ops.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "support/repo_fixture.h"

namespace gitclient {
namespace {

using testing_support::TestRepo;

// One line of a blame: the commit, the line's number there, the path there.
using LineOrigin = std::tuple<std::string, uint32_t, std::string>;

// Each group covers `count` consecutive final lines from the 1-based final_start, so the groups
// must tile the file: the first starts at 1, and one after three lines starts at 4. orig_start + i
// is the line's number in the commit that owns it.
std::vector<LineOrigin> ours(const BlameResult& b) {
  std::vector<LineOrigin> out;
  for (const BlameGroup& g : b.groups) {
    EXPECT_EQ(g.final_start, out.size() + 1) << "groups cover the file in order";
    for (uint32_t i = 0; i < g.count; ++i) out.emplace_back(g.commit_id, g.orig_start + i, g.path);
  }
  return out;
}

// What `git blame --line-porcelain` says of every line.
std::vector<LineOrigin> gits(const TestRepo& repo, const std::string& path,
                             const std::string& rev = "HEAD") {
  // In porcelain output each line's record opens with "<40-hex id> <orig> <final> ..." and closes
  // with the content line, which starts with a tab. So when the tab line arrives, sha, orig and
  // file hold that line's values.
  std::istringstream in(repo.git({"blame", "--line-porcelain", rev, "--", path}));
  std::vector<LineOrigin> out;
  std::string line;
  std::string sha;
  uint32_t orig = 0;
  std::string file;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    if (line[0] == '\t') {
      out.emplace_back(sha, orig, file);
    } else if (line.size() > 41 && line[40] == ' ' &&
               line.find_first_not_of("0123456789abcdef") == 40) {
      // The header test needs exactly 40 lowercase hex characters followed by a space and more
      // text. Only the id and the original line number are read; a line's final number is its
      // position in out.
      std::istringstream header(line);
      header >> sha >> orig;
    } else if (line.starts_with("filename ")) {
      // Drops the 9 characters of "filename ", leaving the path as it was in the owning commit.
      file = line.substr(9);
    }
  }
  return out;
}

std::string numbered(int from, int to, const std::string& tag) {
  std::string s;
  for (int i = from; i <= to; ++i) s += tag + " " + std::to_string(i) + "\n";
  return s;
}

TEST(Blame, AgreesWithGitBlameOnEditsInsertionsAndDeletions) {
  TestRepo repo;
  repo.commit_files({{"f.txt", numbered(1, 20, "line")}}, "base");
  std::string text = numbered(1, 5, "line") + "new a\nnew b\n" + numbered(6, 20, "line");
  repo.commit_files({{"f.txt", text}}, "insert two");
  text = numbered(1, 5, "line") + "new a\nchanged b\n" + numbered(6, 12, "line") +
         numbered(16, 20, "line");
  repo.commit_files({{"f.txt", text}}, "change one, drop three");
  // This commit leaves f.txt alone, so it owns no line and is not among the 4 expected commits:
  // base, insert two, change one/drop three, and ends.
  repo.commit_files({{"other.txt", "unrelated\n"}}, "elsewhere");
  // 5 + 2 + 7 + 5 = 19 lines, plus "top" and the unterminated last line, gives the 21 that
  // line_count must report.
  text = "top\n" + text + "no newline at the end";
  repo.commit_files({{"f.txt", text}}, "ends");

  auto b = blame_file(repo.str(), "f.txt");
  ASSERT_TRUE(b.ok()) << b.error().chain();
  EXPECT_EQ(b->line_count, 21u);
  EXPECT_EQ(b->commit_id, repo.head().substr(0, 40));
  EXPECT_EQ(ours(*b), gits(repo, "f.txt"));
  ASSERT_FALSE(b->commits.empty());
  EXPECT_EQ(b->commits.front().summary, "ends");
  EXPECT_EQ(b->commits.size(), 4u);

  // An older revision is blamed as it was.
  auto older = blame_file(repo.str(), "f.txt", "HEAD~2");
  // HEAD~2 is "change one, drop three", because HEAD is "ends" and HEAD~1 is "elsewhere".
  ASSERT_TRUE(older.ok()) << older.error().chain();
  EXPECT_EQ(ours(*older), gits(repo, "f.txt", "HEAD~2"));
}

TEST(Blame, FollowsAWholeFileRenameAndSplitsAMergeBetweenItsParents) {
  TestRepo repo;
  repo.commit_files({{"old.txt", numbered(1, 10, "line")}}, "base");
  repo.git({"mv", "old.txt", "new.txt"});
  repo.git({"commit", "-q", "-m", "rename"});
  repo.git({"checkout", "-q", "-b", "side"});
  repo.commit_files({{"new.txt", numbered(1, 8, "line") + "side 9\nline 10\n"}}, "side edit");
  repo.git({"checkout", "-q", "main"});
  repo.commit_files({{"new.txt", "main 1\n" + numbered(2, 10, "line")}}, "main edit");
  repo.git({"merge", "-q", "--no-edit", "side"});
  repo.write("new.txt", "main 1\n" + numbered(2, 5, "line") + "merge 6\n" + numbered(7, 8, "line") +
                            "side 9\nline 10\n");
  repo.git({"commit", "-q", "-a", "--amend", "--no-edit"});

  auto b = blame_file(repo.str(), "new.txt");
  ASSERT_TRUE(b.ok()) << b.error().chain();
  const std::vector<LineOrigin> got = ours(*b);
  EXPECT_EQ(got, gits(repo, "new.txt"));
  // The untouched lines go back through the rename to the first commit.
  EXPECT_EQ(std::get<2>(got[1]), "old.txt");
}

TEST(Blame, RefusesWhatIsNotThere) {
  TestRepo repo;
  repo.commit_files({{"f.txt", "a\n"}}, "base");
  for (const auto& [path, rev] : std::vector<std::pair<std::string, std::string>>{
           {"missing.txt", "HEAD"}, {"f.txt", "no-such-branch"}}) {
    auto b = blame_file(repo.str(), path, rev);
    ASSERT_FALSE(b.ok()) << path << " " << rev;
    // The error chain must name the failing command with its path, for both a missing path and an
    // unknown revision.
    EXPECT_NE(b.error().chain().find("git blame " + path), std::string::npos) << b.error().chain();
  }
  // The flag is already set before the call, so blame_file has to give up and report "cancelled".
  const std::atomic<bool> cancelled{true};
  auto c = blame_file(repo.str(), "f.txt", "HEAD", &cancelled);
  ASSERT_FALSE(c.ok());
  EXPECT_NE(c.error().chain().find("cancelled"), std::string::npos);
}

}  // namespace
}  // namespace gitclient
