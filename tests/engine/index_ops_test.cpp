// Index operations against real repositories, cross-checked with git: each
// case is set up twice, the engine operation runs in one copy and the
// equivalent git command in the other, and the index and status must agree.
#include "engine/index_ops.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/repo_fixture.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::TestRepo;

// Index entries and working-tree status as git sees them.
std::string index_and_status(const TestRepo& repo) {
  // Both sections are NUL-separated (-z), so names with spaces or non-ASCII characters appear
  // verbatim rather than quoted. --untracked-files=all lists each untracked file instead of
  // collapsing a new directory into one entry, so staging one file inside a new directory shows up
  // as a difference.
  return "index:\n" + repo.git({"ls-files", "-s", "-z"}) + "\nstatus:\n" +
         repo.git({"status", "--porcelain=v2", "-z", "--untracked-files=all"});
}

// --literal-pathspecs makes git take the path as a plain name, so "[id].tsx" cannot act as a
// bracket glob matching i.tsx or d.tsx. The result is one porcelain v1 record ending in NUL, e.g.
// "M  a.txt\0", or empty when the path is clean.
std::string status_of(const TestRepo& repo, const std::string& path) {
  return repo.git({"--literal-pathspecs", "status", "--porcelain=v1", "-z", "--untracked-files=all",
                   "--", path});
}

// Adds the owner and group execute bits and keeps all other bits, so git sees a mode change on a
// file whose content is unchanged.
void make_executable(const TestRepo& repo, const std::string& rel) {
  fs::permissions(repo.path() / rel, fs::perms::owner_exec | fs::perms::group_exec,
                  fs::perm_options::add);
}

// Tracked files most cases start from.
void base_commit(TestRepo& repo) {
  // The names cover a space, non-ASCII characters, and "[id].tsx", whose glob reading would also
  // match i.tsx and d.tsx; those two files exist so that a glob match would be caught.
  for (const auto& [path, content] :
       std::vector<std::pair<std::string, std::string>>{{"a.txt", "one\ntwo\nthree\n"},
                                                        {"dir/b.txt", "bee\n"},
                                                        {"with space.txt", "space\n"},
                                                        {"café/naïve ü.txt", "unicode\n"},
                                                        {"tool.sh", "#!/bin/sh\necho hi\n"},
                                                        {"[id].tsx", "export const id = 1;\n"},
                                                        {"i.tsx", "export const i = 1;\n"},
                                                        {"d.tsx", "export const d = 1;\n"}})
    repo.write(path, content);
  // A relative symlink to a.txt, committed as a link entry whose blob is the target text; the
  // retarget and type-change cases start from it.
  fs::create_symlink("a.txt", repo.path() / "link");
  repo.git({"add", "-A"});
  repo.git({"commit", "-q", "-m", "base"});
}

using Op = std::function<gitclient::Status(const std::string& root)>;

// One parameterised case: setup builds the starting repository, engine runs the operation under
// test against the root path, and git holds the arguments that should leave the twin repository in
// the same state.
struct FileCase {
  std::string name;
  std::function<void(TestRepo&)> setup;
  Op engine;
  std::vector<std::string> git;  // the same change made with the git command line
};

// Lets gtest print the case name in failure messages instead of a byte dump of the struct.
void PrintTo(const FileCase& c, std::ostream* os) {
  *os << c.name;
}

class FileOpVsGit : public ::testing::TestWithParam<FileCase> {};

