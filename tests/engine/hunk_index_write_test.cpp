// Staging or unstaging one hunk rewrites the file's entry of the index in one
// write. Cross-checked with `git apply --cached` of the same hunk on indexes
// of several kinds: every entry with its file data (`git ls-files --debug`,
// where a racily clean entry git would smudge shows size 0), the
// resolve-undo data, the tree git writes from the index (a cache tree left
// valid for the file's directories would give the old tree), and status.
#include <sys/inotify.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "diff/line_selection.h"
#include "engine/index_ops.h"
#include "engine/line_ops.h"
#include "support/repo_fixture.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::TestRepo;

std::string thirty_lines() {
  std::string out;
  for (int i = 1; i <= 30; ++i) out += "line " + std::to_string(i) + "\n";
  return out;
}

// Lines 3 and 27 changed: two hunks.
std::string two_hunks() {
  std::string out;
  for (int i = 1; i <= 30; ++i)
    out += (i == 3 || i == 27) ? "changed " + std::to_string(i) + "\n"
                               : "line " + std::to_string(i) + "\n";
  return out;
}

void base(TestRepo& r) {
  r.commit_files({{"d/e/a.txt", thirty_lines()}, {"b.txt", "three\n"}, {"d/c.txt", "c\n"}}, "base");
}

struct IndexKind {
  std::string name;
  std::string file;
  bool unstage;
  std::function<void(TestRepo&)> setup;
};

void PrintTo(const IndexKind& k, std::ostream* os) {
  *os << k.name;
}

const IndexKind kKinds[] = {
    {"valid_cache_tree", "d/e/a.txt", false,
     [](TestRepo& r) {
       base(r);
       r.write("d/e/a.txt", two_hunks());
     }},
    {"valid_cache_tree_unstage", "d/e/a.txt", true,
     [](TestRepo& r) {
       base(r);
       r.write("d/e/a.txt", two_hunks());
       r.git({"add", "d/e/a.txt"});
       r.git({"write-tree"});  // the cache tree is valid again
     }},
    {"new_file_unstaged_whole", "n/new.txt", true,
     [](TestRepo& r) {
       base(r);
       r.write("n/new.txt", "new\n");
       r.git({"add", "n/new.txt"});
       r.git({"write-tree"});
     }},
    {"deleted_file", "d/c.txt", false,
     [](TestRepo& r) {
       base(r);
       r.remove("d/c.txt");
     }},
    {"resolve_undo", "d/e/a.txt", false,
     [](TestRepo& r) {
       base(r);
       r.git({"checkout", "-q", "-b", "other"});
       r.commit_files({{"b.txt", "other\n"}}, "other");
       r.git({"checkout", "-q", "main"});
       r.commit_files({{"b.txt", "main\n"}}, "main");
       r.git_result({"merge", "-q", "other"});  // conflicts in b.txt
       r.write("b.txt", "resolved\n");
       r.git({"add", "b.txt"});  // leaves resolve-undo data
       r.write("d/e/a.txt", two_hunks());
     }},
    {"untracked_cache", "d/e/a.txt", false,
     [](TestRepo& r) {
       base(r);
       r.git({"config", "core.untrackedCache", "true"});
       r.write("u/n.txt", "n\n");
       r.git({"update-index", "--untracked-cache"});
       r.git({"status", "--porcelain"});
       r.write("d/e/a.txt", two_hunks());
     }},
    {"intent_to_add_elsewhere", "d/e/a.txt", false,
     [](TestRepo& r) {
       base(r);
       r.write("later.txt", "later\n");
       r.git({"add", "--intent-to-add", "later.txt"});
       r.write("d/e/a.txt", two_hunks());
     }},
    {"ignore_case_config", "d/e/a.txt", false,
     [](TestRepo& r) {
       base(r);
       r.git({"config", "core.ignorecase", "true"});
       r.write("d/e/a.txt", two_hunks());
     }},
    {"index_version_4", "d/e/a.txt", false,
     [](TestRepo& r) {
       base(r);
       r.git({"update-index", "--index-version", "4"});
       r.write("d/e/a.txt", two_hunks());
     }},
};

// The first hunk of `text`, a one-file patch, with its header.
std::string first_hunk(const std::string& text) {
  const std::size_t first = text.find("\n@@");
  const std::size_t second = text.find("\n@@", first + 1);
  return text.substr(0, second == std::string::npos ? text.size() : second + 1);
}

std::string index_state(const fs::path& repo) {
  std::string out;
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"ls-files", "-s", "--debug"},
                                             {"ls-files", "--resolve-undo"},
                                             {"write-tree"},
                                             {"status", "--porcelain=v2", "--untracked-files=all"},
                                             {"diff", "--name-only"}}) {
    std::vector<std::string> argv{"git"};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto r = testing_support::run(argv, repo);
    out += args[0] + ":\n" + r.out + r.err;
  }
  return out;
}

class HunkIndexWrite : public ::testing::TestWithParam<IndexKind> {};

