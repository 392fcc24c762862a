/*
 * Checks commit_files against git diff-tree and commit_file_diff against git diff, on small
 * histories built by each test. One helper turns diff-tree's NUL-separated numstat into a set of
 * (added, removed, path, old path), another turns its name-status into ordered lines, and the
 * entries commit_files returns are put into the same shapes. The first test compares sets, so
 * order does not matter there; the second compares in order. For a merge, git diffs the chosen
 * parent against the merge; other commits are given alone, with --root covering the root commit.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "engine/commit_files.h"
#include "support/repo_fixture.h"

namespace gitclient {
namespace {

using testing_support::TestRepo;

// (added, removed, path, old path) as `git diff-tree --numstat -r -M -z`
// gives them; binary files count 0.
using Counts = std::set<std::tuple<uint32_t, uint32_t, std::string, std::string>>;

// With -z every field ends in a NUL. The loop collects each field, and text after the last NUL
// would be dropped.
Counts git_counts(const TestRepo& repo, const std::vector<std::string>& range) {
  std::vector<std::string> args{"diff-tree", "--numstat", "-r", "-M", "-z", "--root"};
  args.insert(args.end(), range.begin(), range.end());
  const std::string out = repo.git(args);
  std::vector<std::string> fields;
  std::string field;
  for (char c : out) {
    if (c == '\0') {
      fields.push_back(field);
      field.clear();
    } else {
      field += c;
    }
  }
  Counts counts;
  std::size_t i = range.size() == 1 ? 1 : 0;  // one commit: its id comes first
  while (i < fields.size()) {
    const std::string& head = fields[i++];
    const std::size_t t1 = head.find('\t');
    const std::size_t t2 = head.find('\t', t1 + 1);
    const std::string a = head.substr(0, t1);
    const std::string r = head.substr(t1 + 1, t2 - t1 - 1);
    std::string path = head.substr(t2 + 1);
    std::string old_path;
    if (path.empty()) {  // a rename: old and new path follow
      old_path = fields[i++];
      path = fields[i++];
    }
    counts.emplace(a == "-" ? 0 : std::stoul(a), r == "-" ? 0 : std::stoul(r), path, old_path);
  }
  return counts;
}

// A missing old path becomes "", as git_counts leaves it for anything not renamed.
Counts our_counts(const std::vector<ChangeEntry>& files) {
  Counts counts;
  for (const ChangeEntry& f : files)
    counts.emplace(f.added, f.removed, f.path, f.old_path.value_or(""));
  return counts;
}

TEST(CommitFiles, MatchGitDiffTreeAgainstEitherParent) {
  TestRepo repo;
  std::string long_text;
  // 40 lines, so the single line appended later leaves renamed.txt similar enough for -M to pair
  // it with moved.txt.
  for (int i = 0; i < 40; ++i) long_text += "line " + std::to_string(i) + "\n";
  const std::string root = repo.commit_files(
      {{"a.txt", "one\ntwo\nthree\n"}, {"moved.txt", long_text}, {"gone.txt", "x\n"}}, "root");
  repo.git({"checkout", "-q", "-b", "side"});
  const std::string side =
      repo.commit_files({{"side.txt", "s\n"}, {"a.txt", "one\nTWO\nthree\n"}}, "side");
  repo.git({"checkout", "-q", "main"});
  repo.git({"mv", "moved.txt", "renamed.txt"});
  repo.git({"rm", "-q", "gone.txt"});
  // The NUL bytes make both sides count bin.dat as binary.
  repo.write("bin.dat", std::string("\0\1\2\3binary", 10));
  repo.git({"add", "bin.dat"});
  const std::string main_tip = repo.commit_files(
      {{"renamed.txt", long_text + "added at the end\n"}, {"new.txt", "n\nm\n"}}, "main work");
  // The merge commit has main_tip as parent 0 and side as parent 1.
  repo.git({"merge", "-q", "--no-ff", "-m", "merge side", "side"});
  const std::string merge = repo.head();

  struct Case {
    const char* what;
    std::string commit;
    std::size_t parent;
    std::vector<std::string> range;
  };
  // parent counts from 0. For the merge, git diffs the two commits in range, with the chosen
  // parent first.
  const Case cases[] = {
      {"root commit", root, 0, {root}},
      {"side commit", side, 0, {side}},
      {"rename, delete, binary", main_tip, 0, {main_tip}},
      {"merge against parent 1", merge, 0, {main_tip, merge}},
      {"merge against parent 2", merge, 1, {side, merge}},
  };
  for (const Case& c : cases) {
    auto files = commit_files(repo.str(), c.commit, c.parent);
    ASSERT_TRUE(files.ok()) << c.what << ": " << files.error().chain();
    EXPECT_EQ(our_counts(*files), git_counts(repo, c.range)) << c.what;
  }
  // Against main_tip's first parent, moved.txt is renamed, gone.txt is deleted, and bin.dat and
  // new.txt are added. So every entry except two is Added.
  auto files = commit_files(repo.str(), main_tip, 0);
  ASSERT_TRUE(files.ok());
  for (const ChangeEntry& f : *files) {
    const ChangeKind expected = f.path == "renamed.txt" ? ChangeKind::Renamed
                                : f.path == "gone.txt"  ? ChangeKind::Deleted
                                                        : ChangeKind::Added;
    EXPECT_EQ(f.kind, expected) << f.path;
  }
  // A parent the commit does not have is refused.
  EXPECT_FALSE(commit_files(repo.str(), main_tip, 1).ok());
  EXPECT_FALSE(commit_files(repo.str(), "not an id", 0).ok());
}

// "STATUS\tPATH[\tOLD PATH]" per file, in the order given.
std::vector<std::string> our_names(const std::vector<ChangeEntry>& files) {
  std::vector<std::string> out;
  for (const ChangeEntry& f : files) {
    // Every kind other than Added, Deleted and Renamed prints as M, the letter git gives a
    // modification, mode changes included.
    const char status = f.kind == ChangeKind::Added     ? 'A'
                        : f.kind == ChangeKind::Deleted ? 'D'
                        : f.kind == ChangeKind::Renamed ? 'R'
                                                        : 'M';
    out.push_back(std::string(1, status) + "\t" + f.path +
                  (f.old_path ? "\t" + *f.old_path : std::string()));
  }
  return out;
}

// The same from `git diff-tree -r -M --name-status -z`, in git's order.
std::vector<std::string> git_names(const TestRepo& repo, const std::string& commit) {
  const std::string out =
      repo.git({"diff-tree", "-r", "-M", "--name-status", "-z", "--no-commit-id", commit});
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t end = out.find('\0'); end != std::string::npos;
       start = end + 1, end = out.find('\0', start))
    fields.push_back(out.substr(start, end - start));
  std::vector<std::string> names;
  for (std::size_t i = 0; i < fields.size();) {
    // Only the first character is the status, because git writes a rename's as R followed by its
    // similarity score.
    const char status = fields[i++][0];
    if (status == 'R') {
      // git gives the old path first. The line is built new path then old, as our_names builds it.
      const std::string old_path = fields[i++];
      names.push_back("R\t" + fields[i++] + "\t" + old_path);
    } else {
      names.push_back(std::string(1, status) + "\t" + fields[i++]);
    }
  }
  return names;
}

// Only the folders that changed are compared; what is listed, and its
// order, is still git's: a change deep under unchanged folders, a mode
// change, a file that becomes a folder and back, a move across folders,
// submodule entries, a folder removed whole and a commit changing nothing.
TEST(CommitFiles, NestedFoldersListWhatGitListsInItsOrder) {
  TestRepo repo;
  std::string long_text;
  for (int i = 0; i < 40; ++i) long_text += "line " + std::to_string(i) + "\n";
  // a-b, a.b and a/c.txt sort differently byte-wise than by folder, so the ordered comparison
  // below tests that.
  repo.commit_files({{"src/a/deep/x.txt", "x\n"},
                     {"src/a/y.txt", "y\n"},
                     {"src/b/long.txt", long_text},
                     {"src/b/z.txt", "z\n"},
                     {"docs/readme.md", "r\n"},
                     {"a-b", "1\n"},
                     {"a.b", "2\n"},
                     {"a/c.txt", "3\n"},
                     {"tool.sh", "echo\n"}},
                    "root");
  std::vector<std::pair<std::string, std::string>> commits;  // (what, id)
  commits.emplace_back("deep edit", repo.commit_files({{"src/a/deep/x.txt", "x2\n"}}, "deep"));
  // Only tool.sh's mode changes.
  repo.git({"update-index", "--chmod=+x", "tool.sh"});
  repo.git({"commit", "-q", "-m", "mode"});
  commits.emplace_back("mode change", repo.head());
  // One commit removes the file a.b, adds a folder of the same name and moves long.txt from src/b
  // to docs.
  repo.git({"rm", "-q", "a.b"});
  repo.git({"mv", "src/b/long.txt", "docs/long.txt"});
  commits.emplace_back("file to folder, move",
                       repo.commit_files({{"a.b/inner.txt", "i\n"}}, "file to folder"));
  repo.git({"rm", "-rq", "a.b"});
  commits.emplace_back("folder to file", repo.commit_files({{"a.b", "back\n"}}, "folder to file"));
  const std::string some_commit = repo.head();
  // --cacheinfo with mode 160000 adds a submodule entry at vendor/lib that points to some_commit,
  // with nothing checked out there.
  repo.git({"update-index", "--add", "--cacheinfo", "160000," + some_commit + ",vendor/lib"});
  repo.git({"commit", "-q", "-m", "submodule"});
  commits.emplace_back("submodule added", repo.head());
  // The entry is repointed to the deep edit's commit.
  repo.git({"update-index", "--cacheinfo", "160000," + commits[0].second + ",vendor/lib"});
  repo.git({"commit", "-q", "-m", "submodule moved"});
  commits.emplace_back("submodule moved", repo.head());
  // All of src/a is removed, including the file under src/a/deep.
  repo.git({"rm", "-rq", "src/a"});
  repo.git({"commit", "-q", "-m", "folder removed"});
  commits.emplace_back("folder removed", repo.head());
  repo.git({"commit", "-q", "--allow-empty", "-m", "nothing"});
  commits.emplace_back("nothing changed", repo.head());

  for (const auto& [what, id] : commits) {
    auto files = commit_files(repo.str(), id, 0, false);
    ASSERT_TRUE(files.ok()) << what << ": " << files.error().chain();
    // Compared in order here, not as sets.
    EXPECT_EQ(our_names(*files), git_names(repo, id)) << what;
  }
}

TEST(CommitFiles, FileDiffIsGitsPatchOfThatFile) {
  TestRepo repo;
  repo.commit_files({{"a.txt", "one\ntwo\n"}, {"b.txt", "b\n"}}, "first");
  const std::string second =
      repo.commit_files({{"a.txt", "one\n2\nthree\n"}, {"b.txt", "b\nb\n"}}, "second");
  auto diff = commit_file_diff(repo.str(), second, 0, "a.txt");
  ASSERT_TRUE(diff.ok()) << diff.error().chain();
  EXPECT_EQ(diff->path, "a.txt");
  // one, two becomes one, 2, three: two is removed, and 2 and three are added.
  EXPECT_EQ(added_count(*diff), 2u);
  EXPECT_EQ(removed_count(*diff), 1u);
  std::vector<std::string> ours;
  for (const DiffLine& l : diff->lines) {
    if (l.kind == DiffLineKind::Added) ours.push_back("+" + std::string(l.text));
    if (l.kind == DiffLineKind::Removed) ours.push_back("-" + std::string(l.text));
  }
  const std::string patch = repo.git({"diff", second + "^", second, "--", "a.txt"});
  std::vector<std::string> gits;
  std::size_t start = 0;
  while (start < patch.size()) {
    const std::size_t end = patch.find('\n', start);
    const std::string line = patch.substr(start, end - start);
    // The +++ and --- lines are file headers, not changed lines, so they are skipped.
    if ((line[0] == '+' || line[0] == '-') && !line.starts_with("+++") && !line.starts_with("---"))
      gits.push_back(line);
    start = end + 1;
  }
  EXPECT_EQ(ours, gits);
  // A path the commit did not change gives an error, not an empty diff.
  EXPECT_FALSE(commit_file_diff(repo.str(), second, 0, "unchanged.txt").ok());
}

}  // namespace
}  // namespace gitclient
