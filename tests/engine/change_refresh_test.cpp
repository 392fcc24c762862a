// Reading again the entries of a few paths: the lists come out as a full
// read gives them (order and line counts included), or the full read is
// asked for where a rename could pair a path with another.
#include "engine/change_refresh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "engine/change_counts.h"
#include "engine/snapshot.h"
#include "support/repo_fixture.h"

namespace gitclient {
namespace {

using testing_support::TestRepo;

// The lists as one full read gives them, with their line counts.
ChangeLists full_read(const TestRepo& repo) {
  std::optional<ChangeListsRead> read = read_change_lists(repo.str());
  EXPECT_TRUE(read.has_value());
  ChangeLists lists{read->staged, read->unstaged, read->untracked};
  Result<ChangeCounts> counts = load_change_counts(repo.str(), lists);
  EXPECT_TRUE(counts.ok());
  // take_counts must accept each list's counts. Once the counts are in the entries, describe and
  // == compare line counts as well.
  EXPECT_TRUE(take_counts(lists.staged, counts->staged));
  EXPECT_TRUE(take_counts(lists.unstaged, counts->unstaged));
  EXPECT_TRUE(take_counts(lists.untracked, counts->untracked));
  return lists;
}

// One line per entry with its path, kind number and counts, in list order, so a failed comparison
// shows which entry differs.
std::string describe(const std::vector<ChangeEntry>& list) {
  std::string out;
  for (const ChangeEntry& e : list) {
    out += e.path + " kind " + std::to_string(static_cast<int>(e.kind)) + " +" +
           std::to_string(e.added) + " -" + std::to_string(e.removed) + "\n";
  }
  return out;
}

// One scenario. paths is what the refresh is told has changed, and it may be empty.
struct Case {
  const char* name;
  std::function<void(TestRepo&)> before;  // after the first commit
  std::function<void(TestRepo&)> step;    // what changes the paths
  std::vector<std::string> paths;
  bool read_again;  // false: a full read is asked for
};

// The content of a-b.txt, a/b.txt, b.txt and z.txt in the base commit.
const std::string kLines = "one\ntwo\nthree\nfour\n";

// Names whose order differs between a byte-wise sort and a sort by path
// components, with a modified file, a staged change and an untracked file.
void some_changes(TestRepo& repo) {
  // b.txt: two becomes TWO and five is appended, an unstaged change.
  repo.write("b.txt", "one\nTWO\nthree\nfour\nfive\n");
  // z.txt gains a first line and is staged.
  repo.write("z.txt", "zero\n" + kLines);
  repo.git({"add", "z.txt"});
  repo.write("u1.txt", "untracked\n");
  // .gitignore is untracked itself. Its *.log rule is what makes build.log ignored in one case.
  repo.write(".gitignore", "*.log\n");
}

const std::vector<Case> kCases = {
    {"outside edit of a clean file",
     some_changes,
     [](TestRepo& r) { r.write("a/b.txt", kLines + "more\n"); },
     {"a/b.txt"},
     true},
    {"stage a modified file",
     some_changes,
     [](TestRepo& r) {
       r.git({"add", "b.txt"});
     },
     {"b.txt"},
     true},
    {"unstage a file",
     some_changes,
     [](TestRepo& r) {
       r.git({"reset", "-q", "--", "z.txt"});
     },
     {"z.txt"},
     true},
    {"staged and then changed again",
     some_changes,
     [](TestRepo& r) { r.write("z.txt", "zero\n" + kLines + "again\n"); },
     {"z.txt"},
     true},
    {"edited back to the index",
     some_changes,
     [](TestRepo& r) { r.write("b.txt", kLines); },
     {"b.txt"},
     true},
    {"an untracked file appears",
     some_changes,
     [](TestRepo& r) { r.write("a-b.new", "x\n"); },
     {"a-b.new"},
     true},
    {"an untracked file goes",
     some_changes,
     [](TestRepo& r) { r.remove("u1.txt"); },
     {"u1.txt"},
     true},
    {"several files at once",
     some_changes,
     [](TestRepo& r) {
       r.write("a.b", "changed\n");
       r.write("dir/y.c", "int y = 2;\n");
       r.write("dir/new.c", "int n;\n");
     },
     {"a.b", "dir/y.c", "dir/new.c"},
     true},
    {"an ignored file",
     some_changes,
     [](TestRepo& r) { r.write("build.log", "x\n"); },
     {"build.log"},
     true},
    {"a path with nothing changed", some_changes, [](TestRepo&) {}, {"a-b.txt"}, true},
    {"an outside edit beside a staged rename",
     [](TestRepo& r) {
       some_changes(r);
       r.git({"mv", "a.b", "renamed.b"});
     },
     [](TestRepo& r) { r.write("dir/x.c", "int x = 3;\n"); },
     {"dir/x.c"},
     true},

    {"staged in a terminal",
     some_changes,
     [](TestRepo& r) {
       // No paths are given: git changed only the index, and the lists must still match a full
       // read.
       r.git({"add", "b.txt"});
     },
     {},
     true},
    {"unstaged in a terminal",
     some_changes,
     [](TestRepo& r) {
       r.git({"reset", "-q", "--", "z.txt"});
     },
     {},
     true},
    {"the index written again unchanged",
     some_changes,
     [](TestRepo& r) {
       // Refreshing the index through git changes no listed entry.
       r.git({"update-index", "--really-refresh"}, false);
     },
     {},
     true},
    {"staged in a terminal and a file saved",
     some_changes,
     [](TestRepo& r) {
       r.git({"add", "b.txt"});
       // Both at once: the index changes and a named file is saved.
       r.write("a-b.txt", "saved\n");
     },
     {"a-b.txt"},
     true},

    {"removed from the index in a terminal",
     some_changes,
     [](TestRepo& r) {
       // From this case on, the refresh must return nothing, which asks for a full read.
       r.git({"rm", "-q", "--cached", "a.b"});
     },
     {},
     false},
    {"added in a terminal",
     some_changes,
     [](TestRepo& r) {
       r.git({"add", "u1.txt"});
     },
     {},
     false},
    {"a file saved in a nested repository",
     [](TestRepo& r) {
       some_changes(r);
       r.write("nested/inner.txt", "inner\n");
       // nested/ becomes a repository of its own before the lists are read.
       testing_support::run({"git", "init", "-q"}, r.path() / "nested");
     },
     [](TestRepo& r) { r.write("nested/inner.txt", "changed\n"); },
     {"nested/inner.txt"},
     false},
    {"a tracked file deleted", some_changes, [](TestRepo& r) { r.remove("a.b"); }, {"a.b"}, false},
    {"an untracked file staged",
     some_changes,
     [](TestRepo& r) {
       r.git({"add", "u1.txt"});
     },
     {"u1.txt"},
     false},
    {"the ignore rules changed",
     some_changes,
     [](TestRepo& r) { r.write(".gitignore", "*.log\n*.txt\n"); },
     {".gitignore"},
     false},
    {"a file in the git directory", some_changes, [](TestRepo&) {}, {".git/index"}, false},
    {"staging beside a staged rename",
     [](TestRepo& r) {
       some_changes(r);
       // A staged rename is already in the lists. Staging b.txt beside it needs a full read, while
       // an outside edit beside it (a case above) does not.
       r.git({"mv", "a.b", "renamed.b"});
     },
     [](TestRepo& r) {
       r.git({"add", "b.txt"});
     },
     {"b.txt"},
     false},
    {"an untracked file beside a deletion",
     [](TestRepo& r) {
       some_changes(r);
       // a.b, whose only content is "alpha\n", is deleted. The step then writes moved.b with the
       // same content, which git could pair with a.b as a rename.
       r.remove("a.b");
     },
     [](TestRepo& r) { r.write("moved.b", "alpha\n"); },
     {"moved.b"},
     false},
    {"a file turned into a directory",
     some_changes,
     [](TestRepo& r) {
       // a.b goes as a file and comes back as a folder holding a file.
       r.remove("a.b");
       r.write("a.b/inside.txt", "x\n");
     },
     {"a.b"},
     false},
    {"a file with intent to add",
     [](TestRepo& r) {
       some_changes(r);
       r.write("later.txt", "x\n");
       // An intent-to-add entry in the index is enough to make an unrelated edit need a full read.
       r.git({"add", "-N", "later.txt"});
     },
     [](TestRepo& r) { r.write("b.txt", "other\n"); },
     {"b.txt"},
     false},
};

TEST(ChangeRefresh, ReadsThePathsAgainAsAFullReadDoesOrAsksForIt) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TestRepo repo;
    // Byte-wise '-' < '.' < '/', so a-b.txt, a.b and a/b.txt sort in that order. Compared by first
    // component, a/b.txt ("a") comes first.
    repo.commit_files({{"a-b.txt", kLines},
                       {"a.b", "alpha\n"},
                       {"a/b.txt", kLines},
                       {"b.txt", kLines},
                       {"dir/x.c", "int x;\n"},
                       {"dir/y.c", "int y;\n"},
                       {"z.txt", kLines}},
                      "base");
    c.before(repo);
    // The lists before the step, counts included, are what the refresh starts from.
    const ChangeLists before = full_read(repo);
    // The index print is taken before the step, for the refresh to compare the index against.
    const std::optional<IndexPrint> print = load_snapshot(repo.str())->index_print;
    ASSERT_TRUE(print.has_value());
    c.step(repo);
    ReadAgainRequest request;
    request.paths = c.paths;
    // The pointer is into print, which outlives the call.
    request.index_before = &*print;
    // Asks for the diffs of the paths read again, which are checked below.
    request.every_diff = true;
    const std::optional<ListsReadAgain> again = refresh_change_lists(repo.str(), before, request);
    ASSERT_EQ(again.has_value(), c.read_again);
    // Where a full read is asked for, there is nothing more to compare.
    if (!again) continue;
    const ChangeLists full = full_read(repo);
    EXPECT_EQ(describe(again->lists.staged), describe(full.staged));
    EXPECT_EQ(describe(again->lists.unstaged), describe(full.unstaged));
    EXPECT_EQ(describe(again->lists.untracked), describe(full.untracked));
    // describe shows the first difference readably; == compares whole entries, including any field
    // describe leaves out.
    EXPECT_TRUE(again->lists.staged == full.staged && again->lists.unstaged == full.unstaged &&
                again->lists.untracked == full.untracked);
    // The diffs: each side's diff of every path read again where it has
    // one, the same as computed on its own.
    std::size_t expected_diffs = 0;
    for (const auto* list : {&full.staged, &full.unstaged, &full.untracked}) {
      for (const ChangeEntry& e : *list) {
        // Only entries whose path the refresh reports as read again need a diff.
        if (std::find(again->paths.begin(), again->paths.end(), e.path) == again->paths.end())
          continue;
        Result<std::optional<FileDiff>> alone = load_file_diff(repo.str(), e);
        ASSERT_TRUE(alone.ok() && alone->has_value());
        // Diffs are keyed by path and side, so a path that is both staged and unstaged, like z.txt
        // in one case, has two.
        const auto it = again->diffs.find({e.path, e.area == ChangeArea::Staged});
        ASSERT_NE(it, again->diffs.end()) << e.path;
        EXPECT_EQ(*it->second.text, *(*alone)->text);
        ++expected_diffs;
      }
    }
    // There are no diffs beyond those counted, so every diff belongs to an entry of a path read
    // again.
    EXPECT_EQ(again->diffs.size(), expected_diffs);
    // The print returned is that of the index as it is now, so a later refresh can start from it.
    EXPECT_TRUE(again->index_print == load_snapshot(repo.str())->index_print);
  }
}

}  // namespace
}  // namespace gitclient