TEST_P(FileOpVsGit, AgreesWithGitCommandLine) {
  const FileCase& c = GetParam();
  TestRepo ours;
  c.setup(ours);
  // The twin is filled by copying ours; copy_symlinks copies links as links instead of following
  // them, so "link" and any dangling symlink stay symlinks in both copies.
  TestRepo theirs(false);
  fs::copy(ours.path(), theirs.path(),
           fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  // Both copies must agree before anything runs, otherwise a later difference could come from the
  // copy rather than from the operation.
  const std::string before = index_and_status(ours);
  ASSERT_EQ(before, index_and_status(theirs)) << "the copies differ";

  const auto result = c.engine(ours.str());
  ASSERT_TRUE(result.ok()) << result.error().chain();
  // Each side changes only its own repository, and the two are never mixed.
  theirs.git(c.git);

  const std::string after = index_and_status(ours);
  // Guards against a case whose setup leaves nothing to do, where both sides would agree
  // trivially.
  EXPECT_NE(before, after) << "the operation changed nothing";
  EXPECT_EQ(after, index_and_status(theirs));
  // The diffs compare the actual content of unstaged and staged changes, not only the entries and
  // flags the porcelain status lists.
  EXPECT_EQ(ours.git({"diff", "--binary"}), theirs.git({"diff", "--binary"}));
  EXPECT_EQ(ours.git({"diff", "--cached", "--binary"}),
            theirs.git({"diff", "--cached", "--binary"}));
}

// Each helper captures the path by value, so the returned Op stays valid after the argument is
// gone.
Op stage(const std::string& f) {
  return [f](const std::string& root) { return gitclient::stage_file(root, f); };
}
Op unstage(const std::string& f) {
  return [f](const std::string& root) { return gitclient::unstage_file(root, f); };
}
Op discard(const std::string& f) {
  return [f](const std::string& root) { return gitclient::discard_file(root, f); };
}
// Puts --literal-pathspecs before the subcommand so every path on the git side is an exact name;
// without it "[id].tsx" would be a glob, and the bracket cases would expect i.tsx and d.tsx to
// change too.
std::vector<std::string> git_lit(std::vector<std::string> args) {
  args.insert(args.begin(), "--literal-pathspecs");
  return args;
}

const FileCase kFileCases[] = {
    // Staging.
    {"stage_modified",
     [](TestRepo& r) {
       base_commit(r);
       r.write("a.txt", "one\n2\nthree\n");
     },
     stage("a.txt"), git_lit({"add", "--", "a.txt"})},
    {"stage_untracked_in_new_dir",
     [](TestRepo& r) {
       base_commit(r);
       r.write("new dir/deep/n.txt", "n\n");
     },
     stage("new dir/deep/n.txt"), git_lit({"add", "--", "new dir/deep/n.txt"})},
    {"stage_deleted",
     [](TestRepo& r) {
       // The file is gone from the working tree but still in the index, so -A is given to make git
       // record the removal for that path.
       base_commit(r);
       r.remove("dir/b.txt");
     },
     stage("dir/b.txt"), git_lit({"add", "-A", "--", "dir/b.txt"})},
    {"stage_space_name",
     [](TestRepo& r) {
       base_commit(r);
       r.write("with space.txt", "x\n");
     },
     stage("with space.txt"), git_lit({"add", "--", "with space.txt"})},
    {"stage_non_ascii_name",
     [](TestRepo& r) {
       base_commit(r);
       r.write("café/naïve ü.txt", "changed\n");
     },
     stage("café/naïve ü.txt"), git_lit({"add", "--", "café/naïve ü.txt"})},
    {"stage_executable_bit",
     [](TestRepo& r) {
       base_commit(r);
       make_executable(r, "tool.sh");
     },
     stage("tool.sh"), git_lit({"add", "--", "tool.sh"})},
    {"stage_retargeted_symlink",
     [](TestRepo& r) {
       base_commit(r);
       // The link keeps its path but gets a new target text, so staging must record a changed link
       // blob rather than the content of dir/b.txt.
       r.remove("link");
       fs::create_symlink("dir/b.txt", r.path() / "link");
     },
     stage("link"), git_lit({"add", "--", "link"})},
    {"stage_dangling_symlink",
     [](TestRepo& r) {
       base_commit(r);
       // The target does not exist, so staging must record the link itself; reading through it
       // would fail.
       fs::create_symlink("missing-target", r.path() / "dangling");
     },
     stage("dangling"), git_lit({"add", "--", "dangling"})},
    {"stage_bracket_name_only",
     [](TestRepo& r) {
       base_commit(r);
       // All three files change, so only a literal match on "[id].tsx" leaves i.tsx and d.tsx
       // unstaged on both sides.
       for (const char* f : {"[id].tsx", "i.tsx", "d.tsx"}) r.write(f, "changed\n");
     },
     stage("[id].tsx"), git_lit({"add", "--", "[id].tsx"})},
    // Unstaging.
    {"unstage_modified",
     [](TestRepo& r) {
       base_commit(r);
       r.write("a.txt", "staged\n");
       r.git({"add", "a.txt"});
     },
     unstage("a.txt"), git_lit({"reset", "-q", "--", "a.txt"})},
    {"unstage_added_file",
     [](TestRepo& r) {
       base_commit(r);
       r.write("new.txt", "new\n");
       r.git({"add", "new.txt"});
     },
     unstage("new.txt"), git_lit({"reset", "-q", "--", "new.txt"})},
    {"unstage_deletion",
     [](TestRepo& r) {
       base_commit(r);
       r.git({"rm", "-q", "dir/b.txt"});
     },
     unstage("dir/b.txt"), git_lit({"reset", "-q", "--", "dir/b.txt"})},
    {"unstage_mode_change",
     [](TestRepo& r) {
       base_commit(r);
       make_executable(r, "tool.sh");
       r.git({"add", "tool.sh"});
     },
     unstage("tool.sh"), git_lit({"reset", "-q", "--", "tool.sh"})},
    {"unstage_file_became_symlink",
     [](TestRepo& r) {
       base_commit(r);
       r.remove("with space.txt");
       fs::create_symlink("a.txt", r.path() / "with space.txt");
       r.git({"add", "with space.txt"});
     },
     unstage("with space.txt"), git_lit({"reset", "-q", "--", "with space.txt"})},
    {"unstage_bracket_name_only",
     [](TestRepo& r) {
       base_commit(r);
       for (const char* f : {"[id].tsx", "i.tsx", "d.tsx"}) r.write(f, "changed\n");
       r.git({"add", "-A"});
     },
     unstage("[id].tsx"), git_lit({"reset", "-q", "--", "[id].tsx"})},
    {"unstage_without_commits",
     [](TestRepo& r) {
       r.write("first.txt", "1\n");
       r.write("second.txt", "2\n");
       r.git({"add", "-A"});
     },
     unstage("first.txt"), git_lit({"rm", "-q", "--cached", "--", "first.txt"})},
    {"unstage_conflicted",
     [](TestRepo& r) {
       // main and side both change c.txt from "base\n", so the merge leaves c.txt with conflict
       // stages; reset -- c.txt replaces them with the HEAD entry.
       r.commit_files({{"c.txt", "base\n"}}, "base");
       r.git({"checkout", "-q", "-b", "side"});
       r.commit_files({{"c.txt", "side\n"}}, "side");
       r.git({"checkout", "-q", "main"});
       r.commit_files({{"c.txt", "main\n"}}, "main");
       r.git_result({"merge", "-q", "side"});  // stops with a conflict
     },
     unstage("c.txt"), git_lit({"reset", "-q", "--", "c.txt"})},
    // Discarding.
    {"discard_modified",
     [](TestRepo& r) {
       base_commit(r);
       r.write("a.txt", "lost\n");
     },
     discard("a.txt"), git_lit({"checkout", "-q", "--", "a.txt"})},
    {"discard_keeps_staged_version",
     [](TestRepo& r) {
       // Index holds "staged\n" and the working tree "edited again\n"; checkout -- restores from
       // the index, not from HEAD, so the staged version must survive.
       base_commit(r);
       r.write("a.txt", "staged\n");
       r.git({"add", "a.txt"});
       r.write("a.txt", "edited again\n");
     },
     discard("a.txt"), git_lit({"checkout", "-q", "--", "a.txt"})},
    {"discard_deleted",
     [](TestRepo& r) {
       base_commit(r);
       r.remove("café/naïve ü.txt");
     },
     discard("café/naïve ü.txt"), git_lit({"checkout", "-q", "--", "café/naïve ü.txt"})},
    {"discard_executable_bit",
     [](TestRepo& r) {
       base_commit(r);
       make_executable(r, "tool.sh");
     },
     discard("tool.sh"), git_lit({"checkout", "-q", "--", "tool.sh"})},
    {"discard_untracked",
     [](TestRepo& r) {
       base_commit(r);
       // keep.txt sits in the same untracked directory and must remain; only the named file may be
       // removed.
       r.write("junk dir/junk.txt", "junk\n");
       r.write("junk dir/keep.txt", "keep\n");
     },
     discard("junk dir/junk.txt"), git_lit({"clean", "-q", "-f", "--", "junk dir/junk.txt"})},
    {"discard_untracked_symlink_not_its_target",
     [](TestRepo& r) {
       // Removing the untracked link must unlink the link only; target.txt and its content stay.
       base_commit(r);
       r.write("target.txt", "keep me\n");
       fs::create_symlink("target.txt", r.path() / "to-target");
     },
     discard("to-target"), git_lit({"clean", "-q", "-f", "--", "to-target"})},
    {"discard_bracket_name_only",
     [](TestRepo& r) {
       base_commit(r);
       for (const char* f : {"[id].tsx", "i.tsx", "d.tsx"}) r.write(f, "changed\n");
     },
     discard("[id].tsx"), git_lit({"checkout", "-q", "--", "[id].tsx"})},
    // Everything at once.
    {"stage_all",
     [](TestRepo& r) {
       // The mix covers an ignored file, a deletion, a new file in a new directory, a mode change
       // and a new symlink. ignored.log stays out on both sides, while .gitignore itself is staged
       // as a new file.
       base_commit(r);
       r.write(".gitignore", "*.log\n");
       r.write("a.txt", "changed\n");
       r.remove("dir/b.txt");
       r.write("new/deep/n.txt", "n\n");
       r.write("ignored.log", "log\n");
       make_executable(r, "tool.sh");
       fs::create_symlink("a.txt", r.path() / "new link");
     },
     [](const std::string& root) { return gitclient::stage_all(root); },
     {"add", "-A"}},
    // One section at a time: tracked changes as `git add -u`, untracked files
    // as adding exactly the files `git ls-files -o --exclude-standard` lists.
    {"stage_tracked",
     [](TestRepo& r) {
       base_commit(r);
       r.write(".gitignore", "*.log\n");
       r.write("a.txt", "changed\n");
       r.remove("dir/b.txt");
       r.write("new/deep/n.txt", "n\n");
       r.write("ignored.log", "log\n");
       make_executable(r, "tool.sh");
     },
     [](const std::string& root) { return gitclient::stage_tracked(root); },
     {"add", "-u"}},
    {"stage_untracked",
     [](TestRepo& r) {
       // The git side names exactly the untracked, non-ignored paths; the tracked edit to a.txt
       // and the deletion must stay unstaged.
       base_commit(r);
       r.write(".gitignore", "*.log\n");
       r.write("a.txt", "changed\n");
       r.remove("dir/b.txt");
       r.write("new/deep/n.txt", "n\n");
       r.write("ignored.log", "log\n");
       fs::create_symlink("a.txt", r.path() / "new link");
     },
     [](const std::string& root) { return gitclient::stage_untracked(root); },
     {"add", "--", ".gitignore", "new/deep/n.txt", "new link"}},
    // (With conflicts stage-all is refused: see conflict_ops_test.cpp.)
    {"stage_all_type_changes",
     [](TestRepo& r) {
       // kind.txt changes type from file to symlink, and nested is a separate repository with its
       // own commit. The -c options give that commit an identity on the command line, so it does
       // not rely on configured settings.
       r.commit_files({{"c.txt", "base\n"}, {"kind.txt", "file\n"}}, "base");
       r.write("c.txt", "changed\n");
       r.remove("kind.txt");
       fs::create_symlink("c.txt", r.path() / "kind.txt");
       r.git({"init", "-q", "nested"});
       r.write("nested/n.txt", "n\n");
       r.git({"-C", "nested", "add", "n.txt"});
       r.git({"-C", "nested", "-c", "user.name=N", "-c", "user.email=n@example.com", "commit", "-q",
              "-m", "nested"});
     },
     // A nested repository stays untracked instead of becoming a gitlink.
     [](const std::string& root) { return gitclient::stage_all(root); },
     {"add", "-A", "--", ".", ":(exclude)nested"}},
    {"unstage_all",
     [](TestRepo& r) {
       // The second write leaves an unstaged edit on top of the staged one; reset empties the
       // staged side but keeps the working tree.
       base_commit(r);
       r.write("a.txt", "changed\n");
       r.remove("dir/b.txt");
       r.write("new.txt", "n\n");
       r.git({"add", "-A"});
       r.write("a.txt", "changed again\n");
     },
     [](const std::string& root) { return gitclient::unstage_all(root); },
     {"reset", "-q"}},
    {"unstage_all_without_commits",
     [](TestRepo& r) {
       // Without a commit the whole index is dropped with rm -r --cached ., which leaves x.txt and
       // sub/y.txt untracked.
       r.write("x.txt", "x\n");
       r.write("sub/y.txt", "y\n");
       r.git({"add", "-A"});
     },
     [](const std::string& root) { return gitclient::unstage_all(root); },
     {"rm", "-r", "-q", "--cached", "."}},
};

// Test names come from the case names, which use only letters, digits and underscores as gtest
// requires.
INSTANTIATE_TEST_SUITE_P(Cases, FileOpVsGit, ::testing::ValuesIn(kFileCases),
                         [](const auto& info) { return info.param.name; });

// A copied repository: every index entry's recorded inode and ctime are
// stale. A same-size edit whose mtime was put back must still be staged,
// and nothing else.
TEST(IndexOps, StageAllInACopiedRepositoryStagesExactlyTheEdits) {
  TestRepo original;
  base_commit(original);
  // Both copies are made from this one settled original.
  original.settled_fingerprint();  // files older than the index: no racy entries
  TestRepo ours(false);
  TestRepo theirs(false);
  for (TestRepo* copy : {&ours, &theirs}) {
    // cp -a keeps modes and mtimes but gives every file a new inode and ctime, and "/." copies the
    // contents, including .git, into the existing directory.
    ASSERT_EQ(testing_support::run({"cp", "-a", original.str() + "/.", copy->str()}).status, 0);
    // Replacing "two" with "TWO" keeps the size at 14 bytes, and the mtime is then put back. Size
    // and mtime match the index entry, so only the content and the stale inode and ctime show the
    // edit.
    const auto mtime = fs::last_write_time(copy->path() / "a.txt");
    copy->write("a.txt", "one\nTWO\nthree\n");  // same size
    fs::last_write_time(copy->path() / "a.txt", mtime);
    // This edit also keeps the size, but its mtime is new.
    copy->write("i.tsx", "export const i = 2;\n");
  }
  ASSERT_TRUE(gitclient::stage_all(ours.str()).ok());
  theirs.git({"add", "-A"});
  EXPECT_EQ(index_and_status(ours), index_and_status(theirs));
  // Exactly the two edited paths are staged; the files with only stale inode and ctime data are
  // not.
  EXPECT_EQ(ours.git({"diff", "--cached", "--name-only"}), "a.txt\ni.tsx\n");
}

TEST(IndexOps, StagingADeletedFileListsItAsStagedDeletion) {
  TestRepo repo;
  base_commit(repo);
  repo.remove("a.txt");
  ASSERT_TRUE(gitclient::stage_file(repo.str(), "a.txt").ok());
  // "D " means a deletion in the index column with nothing pending in the working-tree column.
  EXPECT_EQ(status_of(repo, "a.txt"), std::string("D  a.txt") + '\0');
  // Staging the deletion must not bring the file back.
  EXPECT_FALSE(repo.exists("a.txt"));
}

TEST(IndexOps, UnstagingInRepositoryWithoutCommitsLeavesFileUntracked) {
  TestRepo repo;
  repo.write("first.txt", "1\n");
  repo.git({"add", "first.txt"});
  ASSERT_TRUE(gitclient::unstage_file(repo.str(), "first.txt").ok());
  EXPECT_EQ(status_of(repo, "first.txt"), std::string("?? first.txt") + '\0');
  EXPECT_EQ(repo.read("first.txt"), "1\n");
}

TEST(IndexOps, DiscardOfStagedAndEditedFileKeepsStagedVersion) {
  TestRepo repo;
  base_commit(repo);
  repo.write("a.txt", "staged\n");
  repo.git({"add", "a.txt"});
  repo.write("a.txt", "edited again\n");
  repo.write("i.tsx", "other unstaged work\n");
  ASSERT_TRUE(gitclient::discard_file(repo.str(), "a.txt").ok());
  // Discard restores the staged content, not HEAD's, and touches no other file.
  EXPECT_EQ(repo.read("a.txt"), "staged\n");
  EXPECT_EQ(status_of(repo, "a.txt"), std::string("M  a.txt") + '\0');
  EXPECT_EQ(repo.read("i.tsx"), "other unstaged work\n");
}

// The path is tried in three spellings: absolute, escaping upward with "..", and through a symlink
// inside the working tree that points outside it.
TEST(IndexOps, DiscardNeverReachesOutsideTheWorkingTree) {
  TempDir outside("gc-outside");
  const fs::path victim = outside.path() / "victim.txt";
  std::ofstream(victim) << "precious\n";
  TestRepo repo;
  base_commit(repo);
  // The symlink is untracked, so "outlink/victim.txt" names no file git tracks.
  fs::create_symlink(outside.path(), repo.path() / "outlink");
  for (const std::string& path :
       {victim.string(), "../" + outside.path().filename().string() + "/victim.txt",
        std::string("outlink/victim.txt")}) {
    SCOPED_TRACE(path);
    // A new fingerprint is taken for each spelling, so each path is judged on its own.
    const std::string before = repo.settled_fingerprint();
    const auto result = gitclient::discard_file(repo.str(), path);
    (void)result;  // libgit2 finds no such file; either way nothing may be deleted
    EXPECT_TRUE(fs::exists(victim));
    EXPECT_EQ(repo.state_fingerprint(), before);
  }
}

TEST(IndexOps, DiscardRefusesToDeleteUntrackedNestedRepository) {
  TestRepo repo;
  base_commit(repo);
  repo.git({"init", "-q", "nested"});
  repo.write("nested/work.txt", "work\n");
  // git reports the untracked nested repository as one directory entry, "nested/".
  ASSERT_NE(status_of(repo, "nested").find("?? nested/"), std::string::npos);
  const std::string before = repo.settled_fingerprint();

  // The trailing slash names the directory itself.
  const auto result = gitclient::discard_file(repo.str(), "nested/");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().text(), "remove untracked nested/");
  EXPECT_EQ(repo.read("nested/work.txt"), "work\n");
  // The refusal must leave the whole repository state unchanged.
  EXPECT_EQ(repo.state_fingerprint(), before);
}

