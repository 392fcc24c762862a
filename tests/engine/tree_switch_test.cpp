// Switching branches where the two trees differ in shape, mode, links,
// filters and submodules, with local work in the way or beside: the engine's
// checkout and `git checkout` run on twin repositories and must leave the
// same HEAD, index, status and working tree, or both refuse.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/branch_ops.h"
#include "support/repo_fixture.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TestRepo;
using testing_support::trim_newlines;

using Step = std::function<void(TestRepo&)>;

struct SwitchCase {
  std::string name;
  Step main;    // committed on main
  Step target;  // committed on the branch "target", made from main
  Step local;   // done on main afterwards, not committed
  bool detached = false;
};

void commit_all(TestRepo& repo, const std::string& message) {
  repo.git({"add", "-A"});
  repo.git({"commit", "-q", "--allow-empty", "-m", message});
}

void link(const TestRepo& repo, const std::string& rel, const std::string& to) {
  fs::remove(repo.path() / rel);
  fs::create_symlink(to, repo.path() / rel);
}

void make_executable(const TestRepo& repo, const std::string& rel) {
  fs::permissions(repo.path() / rel, fs::perms::owner_exec | fs::perms::group_exec,
                  fs::perm_options::add);
}

// A submodule entry pointing at `id` (no submodule checked out: an empty
// directory stands where it would be).
void gitlink(TestRepo& repo, const std::string& rel, const std::string& id) {
  fs::create_directories(repo.path() / rel);
  repo.git({"update-index", "--add", "--cacheinfo", "160000," + id + "," + rel});
}

// Every path of the working tree outside .git: kind, executable bit and
// content or link target; empty directories too.
std::string working_tree(const TestRepo& repo) {
  std::vector<std::string> lines;
  for (auto it = fs::recursive_directory_iterator(repo.path()); it != fs::end(it); ++it) {
    const fs::path rel = fs::relative(it->path(), repo.path());
    if (rel == ".git") {
      it.disable_recursion_pending();
      continue;
    }
    const auto status = it->symlink_status();
    std::string line = rel.string();
    if (fs::is_symlink(status)) {
      line += " -> " + fs::read_symlink(it->path()).string();
    } else if (fs::is_directory(status)) {
      line += "/";
    } else {
      const bool exec = (status.permissions() & fs::perms::owner_exec) != fs::perms::none;
      line += std::string(exec ? " x " : " - ") + repo.read(rel.string());
    }
    lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const auto& line : lines) out += line + "\n";
  return out;
}

std::string repository_state(const TestRepo& repo) {
  return "HEAD " + trim_newlines(repo.git_result({"symbolic-ref", "-q", "HEAD"}).out) + " " +
         trim_newlines(repo.git({"rev-parse", "HEAD"})) + "\nindex:\n" +
         repo.git({"ls-files", "-s", "-t"}) + "\nstatus:\n" +
         repo.git({"status", "--porcelain=v2", "--untracked-files=all", "--ignored"}) +
         "\ndiff:\n" + repo.git({"diff", "--binary"}) + "\ncached:\n" +
         repo.git({"diff", "--cached", "--binary"}) + "\nfiles:\n" + working_tree(repo);
}

// The paths git names in its refusal (one a line, after a tab).
std::vector<std::string> refused_paths(const std::string& err) {
  std::vector<std::string> paths;
  std::size_t start = 0;
  while (start < err.size()) {
    std::size_t end = err.find('\n', start);
    if (end == std::string::npos) end = err.size();
    if (err[start] == '\t') paths.push_back(err.substr(start + 1, end - start - 1));
    start = end + 1;
  }
  return paths;
}

void PrintTo(const SwitchCase& c, std::ostream* os) {
  *os << c.name;
}

