/*
 * Checks search_history and file_history against what the git command line reports for the same
 * TestRepo repository. Search results are turned into sorted, deduplicated id lists and compared
 * with `git log -i -F` using --grep or --author over branches, remotes and HEAD. The test then
 * checks result order, the result limit and a cancel flag that is already set. File history is
 * compared entry by entry with a parse of `git log --follow --name-status`, in a repository that
 * has a rename, two merges and a deletion.
 */
#include "engine/history_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/repo_fixture.h"

namespace gitclient {
namespace {

using testing_support::TestRepo;

}  // namespace

// gtest uses this to print entries in failure messages: the short id, the status letter and the
// path, plus the old path when the entry has one.
void PrintTo(const FileHistoryEntry& e, std::ostream* os) {
  *os << e.commit_id.substr(0, 7) << " " << e.status << " " << e.path;
  if (e.old_path) *os << " from " << *e.old_path;
}

namespace {

// Splits output into lines and drops empty ones, so a trailing newline adds no entry; an empty
// string gives an empty vector.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) out.push_back(line);
  }
  return out;
}

// Sorts and removes duplicates so comparisons ignore order and repeats; the order of results is
// checked separately further down.
std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
  return v;
}

TEST(HistorySearch, MatchesMessageAuthorAndIdPrefixAsGitLogDoes) {
  TestRepo repo;
  repo.commit_files({{"a.txt", "1\n"}}, "Initial import");
  repo.git({"-c", "user.name=Ada Lovelace", "-c", "user.email=ada@example.org", "commit", "-q",
            "--allow-empty", "-m", "Fix the parser\n\nThe TOKENIZER dropped a byte."});
  repo.git({"checkout", "-q", "-b", "side"});
  repo.commit_files({{"b.txt", "2\n"}}, "Side work on the tokenizer");
  repo.git({"checkout", "-q", "main"});
  repo.commit_files({{"c.txt", "3\n"}}, "Unrelated");
  // main~1 is the "Fix the parser" commit: its body holds TOKENIZER and its author is Ada
  // Lovelace.
  const std::string fixed = lines_of(repo.git({"log", "--format=%H", "-1", "main~1"}))[0];

  // The revision set the search is expected to cover: every local branch, every remote branch and
  // HEAD.
  const std::vector<std::string> all = {"--branches", "--remotes", "HEAD"};
  auto git_log = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"log", "--format=%H"});
    args.insert(args.end(), all.begin(), all.end());
    return lines_of(repo.git(args));
  };
  struct Case {
    std::string query;
    std::vector<std::string> expected;
  };
  // A padded upper-case name must match as git's lower-case author search does. A 7-character id
  // prefix must match only that commit, and an empty query must match nothing.
  const std::vector<Case> cases = {
      {"tokenizer", git_log({"-i", "-F", "--grep=tokenizer"})},
      {"  LOVELACE ", git_log({"-i", "-F", "--author=lovelace"})},
      {"ada@example", git_log({"-i", "-F", "--author=ada@example"})},
      {fixed.substr(0, 7), {fixed}},
      {"nothing like this", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    auto found = search_history(repo.str(), c.query);
    ASSERT_TRUE(found.ok()) << found.error().chain();
    EXPECT_EQ(sorted(*found), sorted(c.expected));
  }
  // Both the side branch and main are searched, newest first.
  auto found = search_history(repo.str(), "tokenizer");
  ASSERT_TRUE(found.ok());
  // The two hits are the side commit and fixed; fixed is older, so it comes second.
  ASSERT_EQ(found->size(), 2u);
  EXPECT_EQ((*found)[1], fixed);
  // With the fourth argument set to 1, at most one result is returned; no cancel flag is passed.
  auto one = search_history(repo.str(), "tokenizer", nullptr, 1);
  ASSERT_TRUE(one.ok());
  EXPECT_EQ(one->size(), 1u);

  // The flag is set before the call, so the search must fail instead of returning results.
  const std::atomic<bool> cancelled{true};
  EXPECT_FALSE(search_history(repo.str(), "tokenizer", &cancelled).ok());
}