// One operation expected to fail, with the outermost error message it must report.
struct FailureCase {
  std::string name;
  Op op;
  std::string text;  // the error's outermost message
};

void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << c.name;
}

class LockedIndex : public ::testing::TestWithParam<FailureCase> {};

// Another git process holds index.lock: the operation fails and leaves the
// index, the working tree, HEAD and the refs exactly as they were.
TEST_P(LockedIndex, FailsAndChangesNothing) {
  const FailureCase& c = GetParam();
  TestRepo repo;
  base_commit(repo);
  // One unstaged hunk in a.txt, one staged hunk in dir/b.txt and an untracked file give every
  // operation, including the hunk ones, real work to do. The lock, not an empty diff, is then the
  // only reason to fail.
  repo.write("a.txt", "one\ntwo\nthree\nfour\n");  // unstaged hunk
  repo.write("dir/b.txt", "staged bee\n");
  repo.git({"add", "dir/b.txt"});  // staged hunk
  repo.write("untracked.txt", "u\n");
  const fs::path lock = repo.path() / ".git" / "index.lock";
  // An empty index.lock is enough: its presence is what marks the index as locked.
  std::ofstream(lock) << "";
  const std::string before = repo.settled_fingerprint();

  const auto result = c.op(repo.str());
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().text(), c.text);
  // Whatever the outermost message, the lock error must still appear somewhere in the chain.
  EXPECT_NE(result.error().chain().find("index is locked"), std::string::npos)
      << result.error().chain();
  fs::remove(lock);
  EXPECT_EQ(repo.state_fingerprint(), before);
}