class SwitchVsGit : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(SwitchVsGit, LeavesWhatGitCheckoutLeaves) {
  const SwitchCase& c = GetParam();
  TestRepo ours;
  ours.write("base.txt", "base\n");
  c.main(ours);
  commit_all(ours, "main");
  ours.git({"checkout", "-q", "-b", "target"});
  c.target(ours);
  commit_all(ours, "target");
  const std::string target_id = trim_newlines(ours.git({"rev-parse", "HEAD"}));
  ours.git({"checkout", "-q", "main"});
  c.local(ours);
  ours.date_back_working_files();
  TestRepo theirs(false);
  fs::copy(ours.path(), theirs.path(),
           fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  const std::string before = ours.settled_fingerprint();
  theirs.settled_fingerprint();

  const std::string name = c.detached ? target_id : "target";
  const auto result = gitclient::checkout_branch(ours.str(), name);
  const auto git = theirs.git_result({"checkout", "-q", name});
  if (git.status != 0) {
    ASSERT_FALSE(result.ok()) << "git refused: " << git.err;
    EXPECT_EQ(ours.state_fingerprint(), before);
    for (const std::string& path : refused_paths(git.err))
      EXPECT_NE(result.error().chain().find(path), std::string::npos)
          << path << " not named in: " << result.error().chain();
    return;
  }
  ASSERT_TRUE(result.ok()) << result.error().chain();
  EXPECT_EQ(repository_state(ours), repository_state(theirs));
}

const SwitchCase kCases[] = {
    {"files_added_changed_and_removed_with_emptied_directories_pruned",
     [](TestRepo& r) {
       r.write("keep.txt", "keep\n");
       r.write("gone/deep/only.txt", "only\n");
       r.write("half/stays.txt", "stays\n");
       r.write("half/goes.txt", "goes\n");
     },
     [](TestRepo& r) {
       r.write("keep.txt", "changed\n");
       r.remove("gone/deep/only.txt");
       r.remove("half/goes.txt");
       r.write("new/dir/file.txt", "new\n");
     },
     [](TestRepo&) {}},
    {"file_becomes_directory", [](TestRepo& r) { r.write("a", "file\n"); },
     [](TestRepo& r) {
       r.remove("a");
       r.write("a/b", "inside\n");
     },
     [](TestRepo&) {}},
    {"directory_becomes_file",
     [](TestRepo& r) {
       r.write("d/x", "x\n");
       r.write("d/y/z", "z\n");
     },
     [](TestRepo& r) {
       fs::remove_all(r.path() / "d");
       r.write("d", "now a file\n");
     },
     [](TestRepo&) {}},
    {"untracked_file_where_the_target_has_a_directory", [](TestRepo&) {},
     [](TestRepo& r) { r.write("n/b", "tracked\n"); }, [](TestRepo& r) { r.write("n", "mine\n"); }},
    {"untracked_directory_where_the_target_has_a_file", [](TestRepo&) {},
     [](TestRepo& r) { r.write("n", "tracked\n"); },
     [](TestRepo& r) { r.write("n/mine.txt", "mine\n"); }},
    {"untracked_file_in_a_directory_the_target_removes",
     [](TestRepo& r) { r.write("dir/f.txt", "f\n"); }, [](TestRepo& r) { r.remove("dir/f.txt"); },
     [](TestRepo& r) { r.write("dir/mine.txt", "mine\n"); }},
    {"untracked_file_in_a_directory_that_becomes_a_file",
     [](TestRepo& r) { r.write("dir/f.txt", "f\n"); },
     [](TestRepo& r) {
       fs::remove_all(r.path() / "dir");
       r.write("dir", "file\n");
     },
     [](TestRepo& r) { r.write("dir/mine.txt", "mine\n"); }},
    {"ignored_file_in_the_way_is_replaced", [](TestRepo& r) { r.write(".gitignore", "*.log\n"); },
     [](TestRepo& r) { r.write("build.log", "tracked\n"); },
     [](TestRepo& r) { r.write("build.log", "ignored\n"); }},
    {"modified_file_the_trees_agree_on_is_kept",
     [](TestRepo& r) {
       r.write("same.txt", "same\n");
       r.write("changes.txt", "main\n");
     },
     [](TestRepo& r) { r.write("changes.txt", "target\n"); },
     [](TestRepo& r) {
       r.write("same.txt", "edited\n");
       r.write("staged.txt", "new\n");
       r.git({"add", "staged.txt"});
       r.write("untracked.txt", "mine\n");
     }},
    {"staged_and_modified_file_the_trees_agree_on_is_kept",
     [](TestRepo& r) {
       r.write("same.txt", "same\n");
       r.write("changes.txt", "main\n");
     },
     [](TestRepo& r) { r.write("changes.txt", "target\n"); },
     [](TestRepo& r) {
       r.write("same.txt", "staged\n");
       r.git({"add", "same.txt"});
       r.write("same.txt", "staged and edited\n");
     }},
    {"modified_file_the_switch_changes_is_refused",
     [](TestRepo& r) { r.write("changes.txt", "main\n"); },
     [](TestRepo& r) { r.write("changes.txt", "target\n"); },
     [](TestRepo& r) { r.write("changes.txt", "local\n"); }},
    {"modified_file_in_a_directory_the_target_replaces_is_refused",
     [](TestRepo& r) { r.write("d/x", "x\n"); },
     [](TestRepo& r) {
       fs::remove_all(r.path() / "d");
       r.write("d", "file\n");
     },
     [](TestRepo& r) { r.write("d/x", "edited\n"); }},
    {"staged_new_file_where_the_target_adds_another_is_refused", [](TestRepo&) {},
     [](TestRepo& r) { r.write("added.txt", "target\n"); },
     [](TestRepo& r) {
       r.write("added.txt", "mine\n");
       r.git({"add", "added.txt"});
     }},
    {"staged_new_file_equal_to_the_target", [](TestRepo&) {},
     [](TestRepo& r) { r.write("added.txt", "same\n"); },
     [](TestRepo& r) {
       r.write("added.txt", "same\n");
       r.git({"add", "added.txt"});
     }},
    {"staged_target_content_with_a_different_working_file_is_kept",
     [](TestRepo& r) { r.write("changes.txt", "main\n"); },
     [](TestRepo& r) { r.write("changes.txt", "target\n"); },
     [](TestRepo& r) {
       r.write("changes.txt", "target\n");
       r.git({"add", "changes.txt"});
       r.write("changes.txt", "edited after staging\n");
     }},
    {"untracked_copy_of_a_file_the_target_removes_is_refused",
     [](TestRepo& r) { r.write("gone.txt", "main\n"); }, [](TestRepo& r) { r.remove("gone.txt"); },
     [](TestRepo& r) {
       r.git({"rm", "-q", "--cached", "gone.txt"});
     }},
    {"deleted_file_the_switch_changes_is_written_anew",
     [](TestRepo& r) { r.write("changes.txt", "main\n"); },
     [](TestRepo& r) { r.write("changes.txt", "target\n"); },
     [](TestRepo& r) { r.remove("changes.txt"); }},
    {"deleted_file_the_switch_removes", [](TestRepo& r) { r.write("gone.txt", "main\n"); },
     [](TestRepo& r) { r.remove("gone.txt"); }, [](TestRepo& r) { r.remove("gone.txt"); }},
    {"executable_bit_and_links",
     [](TestRepo& r) {
       r.write("run.sh", "#!/bin/sh\n");
       r.write("tool.sh", "#!/bin/sh\n");
       make_executable(r, "tool.sh");
       link(r, "link", "base.txt");
       r.write("becomes-link", "file\n");
     },
     [](TestRepo& r) {
       make_executable(r, "run.sh");
       fs::permissions(r.path() / "tool.sh", fs::perms::owner_exec | fs::perms::group_exec,
                       fs::perm_options::remove);
       link(r, "link", "run.sh");
       link(r, "new-link", "missing");
       link(r, "becomes-link", "base.txt");
     },
     [](TestRepo&) {}},
    {"line_endings_and_attributes",
     [](TestRepo& r) {
       r.write(".gitattributes", "*.txt text eol=crlf\n*.bin -text\n");
       r.write("lines.txt", "one\ntwo\n");
     },
     [](TestRepo& r) {
       r.write("lines.txt", "one\ntwo\nthree\n");
       r.write("new.txt", "fresh\n");
       r.write("raw.bin", "a\nb\n");
     },
     [](TestRepo&) {}},
    {"attributes_arriving_with_the_switch",
     [](TestRepo& r) {
       r.write("changed.txt", "one\n");
       r.write("untouched.txt", "one\n");
     },
     [](TestRepo& r) {
       r.write(".gitattributes", "*.txt text eol=crlf\n");
       r.write("changed.txt", "one\ntwo\n");
     },
     [](TestRepo&) {}},
    {"submodule_entry_moves", [](TestRepo& r) { gitlink(r, "sub", std::string(40, '1')); },
     [](TestRepo& r) { gitlink(r, "sub", std::string(40, '2')); }, [](TestRepo&) {}},
    {"skip_worktree_entry_the_trees_agree_on",
     [](TestRepo& r) {
       r.write("sparse.txt", "sparse\n");
       r.write("changes.txt", "main\n");
     },
     [](TestRepo& r) { r.write("changes.txt", "target\n"); },
     [](TestRepo& r) {
       r.git({"update-index", "--skip-worktree", "sparse.txt"});
       r.remove("sparse.txt");
     }},
    {"skip_worktree_entry_the_switch_changes", [](TestRepo& r) { r.write("sparse.txt", "main\n"); },
     [](TestRepo& r) { r.write("sparse.txt", "target\n"); },
     [](TestRepo& r) {
       r.git({"update-index", "--skip-worktree", "sparse.txt"});
       r.remove("sparse.txt");
     }},
    {"detached_at_the_target_commit", [](TestRepo& r) { r.write("changes.txt", "main\n"); },
     [](TestRepo& r) {
       r.write("changes.txt", "target\n");
       r.write("sub/added.txt", "added\n");
     },
     [](TestRepo& r) { r.write("untracked.txt", "mine\n"); }, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, SwitchVsGit, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

}  // namespace