TEST_P(HunkIndexWrite, AgreesWithGitApplyCached) {
  const IndexKind& k = GetParam();
  TestRepo prepared;
  k.setup(prepared);
  std::vector<std::string> diff{"diff"};
  if (k.unstage) diff.push_back("--cached");
  diff.insert(diff.end(), {"--", k.file});
  const std::string patch = first_hunk(prepared.git(diff));
  ASSERT_NE(patch.find("\n@@"), std::string::npos);

  // Copies keep the file times, so racily clean entries stay so.
  TempDir copies;
  const fs::path ours = copies.path() / "ours";
  const fs::path theirs = copies.path() / "theirs";
  for (const fs::path& to : {ours, theirs})
    ASSERT_EQ(testing_support::run({"cp", "-a", prepared.str(), to.string()}).status, 0);
  const fs::path patch_file = copies.path() / "one.patch";
  std::ofstream(patch_file, std::ios::binary) << patch;
  std::vector<std::string> apply{"git", "apply", "--cached"};
  if (k.unstage) apply.push_back("-R");
  apply.push_back(patch_file.string());
  const auto applied = testing_support::run(apply, theirs);
  ASSERT_EQ(applied.status, 0) << applied.err;

  const auto result = k.unstage ? gitclient::unstage_hunk(ours.string(), k.file, 0)
                                : gitclient::stage_hunk(ours.string(), k.file, 0);
  ASSERT_TRUE(result.ok()) << result.error().chain();
  EXPECT_EQ(index_state(ours), index_state(theirs));
  EXPECT_FALSE(fs::exists(ours / ".git/index.lock"));
}

INSTANTIATE_TEST_SUITE_P(Kinds, HunkIndexWrite, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return info.param.name; });

// What happens to the index and its lock file while an operation runs, as
// inotify reports it: "written index.lock", "moved to index.lock", ...
std::vector<std::string> index_events(const fs::path& git_dir, const std::function<void()>& op) {
  const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return {"inotify unavailable"};
  inotify_add_watch(fd, git_dir.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO);
  op();
  std::vector<std::string> events;
  alignas(inotify_event) char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      const std::string name = event->len > 0 ? event->name : "";
      if (name == "index" || name == "index.lock")
        events.push_back(((event->mask & IN_MOVED_TO) != 0 ? "moved to " : "written ") + name);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  close(fd);
  return events;
}

// A file changed within the second the index was written, with the same
// size, is told apart by its content only ("racily clean"). The index written
// for a hunk must leave git still seeing that change: the entry gets size 0.
// (Checked in place: a copy changes every file's inode, which git notices
// first.)
TEST(HunkIndexWrite, RacilyCleanNeighbourStaysVisibleToGit) {
  TestRepo repo;
  base(repo);
  const auto second = std::chrono::floor<std::chrono::seconds>(fs::file_time_type::clock::now() -
                                                               std::chrono::hours(1));
  fs::last_write_time(repo.path() / "b.txt", second + std::chrono::milliseconds(200));
  repo.git({"update-index", "--refresh"});  // the entry records .200
  repo.write("b.txt", "THREE\n");           // same size
  fs::last_write_time(repo.path() / "b.txt", second + std::chrono::milliseconds(300));
  repo.write("d/e/a.txt", two_hunks());
  fs::last_write_time(repo.path() / ".git/index", second + std::chrono::milliseconds(500));
  ASSERT_EQ(repo.git({"diff", "--name-only"}), "b.txt\nd/e/a.txt\n");

  ASSERT_TRUE(gitclient::stage_hunk(repo.str(), "d/e/a.txt", 0).ok());
  EXPECT_EQ(repo.git({"diff", "--cached", "--name-only"}), "d/e/a.txt\n");
  EXPECT_EQ(repo.git({"diff", "--name-only"}), "b.txt\nd/e/a.txt\n");
}

// The index used to be copied into the lock file and then written for one
// hunk twice (by git_apply, then by the lock), for picked lines once more:
// now the lock file is written once and becomes the index.
TEST(HunkIndexWrite, TheIndexIsWrittenOnce) {
  TestRepo repo;
  base(repo);
  repo.write("d/e/a.txt", two_hunks());
  repo.write("b.txt", "THREE\n");
  repo.git({"add", "b.txt"});
  const std::vector<std::string> once{"written index.lock", "moved to index"};
  const fs::path git_dir = repo.path() / ".git";
  EXPECT_EQ(
      index_events(git_dir,
                   [&] { ASSERT_TRUE(gitclient::stage_hunk(repo.str(), "d/e/a.txt", 1).ok()); }),
      once);
  EXPECT_EQ(
      index_events(git_dir,
                   [&] { ASSERT_TRUE(gitclient::unstage_hunk(repo.str(), "b.txt", 0).ok()); }),
      once);
  EXPECT_EQ(repo.git({"diff", "--cached", "--name-only"}), "d/e/a.txt\n");

  // Picked lines go the same way: the added line 3 of the unstaged diff.
  const auto lines = gitclient::parse_line_selection("+3");
  ASSERT_TRUE(lines.ok());
  EXPECT_EQ(index_events(git_dir,
                         [&] {
                           ASSERT_TRUE(
                               gitclient::stage_lines(repo.str(), "d/e/a.txt", *lines, false).ok());
                         }),
            once);
  EXPECT_NE(repo.git({"diff", "--cached"}).find("+changed 3"), std::string::npos);
}

}  // namespace