// Stage operations report this message as their outermost text. The others report a command-style
// label, and the lock message appears only deeper in the chain.
const std::string kLockedText =
    "the index is locked; this might be due to a concurrent or crashed process; "
    "class=Index(10); code=Locked(-14)";

INSTANTIATE_TEST_SUITE_P(
    Ops, LockedIndex,
    ::testing::Values(
        FailureCase{"stage_file", stage("a.txt"), kLockedText},
        FailureCase{"stage_file_untracked", stage("untracked.txt"), kLockedText},
        FailureCase{"unstage_file", unstage("dir/b.txt"), "git reset HEAD -- dir/b.txt"},
        FailureCase{"discard_file", discard("a.txt"), "git restore a.txt"},
        FailureCase{"stage_all", [](const std::string& r) { return gitclient::stage_all(r); },
                    kLockedText},
        FailureCase{"unstage_all", [](const std::string& r) { return gitclient::unstage_all(r); },
                    "git reset HEAD"},
        FailureCase{"stage_hunk",
                    [](const std::string& r) { return gitclient::stage_hunk(r, "a.txt", 0); },
                    "git apply  hunk 0 of a.txt"},
        FailureCase{"unstage_hunk",
                    [](const std::string& r) { return gitclient::unstage_hunk(r, "dir/b.txt", 0); },
                    "git apply (reverse) hunk 0 of dir/b.txt"},
        FailureCase{"discard_hunk",
                    [](const std::string& r) { return gitclient::discard_hunk(r, "a.txt", 0); },
                    "git discard hunk 0 of a.txt"}),
    [](const auto& info) { return info.param.name; });

