// Cloning end to end over HTTPS (lighttpd + git http-backend with a test CA)
// and SSH (sshd + ssh-agent): the clone checked with git, refusals and
// what a failed or cancelled clone leaves behind.
#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "engine/clone_ops.h"
#include "http_test_support.h"
#include "ssh_test_support.h"

namespace {

using namespace http_test;
using gitclient::clone_folder_name;
using gitclient::clone_repository;
using gitclient::CloneProgress;

// Sets a value in the user's global git configuration for the test's span.
class GlobalSetting {
 public:
  GlobalSetting(std::string key, const std::string& value) : key_(std::move(key)) {
    EXPECT_EQ(run({"git", "config", "--global", key_, value}).status, 0);
  }
  ~GlobalSetting() { run({"git", "config", "--global", "--unset", key_}); }

 private:
  std::string key_;
};

class CloneHttpsTest : public ::testing::Test {
 protected:
  CloneHttpsTest()
      : server_(
            Lighttpd::Options{std::make_pair(ca_.server_cert(), ca_.server_key()), std::nullopt}),
        bare_(make_bare(server_.repos(), "project.git")) {
    seed_and_point(seed_, bare_, server_.url("project.git"));
  }
  TestCa ca_;
  Lighttpd server_;
  fs::path bare_;
  TestRepo seed_;
  TempDir target_{"gc-clone"};
};

TEST_F(CloneHttpsTest, ClonesWithTheTrustedCaAndReportsProgress) {
  GlobalSetting ca("http.sslCAInfo", ca_.ca().string());
  CloneProgress progress;
  const fs::path dest = target_.path() / "nested" / "project";
  auto cloned = clone_repository(server_.url("project.git"), dest.string(), progress);
  ASSERT_TRUE(cloned.ok()) << cloned.error().chain();
  EXPECT_EQ(*cloned, dest.string());
  EXPECT_EQ(git_in(dest, {"rev-parse", "HEAD"}), git_in(bare_, {"rev-parse", "main"}));
  EXPECT_EQ(git_in(dest, {"symbolic-ref", "HEAD"}), "refs/heads/main");
  EXPECT_EQ(git_in(dest, {"status", "--porcelain=v2"}), "");
  EXPECT_EQ(git_in(dest, {"config", "remote.origin.url"}), server_.url("project.git"));
  EXPECT_EQ(git_in(dest, {"rev-parse", "--abbrev-ref", "main@{upstream}"}), "origin/main");
  EXPECT_GT(progress.total_objects.load(), 0u);
  EXPECT_EQ(progress.received_objects.load(), progress.total_objects.load());
  EXPECT_GT(progress.received_bytes.load(), 0u);
}

TEST_F(CloneHttpsTest, UntrustedServerFailsAndLeavesNoFolder) {
  CloneProgress progress;
  const fs::path dest = target_.path() / "project";
  auto cloned = clone_repository(server_.url("project.git"), dest.string(), progress);
  ASSERT_FALSE(cloned.ok());
  EXPECT_NE(cloned.error().chain().find("git clone " + server_.url("project.git")),
            std::string::npos)
      << cloned.error().chain();
  EXPECT_FALSE(fs::exists(dest));
  // git refuses too.
  EXPECT_NE(run({"git", "clone", "-q", server_.url("project.git"), dest.string()}).status, 0);
}

TEST_F(CloneHttpsTest, CancelledCloneLeavesAnExistingEmptyFolderEmpty) {
  GlobalSetting ca("http.sslCAInfo", ca_.ca().string());
  const fs::path dest = target_.path() / "kept";
  fs::create_directories(dest);
  CloneProgress progress;
  progress.cancel = true;
  auto cloned = clone_repository(server_.url("project.git"), dest.string(), progress);
  ASSERT_FALSE(cloned.ok());
  EXPECT_EQ(cloned.error().chain(), "clone cancelled");
  ASSERT_TRUE(fs::is_directory(dest));
  EXPECT_TRUE(fs::is_empty(dest));
}

TEST_F(CloneHttpsTest, NonEmptyDestinationIsRefusedAndKept) {
  const fs::path dest = target_.path() / "busy";
  fs::create_directories(dest);
  write_file(dest / "keep.txt", "mine\n");
  CloneProgress progress;
  auto cloned = clone_repository(server_.url("project.git"), dest.string(), progress);
  ASSERT_FALSE(cloned.ok());
  EXPECT_EQ(cloned.error().chain(), "destination path '" + dest.string() +
                                        "' already exists and is not an empty directory");
  EXPECT_EQ(read_file(dest / "keep.txt"), "mine\n");
  const RunResult git = run({"git", "clone", server_.url("project.git"), dest.string()});
  EXPECT_NE(git.err.find("already exists and is not an empty directory"), std::string::npos);
}

TEST(CloneFolderName, FollowsGit) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://example.com/group/project.git", "project"},
      {"https://example.com/group/project/", "project"},
      {"ssh://git@example.com:2222/srv/repo.git/", "repo"},
      {"git@example.com:team/tool.git", "tool"},
      {"/srv/git/local/.git", "local"},
      {"https://example.com/", "example.com"},
  };
  for (const auto& [url, name] : cases) EXPECT_EQ(clone_folder_name(url), name) << url;
}

std::string current_user() {
  const passwd* pw = getpwuid(getuid());
  return pw != nullptr ? pw->pw_name : "root";
}

TEST(CloneSshTest, ClonesThroughTheSshTransport) {
  testing_support::TempDir keys("gc-keys");
  testing_support::TempDir repos("gc-repos");
  ssh_test::Agent agent;
  ssh_test::ScopedEnv sock("SSH_AUTH_SOCK", agent.socket());
  const ssh_test::KeyPair key = ssh_test::make_key(keys.path(), "id_ed25519", "ed25519");
  agent.add(key);
  const fs::path bare = repos.path() / "project.git";
  git_in(repos.path(), {"init", "-q", "--bare", "-b", "main", bare.string()});
  TestRepo seed;
  seed.commit_files({{"README.md", "hello\n"}}, "initial");
  seed.git({"push", "-q", bare.string(), "main:main"});
  ssh_test::SshServer server(std::vector<ssh_test::KeyPair>{key}, std::vector<std::string>{});
  ASSERT_TRUE(server.started()) << server.start_error();
  ssh_test::write_known_hosts(server.known_hosts_line() + "\n");

  TempDir target("gc-clone");
  const fs::path dest = target.path() / "project";
  CloneProgress progress;
  auto cloned =
      clone_repository(server.url(bare.string(), current_user()), dest.string(), progress);
  ASSERT_TRUE(cloned.ok()) << cloned.error().chain();
  EXPECT_EQ(git_in(dest, {"rev-parse", "HEAD"}), seed.head());
  EXPECT_EQ(git_in(dest, {"status", "--porcelain=v2"}), "");
  EXPECT_EQ(read_file(dest / "README.md"), "hello\n");
}

}  // namespace
