// Opening a repository: a failure names its reason, as git does, instead of
// reading "no git repository" whatever went wrong.
#include "engine/repository.h"

#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "engine/index_ops.h"
#include "support/fault_fixture.h"
#include "support/repo_fixture.h"

namespace gitclient {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::TestRepo;

// Opening fails with `text` as the outermost message, and git refuses the
// same repository with `git_says` in its message.
void expect_refused(const TestRepo& repo, const std::string& text, const std::string& git_says) {
  const auto opened = open_repository(repo.str());
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error().text(), text);
  const auto git = repo.git_result({"status", "--porcelain=v2"});
  EXPECT_EQ(git.status, 128);
  EXPECT_NE(git.err.find(git_says), std::string::npos) << git.err;
}

TEST(OpenRepository, ARepositoryOfAnotherUserIsNamedAsSuch) {
  if (::geteuid() != 0) GTEST_SKIP() << "changing owners needs root";
  const passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  TestRepo repo;
  repo.commit_files({{"a.txt", "one\n"}}, "initial");
  for (const auto& e : fs::recursive_directory_iterator(repo.path())) {
    ASSERT_EQ(::lchown(e.path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  }
  ASSERT_EQ(::chown(repo.path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  const std::string text =
      "the repository at " + repo.str() + " is owned by someone else; add it to safe.directory";
  expect_refused(repo, text, "detected dubious ownership");
  // From a subdirectory too, and through the operations that open it.
  fs::create_directory(repo.path() / "sub");
  EXPECT_EQ(open_repository((repo.path() / "sub").string()).error().text(), text);
  EXPECT_EQ(stage_all(repo.str()).error().text(), text);

  // Once safe.directory names it, both open it.
  TestRepo other;  // git config --global writes into the test's own HOME
  other.git({"config", "--global", "--add", "safe.directory", repo.str()});
  EXPECT_TRUE(open_repository(repo.str()).ok());
  EXPECT_EQ(repo.git_result({"status", "--porcelain=v2"}).status, 0);
  other.git({"config", "--global", "--unset-all", "safe.directory"});
}

TEST(OpenRepository, AConfigurationSyntaxErrorNamesTheLine) {
  TestRepo repo;
  repo.commit_files({{"a.txt", "one\n"}}, "initial");
  const fs::path config = repo.path() / ".git" / "config";
  const std::string before = testing_support::read_bytes(config);
  const auto lines = std::count(before.begin(), before.end(), '\n');
  testing_support::write_bytes(config, before + "[broken\n\tx = 1\n");
  expect_refused(repo,
                 "bad config line " + std::to_string(lines + 1) + " in file " + config.string() +
                     ": missing ']' in section header",
                 "bad config line " + std::to_string(lines + 1) + " in file .git/config");
}

TEST(OpenRepository, NoRepositoryStaysNoRepository) {
  TempDir plain;
  const auto opened = open_repository(plain.str());
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error().text(), "no git repository at or above " + plain.str());
}

TEST(OpenRepository, AFullDiskIsNamedAsSuch) {
  testing_support::SmallTmpfs tmpfs(8 << 20);
  if (!tmpfs.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << tmpfs.why();
  TestRepo source;
  source.commit_files({{"a.txt", "one\n"}}, "initial");
  for (int i = 0; i < 50; ++i) source.write("f" + std::to_string(i) + ".txt", "new\n");
  const fs::path root = tmpfs.path() / "repo";
  fs::copy(source.path(), root, fs::copy_options::recursive);
  ASSERT_EQ(testing_support::fill_up(tmpfs.path() / "filler"), ENOSPC);

  const Status staged = stage_all(root.string());
  ASSERT_FALSE(staged.ok());
  EXPECT_EQ(staged.error().text(), "no space left on device") << staged.error().chain();
  EXPECT_NE(staged.error().chain().find(": No space left on device"), std::string::npos)
      << "the system's own words stay in the chain: " << staged.error().chain();
  // git, on the same full disk, says the same in its own words.
  const auto git = testing_support::run({"git", "add", "-A"}, root);
  EXPECT_NE(git.status, 0);
  EXPECT_NE(git.err.find("No space left on device"), std::string::npos) << git.err;
}

}  // namespace
}  // namespace gitclient