TEST(IndexOps, EveryOperationReportsMissingRepository) {
  TempDir empty("gc-norepo");
  const std::string expected = "no git repository at or above " + empty.str();
  // Every call is made while the vector is built, so each result is checked even if an earlier one
  // fails.
  const std::vector<std::pair<std::string, gitclient::Status>> results = {
      {"stage_file", gitclient::stage_file(empty.str(), "a")},
      {"unstage_file", gitclient::unstage_file(empty.str(), "a")},
      {"discard_file", gitclient::discard_file(empty.str(), "a")},
      {"stage_all", gitclient::stage_all(empty.str())},
      {"unstage_all", gitclient::unstage_all(empty.str())},
      {"stage_hunk", gitclient::stage_hunk(empty.str(), "a", 0)},
      {"unstage_hunk", gitclient::unstage_hunk(empty.str(), "a", 0)},
      {"discard_hunk", gitclient::discard_hunk(empty.str(), "a", 0)},
  };
  for (const auto& [name, result] : results) {
    SCOPED_TRACE(name);
    ASSERT_FALSE(result.ok());
    // Each operation reports the missing repository with the same message, whatever path or hunk
    // it was given.
    EXPECT_EQ(result.error().text(), expected);
  }
}

TEST(IndexOps, OperationsFromASubdirectoryUseTheEnclosingRepository) {
  TestRepo repo;
  base_commit(repo);
  repo.write("a.txt", "changed\n");
  // The root is dir/, yet "a.txt" must resolve against the enclosing repository's top level, where
  // a.txt lives, not as dir/a.txt.
  ASSERT_TRUE(gitclient::stage_file((repo.path() / "dir").string(), "a.txt").ok());
  EXPECT_EQ(status_of(repo, "a.txt"), std::string("M  a.txt") + '\0');
}

}  // namespace

