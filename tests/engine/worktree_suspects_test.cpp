#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/repository.h"
#include "engine/worktree_suspects.h"
#include "support/git_handles.h"
#include "support/repo_fixture.h"

namespace gitclient {
namespace {

namespace fs = std::filesystem;
using testing_support::TestRepo;

void commit_tree(TestRepo& repo) {
  repo.commit_files({{"a.txt", "a\n"},
                     {"dir/b.txt", "b\n"},
                     {"dir/c.txt", "c\n"},
                     {"dir/sub/d.txt", "d\n"},
                     {"keep/e.txt", "e\n"},
                     {"keep/f.txt", "f\n"}},
                    "tree");
  // No file of the index's own second is left.
  repo.date_back_working_files();
  repo.git({"update-index", "-q", "--refresh"});
}

std::optional<WorktreeSuspects> suspects_of(const TestRepo& repo, std::size_t threads = 1) {
  auto handle = open_repository(repo.str());
  EXPECT_TRUE(handle.ok());
  if (!handle.ok()) return std::nullopt;
  return worktree_suspects(handle.value().get(), threads);
}

// The paths git status lists as changed in the working tree or untracked.
std::vector<std::string> git_worktree_paths(const TestRepo& repo) {
  std::vector<std::string> out;
  std::istringstream lines(repo.git({"status", "--porcelain", "-uall", "--no-renames"}));
  for (std::string line; std::getline(lines, line);) {
    if (line.size() > 3 && (line[1] != ' ' || line[0] == '?')) out.push_back(line.substr(3));
  }
  return out;
}

// Only the files whose stat data changed and the names the index does not
// hold are suspects, whole untracked directories by their name; every
// change git sees lies under one of them.
TEST(WorktreeSuspects, ChangedFilesAndNamesTheIndexLacks) {
  TestRepo repo;
  commit_tree(repo);
  const auto none = suspects_of(repo);
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->paths.empty());

  repo.write("dir/b.txt", "b changed\n");
  fs::remove(repo.path() / "dir" / "c.txt");
  fs::remove_all(repo.path() / "dir" / "sub");
  repo.write("dir/u.txt", "untracked\n");
  repo.write("new/deep/u.txt", "an untracked directory\n");
  fs::permissions(repo.path() / "keep" / "e.txt", fs::perms::owner_exec, fs::perm_options::add);
  // In parts side by side too: a part can start or end inside a directory.
  for (const std::size_t threads : {1u, 2u, 3u, 5u}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    const auto found = suspects_of(repo, threads);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->paths, (std::vector<std::string>{"dir/b.txt", "dir/c.txt", "dir/sub/d.txt",
                                                      "dir/u.txt", "keep/e.txt", "new"}));
    EXPECT_EQ(found->tracked, 4u);
    EXPECT_EQ(found->untracked, 2u);
    const std::set<std::string> names(found->paths.begin(), found->paths.end());
    for (const std::string& path : git_worktree_paths(repo)) {
      EXPECT_TRUE(names.count(path) != 0 || names.count(path.substr(0, path.find('/'))) != 0)
          << path;
    }
  }
}

// A file written in the second the index was written may have changed
// after the index recorded it, with the same stat data: it is a suspect.
TEST(WorktreeSuspects, FilesOfTheIndexsSecondAreSuspects) {
  TestRepo repo;
  commit_tree(repo);
  repo.write("keep/f.txt", "f again\n");
  repo.git({"add", "keep/f.txt"});
  fs::last_write_time(repo.path() / ".git" / "index",
                      fs::last_write_time(repo.path() / "keep" / "f.txt"));
  const auto found = suspects_of(repo);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->paths, std::vector<std::string>{"keep/f.txt"});
}

// Where a status could see a change the stat data does not show, or a
// name the suspects would not cover, there are none to read.
TEST(WorktreeSuspects, NoneWhereAStatusCouldSeeMore) {
  struct Case {
    const char* name;
    std::function<void(TestRepo&)> change;
  };
  const std::vector<Case> cases{
      {"a file where the index has a directory",
       [](TestRepo& r) {
         fs::remove_all(r.path() / "dir" / "sub");
         r.write("dir/sub", "a file\n");
       }},
      {"a link where the index has a directory",
       [](TestRepo& r) {
         fs::remove_all(r.path() / "keep");
         fs::create_symlink("dir", r.path() / "keep");
       }},
      {"a directory where the index has a file",
       [](TestRepo& r) {
         fs::remove(r.path() / "a.txt");
         r.write("a.txt/inner.txt", "a directory\n");
       }},
      {"a repository inside a tracked directory",
       [](TestRepo& r) {
         r.git({"init", "-q", "dir"});
       }},
      {"modes not trusted",
       [](TestRepo& r) {
         r.git({"config", "core.filemode", "false"});
       }},
      {"links not made",
       [](TestRepo& r) {
         r.git({"config", "core.symlinks", "false"});
       }},
      {"case ignored",
       [](TestRepo& r) {
         r.git({"config", "core.ignorecase", "true"});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestRepo repo;
    commit_tree(repo);
    ASSERT_TRUE(suspects_of(repo).has_value());
    c.change(repo);
    EXPECT_FALSE(suspects_of(repo).has_value());
    EXPECT_FALSE(suspects_of(repo, 3).has_value());
  }
}

}  // namespace
}  // namespace gitclient
