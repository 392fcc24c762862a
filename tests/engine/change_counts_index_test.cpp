// The line counts after the first screen read from the index file's
// entries of the listed paths: the same as git's wherever that way is
// taken, and libgit2's diffs (still git's counts) wherever the index file,
// the repository or a path is of a kind only they handle.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/change_counts.h"
#include "engine/repository.h"
#include "engine/snapshot.h"
#include "git_counts.h"
#include "support/repo_fixture.h"

namespace gitclient {
namespace {

using testing::git_counts;
using testing_support::TestRepo;

// git's counts of an untracked file: all its lines added, nothing when
// it is gone or ignored.
LineCounts untracked_counts(const TestRepo& repo, const std::string& path) {
  // A path that no longer exists counts nothing. So does one that git check-ignore -q reports as
  // ignored by exiting with 0, which covers a file ignored only after the lists were read.
  if (!repo.exists(path) || repo.git_result({"check-ignore", "-q", path}).status == 0) return {};
  // Diffing against /dev/null with --no-index gives every line of the file as added. Only the
  // output is read, because git exits with 1 whenever the two sides differ.
  std::istringstream in(
      repo.git_result({"diff", "--no-index", "--numstat", "/dev/null", path}).out);
  std::string added, removed;
  // numstat writes "-" for both counts of a binary file, so scratch/bytes.bin counts nothing.
  // Output that does not parse as two fields gives nothing too.
  if (!(in >> added >> removed) || added == "-") return {};
  return {static_cast<uint32_t>(std::stoul(added)), static_cast<uint32_t>(std::stoul(removed))};
}

// Checks each list position by position: got's i-th count must be git's count for the i-th listed
// path. This holds for the staged, unstaged and untracked lists alike.
void expect_git_counts(const TestRepo& repo, const ChangeLists& lists, const ChangeCounts& got) {
  const auto staged = git_counts(repo, true);
  const auto unstaged = git_counts(repo, false);
  // A size mismatch stops only this one check, since the ASSERT returns from the lambda. Each
  // mismatching count names its path in the failure.
  const auto check = [](const std::vector<LineCounts>& counts, const std::vector<ChangeEntry>& list,
                        const std::function<LineCounts(const std::string&)>& want) {
    ASSERT_EQ(counts.size(), list.size());
    for (std::size_t i = 0; i < list.size(); ++i)
      EXPECT_EQ(counts[i], want(list[i].path)) << list[i].path;
  };
  // Turns one of git's maps into a lookup in which a path git does not report counts as zero added
  // and zero removed. The map is held by reference, so staged and unstaged must outlive every
  // lookup, which they do within this function.
  const auto in = [](const std::map<std::string, LineCounts>& m) {
    return [&m](const std::string& path) { return m.contains(path) ? m.at(path) : LineCounts{}; };
  };
  check(got.staged, lists.staged, in(staged));
  check(got.unstaged, lists.unstaged, in(unstaged));
  // An untracked entry whose path is also listed as unstaged has its
  // counts there; one tracked since the lists were read has git's.
  check(got.untracked, lists.untracked, [&](const std::string& path) {
    for (const ChangeEntry& e : lists.unstaged)
      if (e.path == path) return LineCounts{};
    // ls-files --error-unmatch exits with 0 only for a path in the index. For an untracked entry
    // that means it was added after the lists were read, as scratch/notes.txt is in one case. Its
    // counts are then whatever git reports for it as unstaged.
    if (repo.git_result({"ls-files", "--error-unmatch", path}).status == 0)
      return in(unstaged)(path);
    return untracked_counts(repo, path);
  });
}

// Staged (added, modified, renamed, deleted, executable), unstaged
// (modified, deleted, a staged file changed again, added with intent to
// add) and untracked (text, binary) changes.
void some_changes(TestRepo& repo) {
  repo.commit_files({{"keep.txt", "one\ntwo\nthree\n"},
                     {"gone.txt", "bye\n"},
                     {"moved.txt", "moving\n"},
                     {"dir/both.c", "int a;\nint b;\n"},
                     {"drop.txt", "drop\n"},
                     {"run.sh", "echo\n"}},
                    "base");
  repo.write("new.txt", "fresh\n");
  repo.git({"add", "new.txt"});
  repo.git({"mv", "moved.txt", "renamed.txt"});
  repo.git({"rm", "-q", "drop.txt"});
  repo.write("dir/both.c", "int a;\nint c;\n");
  repo.git({"add", "dir/both.c"});
  // Only the index entry's mode changes, with no line changed.
  repo.git({"update-index", "--chmod=+x", "run.sh"});
  // Written after the staging above, so dir/both.c has two changes. The staged one replaces b with
  // c (1 added, 1 removed), and the unstaged one on top appends int d; (1 added, 0 removed).
  repo.write("dir/both.c", "int a;\nint c;\nint d;\n");
  // In keep.txt, two becomes 2 and four is appended: 2 added and 1 removed against the index.
  repo.write("keep.txt", "one\n2\nthree\nfour\n");
  repo.remove("gone.txt");
  repo.write("later.md", "intent\n");
  // add -N enters later.md with intent to add, so it is listed as an unstaged change rather than
  // as untracked.
  repo.git({"add", "-N", "later.md"});
  repo.write("scratch/notes.txt", "untracked\nlines\n");
  // The NUL byte makes git treat this file as binary.
  repo.write("scratch/bytes.bin", std::string("a\0b\n", 4));
  repo.date_back_working_files();
}

// One scenario. before runs on an empty repository before the lists are read, and after may be
// null. quick is compared with whether count_from_index_file returns counts at all.
struct Case {
  const char* name;
  std::function<void(TestRepo&)> before;  // before the lists are read
  std::function<void(TestRepo&)> after;   // after: what changed since
  bool quick;  // read from the index file's entries (some paths may be left to libgit2)
};

TEST(ChangeCountsFromIndexFile, SameAsGit) {
  const std::vector<Case> cases = {
      {"plain changes", some_changes, nullptr, true},
      {"no commit yet",
       [](TestRepo& repo) {
         repo.write("a.txt", "a\nb\n");
         repo.git({"add", "a.txt"});
         repo.write("a.txt", "a\nc\nd\n");
         repo.write("b.txt", "b\n");
       },
       nullptr, true},
      {"enough files to be counted on more than one thread",
       [](TestRepo& repo) {
         std::vector<std::pair<std::string, std::string>> files;
         // 400 files spread over d0 to d6. Each ends in a line holding its own number, so no two
         // files share content.
         for (int i = 0; i < 400; ++i)
           files.emplace_back("d" + std::to_string(i % 7) + "/f" + std::to_string(i) + ".txt",
                              "a\nb\nc\n" + std::to_string(i) + "\n");
         repo.commit_files(files, "many");
         std::vector<std::string> add{"add"};
         // Every third file (0, 3, 6, ...) is rewritten and staged in a single git add, which
         // gives 134 staged changes.
         for (int i = 0; i < 400; i += 3) {
           add.push_back(files[static_cast<std::size_t>(i)].first);
           repo.write(add.back(), "a\n" + std::to_string(i) + "\nc\n");
         }
         repo.git(add);
         // Then each file is changed by the remainder of i. Those at 2 mod 3 get an unstaged
         // rewrite, those at 0 mod 4 are cut to i mod 5 x's with no newline, and those at 0 mod 9
         // are deleted. The steps stack: file 36 was staged, is cut to one x and is then deleted,
         // while file 20 is rewritten and then emptied.
         for (int i = 0; i < 400; ++i) {
           const std::string& path = files[static_cast<std::size_t>(i)].first;
           if (i % 3 == 2) repo.write(path, "a\n" + std::to_string(i) + "\nc\n");
           if (i % 4 == 0) repo.write(path, std::string(static_cast<std::size_t>(i % 5), 'x'));
           if (i % 9 == 0) repo.remove(path);
         }
         repo.date_back_working_files();
       },
       nullptr, true},
      {"index of version 4",
       [](TestRepo& repo) {
         some_changes(repo);
         repo.write("dir/sub/deeper/x.txt", "x\n");
         repo.write("dir/sub/y.txt", "y\n");
         repo.git({"add", "dir/sub"});
         repo.write("dir/sub/deeper/x.txt", "x\nx\n");
         // Rewrites the index in version 4, which stores each path relative to the path before it.
         // The nested dir/sub paths give that compression something to work on.
         repo.git({"update-index", "--index-version", "4"});
       },
       nullptr, true},
      {"split index",
       [](TestRepo& repo) {
         some_changes(repo);
         // With a split index count_from_index_file gives no counts, and load_change_counts must
         // still give git's.
         repo.git({"update-index", "--split-index"});
       },
       nullptr, false},
      {"sparse checkout: a listed path skipped in the working tree since", some_changes,
       [](TestRepo& repo) {
         // The entry is marked skip-worktree only after the lists were read, and the quick read
         // must still answer with git's counts.
         repo.git({"update-index", "--skip-worktree", "keep.txt"});
       },
       true},
      {"repository ignoring case",
       [](TestRepo& repo) {
         some_changes(repo);
         // With core.ignorecase set, the quick read gives no counts.
         repo.git({"config", "core.ignorecase", "true"});
       },
       nullptr, false},
      {"tracked attributes file",
       [](TestRepo& repo) {
         some_changes(repo);
         // The file sits in elsewhere/, so its -diff rule reaches no listed path. Its presence in
         // the index is still enough for the quick read to give no counts.
         repo.write("elsewhere/.gitattributes", "*.c -diff\n");
         repo.git({"add", "elsewhere/.gitattributes"});
       },
       nullptr, false},
      {"submodule with new commits, staged and not",
       [](TestRepo& repo) {
         some_changes(repo);
         // A repository beside the test repository, used as the source of both submodules.
         const std::string other = repo.str() + "-sub";
         ASSERT_EQ(testing_support::run({"git", "init", "-q", other}).status, 0);
         // Two empty commits, so that each submodule can later be checked out one commit back.
         for (const char* message : {"one", "two"}) {
           ASSERT_EQ(testing_support::run({"git", "-C", other, "-c", "user.name=T", "-c",
                                           "user.email=t@example.com", "commit", "-q",
                                           "--allow-empty", "-m", message})
                         .status,
                     0);
         }
         // protocol.file.allow=always lets submodule add clone from a local path, which git
         // otherwise refuses.
         repo.git({"-c", "protocol.file.allow=always", "submodule", "add", "-q", other, "sub"});
         repo.git({"-c", "protocol.file.allow=always", "submodule", "add", "-q", other, "sub2"});
         repo.git({"commit", "-q", "-m", "submodules"});
         // Checking out HEAD~1 inside each submodule moves it off the commit recorded for it.
         for (const char* sub : {"sub", "sub2"})
           ASSERT_EQ(testing_support::run(
                         {"git", "-C", repo.str() + "/" + sub, "checkout", "-q", "HEAD~1"})
                         .status,
                     0);
         // sub's new commit is staged. sub2's is left unstaged, and sub2 also gains an untracked
         // file inside it.
         repo.git({"add", "sub"});
         repo.write("sub2/dirty.txt", "dirty\n");
         // The source repository is removed, so the counts must come without it.
         ASSERT_EQ(testing_support::run({"rm", "-rf", other}).status, 0);
       },
       nullptr, true},
      {"changed link",
       [](TestRepo& repo) {
         some_changes(repo);
         repo.git({"config", "core.symlinks", "true"});
         repo.commit_files({{"plain.txt", "x\n"}}, "with a link");
         // The link first points to keep.txt. Retargeting it to run.sh changes the target text the
         // link holds.
         ASSERT_EQ(testing_support::run({"ln", "-s", "keep.txt", "link"}, repo.path()).status, 0);
         repo.git({"add", "link"});
         repo.git({"commit", "-q", "-m", "link"});
         repo.remove("link");
         ASSERT_EQ(testing_support::run({"ln", "-s", "run.sh", "link"}, repo.path()).status, 0);
       },
       nullptr, true},
      {"a directory above a listed file became a link",
       [](TestRepo& repo) {
         some_changes(repo);
         // A file with other content under elsewhere/, which dir/both.c will reach once dir is a
         // link to elsewhere.
         repo.write("elsewhere/both.c", "other\nlines\nhere\n");
       },
       [](TestRepo& repo) {
         // After the lists are read, dir is replaced by a link, so the listed dir/both.c now
         // resolves through it.
         ASSERT_EQ(testing_support::run({"rm", "-rf", "dir"}, repo.path()).status, 0);
         ASSERT_EQ(testing_support::run({"ln", "-s", "elsewhere", "dir"}, repo.path()).status, 0);
       },
       true},
      {"racily clean entry",
       [](TestRepo& repo) {
         repo.commit_files({{"r.txt", "one\n"}}, "base");
         repo.write("r.txt", "two\n");
         // r.txt is staged here, and the stamp file then copies r.txt's times as they are at this
         // point.
         repo.git({"add", "r.txt"});
         // The file changes again within the stat data the index holds.
         ASSERT_EQ(testing_support::run({"touch", "-r", "r.txt", ".git/stamp"}, repo.path()).status,
                   0);
         // "six\n" is the same 4 bytes long as the staged "two\n".
         repo.write("r.txt", "six\n");
         // r.txt and the index both get the stamp's times. The entry's stat data then matches the
         // changed file, and the index is no newer than it, so only the content shows the change.
         ASSERT_EQ(
             testing_support::run({"touch", "-r", ".git/stamp", "r.txt", ".git/index"}, repo.path())
                 .status,
             0);
       },
       nullptr, true},
      {"index changed after the lists were read", some_changes,
       [](TestRepo& repo) {
         repo.write("keep.txt", "one\n2\nthree\nfour\nfive\n");
         repo.git({"add", "keep.txt"});
         repo.write("keep.txt", "zero\none\n2\nthree\nfour\nfive\n");
         repo.git({"reset", "-q", "dir/both.c"});
         repo.git({"add", "scratch/notes.txt"});
       },
       true},
      {"untracked file ignored after the lists were read", some_changes,
       [](TestRepo& repo) { repo.write(".git/info/exclude", "notes.txt\n"); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestRepo repo;
    c.before(repo);
    // The lists are read before after runs, so the counting below may work from stale lists.
    const std::optional<ChangeListsRead> read = read_change_lists(repo.str());
    ASSERT_TRUE(read.has_value());
    const ChangeLists lists{read->staged, read->unstaged, read->untracked};
    if (c.after) c.after(repo);

    auto opened = open_repository(repo.str());
    ASSERT_TRUE(opened.ok());
    // An ok result with no value is how the quick read gives no counts. With a value, the counts
    // must be git's for the listed paths.
    const auto quick = count_from_index_file(opened->get(), lists);
    ASSERT_TRUE(quick.ok());
    EXPECT_EQ(quick->has_value(), c.quick);
    if (quick->has_value()) expect_git_counts(repo, lists, **quick);
    // load_change_counts must give git's counts whether or not the quick read gave any.
    const auto counts = load_change_counts(repo.str(), lists);
    ASSERT_TRUE(counts.ok());
    expect_git_counts(repo, lists, *counts);
  }
}

// The flag is already set when counting starts, so the call must return an error instead of
// counts.
TEST(ChangeCountsFromIndexFile, StopsWhenCancelled) {
  TestRepo repo;
  some_changes(repo);
  const std::optional<ChangeListsRead> read = read_change_lists(repo.str());
  ASSERT_TRUE(read.has_value());
  auto opened = open_repository(repo.str());
  ASSERT_TRUE(opened.ok());
  const std::atomic<bool> cancel{true};
  EXPECT_FALSE(
      count_from_index_file(opened->get(), {read->staged, read->unstaged, read->untracked}, &cancel)
          .ok());
}

}  // namespace
}  // namespace gitclient
