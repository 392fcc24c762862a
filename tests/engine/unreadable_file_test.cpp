// A working file the user cannot read: staging it (alone, by hunk or with
// everything) fails, never reporting success for a change it left out.
// Run in a child process under an unprivileged user id, since root reads
// any file.
#include <git2.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "engine/index_ops.h"
#include "support/repo_fixture.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TestRepo;

constexpr uid_t kNobody = 65534;

// Runs `op` as user nobody; its exit status: 0 success, 1 failure, 2 when
// the user id could not be changed.
int run_as_nobody(const std::string& home, const std::function<gitclient::Status()>& op) {
  const pid_t pid = fork();
  if (pid == 0) {
    // The repository stays root's: the child accepts it as git's
    // safe.directory would.
    git_libgit2_init();
    git_libgit2_opts(GIT_OPT_SET_OWNER_VALIDATION, 0);
    // The test's home directory is root's alone: look for no global
    // configuration in a place the user cannot enter.
    for (const git_config_level_t level : {GIT_CONFIG_LEVEL_GLOBAL, GIT_CONFIG_LEVEL_XDG})
      git_libgit2_opts(GIT_OPT_SET_SEARCH_PATH, level, home.c_str());
    if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(2);
    const gitclient::Status s = op();
    _exit(s.ok() ? 0 : 1);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

void open_to_everyone(const fs::path& root) {
  fs::permissions(root, fs::perms::all);
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_symlink()) continue;
    fs::permissions(entry.path(), entry.is_directory() ? fs::perms::all : fs::perms(0666));
  }
}

struct UnreadableCase {
  const char* name;
  std::function<gitclient::Status(const std::string&)> op;
};

void PrintTo(const UnreadableCase& c, std::ostream* os) {
  *os << c.name;
}

class UnreadableFile : public ::testing::TestWithParam<UnreadableCase> {};

TEST_P(UnreadableFile, StagingFailsAndChangesNothing) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  TestRepo repo;
  repo.write("a.txt", "1\n2\n3\n");
  repo.write("b.txt", "bee\n");
  repo.git({"add", "-A"});
  repo.git({"commit", "-q", "-m", "base"});
  repo.write("a.txt", "1\nTWO\n3\n");
  repo.write("b.txt", "changed bee\n");
  open_to_everyone(repo.path());
  fs::permissions(repo.path() / "a.txt", fs::perms::none);
  // The unprivileged user can stage a readable file here.
  ASSERT_EQ(run_as_nobody(repo.str(), [&] { return gitclient::stage_file(repo.str(), "b.txt"); }),
            0);
  const std::string cached = repo.git({"diff", "--cached"});
  ASSERT_NE(cached, "");

  const int outcome = run_as_nobody(repo.str(), [&] { return GetParam().op(repo.str()); });
  EXPECT_EQ(outcome, 1) << "reported success for a file it could not read";
  EXPECT_EQ(repo.git({"diff", "--cached"}), cached);
  EXPECT_FALSE(fs::exists(repo.path() / ".git" / "index.lock"));
}

INSTANTIATE_TEST_SUITE_P(
    Ops, UnreadableFile,
    ::testing::Values(
        UnreadableCase{"stage_file",
                       [](const std::string& r) { return gitclient::stage_file(r, "a.txt"); }},
        UnreadableCase{"stage_all", [](const std::string& r) { return gitclient::stage_all(r); }},
        UnreadableCase{"stage_hunk",
                       [](const std::string& r) { return gitclient::stage_hunk(r, "a.txt", 0); }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