// What `git log --follow --name-status` lists: id, status letter, paths.
std::vector<FileHistoryEntry> git_follow(const TestRepo& repo, const std::string& path) {
  std::vector<FileHistoryEntry> out;
  std::istringstream in(
      repo.git({"log", "--follow", "--format=commit %H", "--name-status", "--", path}));
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("commit ")) {
      // Each "commit <id>" line starts an entry with placeholder status and path; the name-status
      // line that follows overwrites them.
      out.push_back(FileHistoryEntry{line.substr(7), path, 'M', std::nullopt});
    } else if (!line.empty() && !out.empty()) {
      std::vector<std::string> fields;
      std::istringstream parts(line);
      // Tab fields are the status and path, or for a rename the status with its score, then the
      // old path and the new path. Only the first letter of the status is kept, so "R100" becomes
      // 'R'.
      for (std::string f; std::getline(parts, f, '\t');) fields.push_back(f);
      FileHistoryEntry& e = out.back();
      e.status = fields[0][0];
      if (e.status == 'R') {
        e.old_path = fields[1];
        e.path = fields[2];
      } else {
        e.path = fields[1];
      }
    }
  }
  return out;
}

TEST(FileHistory, FollowsRenamesAndMergesAsGitLogFollowDoes) {
  TestRepo repo;
  // The long shared line keeps old and new content similar enough for git to pair old.txt with
  // new.txt as a rename.
  const std::string body = "a fairly long line so that renames are detected\n";
  repo.commit_files({{"old.txt", body + "one\n"}, {"x.txt", "x\n"}}, "add");
  repo.commit_files({{"old.txt", body + "two\n"}}, "edit");
  repo.commit_files({{"x.txt", "y\n"}}, "unrelated");
  repo.git({"mv", "old.txt", "new.txt"});
  repo.git({"commit", "-q", "-m", "rename"});
  repo.git({"checkout", "-q", "-b", "side"});
  repo.commit_files({{"new.txt", body + "two\nside\n"}}, "side edit");
  repo.git({"checkout", "-q", "main"});
  repo.commit_files({{"new.txt", "main\n" + body + "two\n"}}, "main edit");
  // Both side and main edited new.txt, so this merge has both parents touching the file.
  repo.git({"merge", "-q", "--no-edit", "side"});
  repo.git({"checkout", "-q", "-b", "same"});
  repo.commit_files({{"x.txt", "z\n"}}, "x only");
  repo.git({"checkout", "-q", "main"});
  // The "same" branch only changes x.txt, so this merge leaves new.txt as it is on main.
  repo.git({"merge", "-q", "--no-edit", "same"});
  repo.git({"rm", "-q", "new.txt"});
  repo.git({"commit", "-q", "-m", "delete"});

  for (const std::string path : {"new.txt", "x.txt"}) {
    SCOPED_TRACE(path);
    auto h = file_history(repo.str(), path);
    ASSERT_TRUE(h.ok()) << h.error().chain();
    const std::vector<FileHistoryEntry> expected = git_follow(repo, path);
    ASSERT_FALSE(expected.empty());
    std::vector<std::string> got_ids;
    std::vector<std::string> expected_ids;
    for (const auto& e : *h) got_ids.push_back(e.commit_id);
    for (const auto& e : expected) expected_ids.push_back(e.commit_id);
    // Ids are compared on their own first, so an ordering mismatch shows up as readable id lists.
    EXPECT_EQ(got_ids, expected_ids);
    // Status letters and paths (old and new on the rename) agree as well.
    EXPECT_EQ(*h, expected);
  }
  // An unknown revision must give an error, not an empty history.
  auto missing = file_history(repo.str(), "new.txt", "no-such-branch");
  EXPECT_FALSE(missing.ok());
}

}  // namespace
}  // namespace gitclient