// A file changed in the same second as the index was written, with the same
// size, is told apart by its content only ("racily clean"); git compares
// whole seconds. Staging another file must leave git still seeing that
// change, also when the entry was recorded a moment before the index was
// written and the file changed between the two.
TEST(IndexOps, StagingKeepsARacilyCleanChangeVisibleToGit) {
  TestRepo repo;
  repo.commit_files({{"a.txt", "one\ntwo\n"}, {"b.txt", "three\n"}}, "base");
  // One whole second an hour in the past, so every timestamp below falls within the same second;
  // at(200) is that second plus 200 ms.
  const auto second = std::chrono::floor<std::chrono::seconds>(fs::file_time_type::clock::now() -
                                                               std::chrono::hours(1));
  const auto at = [&](int ms) { return second + std::chrono::milliseconds(ms); };
  for (const char* name : {"a.txt", "b.txt"}) fs::last_write_time(repo.path() / name, at(200));
  repo.git({"update-index", "--refresh"});  // the entries record .200
  // Both edits keep the size ("two" to "TWO", "three" to "THREE").
  repo.write("a.txt", "one\nTWO\n");        // same size
  repo.write("b.txt", "THREE\n");
  // Both files now show .300 against the entries' .200, and the index itself is set to .500, all
  // in one second.
  for (const char* name : {"a.txt", "b.txt"}) fs::last_write_time(repo.path() / name, at(300));
  fs::last_write_time(repo.path() / ".git/index", at(500));
  ASSERT_EQ(repo.git({"diff", "--name-only"}), "a.txt\nb.txt\n");  // git sees both

  // Staging b.txt rewrites the index. a.txt's entry must not come out looking clean, or git,
  // trusting the stat match, would hide its edit.
  ASSERT_TRUE(gitclient::stage_file(repo.str(), "b.txt").ok());
  EXPECT_EQ(repo.git({"diff", "--cached", "--name-only"}), "b.txt\n");
  EXPECT_EQ(repo.git({"diff", "--name-only"}), "a.txt\n");
}
