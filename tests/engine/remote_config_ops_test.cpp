// Adding, removing, renaming and re-pointing remotes, cross-checked with
// git remote on twin repositories.
#include "engine/remote_config_ops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>

#include "support/repo_fixture.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TestRepo;

constexpr const char* kSecretUrl = "https://alice:s3cr3t-pw@example.com/group/project.git";

// The lines of `text`, sorted: a renamed remote's section is written at the
// end of the configuration file, where git keeps it in place.
std::string sorted_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      lines.push_back(std::move(line));
      line.clear();
    } else {
      line += c;
    }
  }
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

// What git shows of the remotes, the configuration that refers to them and
// every reference (symbolic ones with their targets).
std::string remote_state(const TestRepo& repo) {
  return repo.git({"remote", "-v"}) + "--\n" +
         sorted_lines(repo.git({"config", "--get-regexp", R"(^(remote|branch)\.)"}, false)) +
         "--\n" + repo.git({"for-each-ref", "--format=%(refname) %(objectname) %(symref)"});
}

// A repository with remote "origin" fetched (origin/main, origin/topic and
// origin/HEAD), main tracking origin/main, topic pushing to origin, and a
// second remote "other"; and its twin, copied byte for byte.
struct Twins {
  TestRepo upstream;
  TestRepo ours;
  TestRepo theirs{false};
  Twins() {
    upstream.commit_files({{"a.txt", "a\n"}}, "first");
    upstream.git({"branch", "topic"});
    ours.commit_files({{"b.txt", "b\n"}}, "local");
    ours.git({"remote", "add", "origin", upstream.str()});
    ours.git({"remote", "add", "other", "https://example.com/other.git"});
    ours.git({"fetch", "-q", "origin"});
    ours.git({"remote", "set-head", "origin", "main"});
    ours.git({"branch", "--set-upstream-to=origin/main", "main"});
    ours.git({"branch", "topic", "origin/topic"});
    ours.git({"config", "branch.topic.pushRemote", "origin"});
    ours.git({"config", "remote.pushDefault", "origin"});
    fs::copy(ours.path(), theirs.path(),
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  }
};

std::string reflog(const TestRepo& repo, const std::string& ref) {
  return repo.git({"log", "-g", "--format=%H %gs", ref}, false);
}

TEST(RemoteConfigOps, RenameMovesTrackingRefsReflogsAndBranchConfigLikeGit) {
  Twins t;
  auto renamed = gitclient::rename_remote(t.ours.str(), "origin", "upstream");
  ASSERT_TRUE(renamed.ok()) << renamed.error().chain();
  t.theirs.git({"remote", "rename", "origin", "upstream"});

  EXPECT_EQ(remote_state(t.ours), remote_state(t.theirs));
  EXPECT_NE(remote_state(t.ours).find("refs/remotes/upstream/main"), std::string::npos);
  const std::string moved = reflog(t.ours, "refs/remotes/upstream/main");
  EXPECT_NE(moved.find("remote: renamed refs/remotes/origin/main to refs/remotes/upstream/main\n"),
            std::string::npos)
      << moved;
  EXPECT_EQ(moved, reflog(t.theirs, "refs/remotes/upstream/main"));
  EXPECT_FALSE(fs::exists(t.ours.path() / ".git/logs/refs/remotes/origin/main"));
  EXPECT_EQ(t.ours.git({"rev-parse", "--abbrev-ref", "main@{upstream}"}), "upstream/main\n");
}

TEST(RemoteConfigOps, RemoveDeletesTrackingRefsAndUnsetsUpstreamsLikeGit) {
  Twins t;
  auto removed = gitclient::remove_remote(t.ours.str(), "origin");
  ASSERT_TRUE(removed.ok()) << removed.error().chain();
  t.theirs.git({"remote", "remove", "origin"});

  EXPECT_EQ(remote_state(t.ours), remote_state(t.theirs));
  EXPECT_EQ(remote_state(t.ours).find("origin"), std::string::npos);
}

TEST(RemoteConfigOps, AddAndSetUrlStoreTheUrlAsGivenLikeGit) {
  Twins t;
  auto added = gitclient::add_remote(t.ours.str(), "mirror", kSecretUrl);
  ASSERT_TRUE(added.ok()) << added.error().chain();
  auto set = gitclient::set_remote_url(t.ours.str(), "other", "ssh://git@example.com/o.git");
  ASSERT_TRUE(set.ok()) << set.error().chain();
  t.theirs.git({"remote", "add", "mirror", kSecretUrl});
  t.theirs.git({"remote", "set-url", "other", "ssh://git@example.com/o.git"});

  EXPECT_EQ(remote_state(t.ours), remote_state(t.theirs));
  EXPECT_EQ(t.ours.git({"config", "remote.mirror.url"}), std::string(kSecretUrl) + "\n");
}

TEST(RemoteConfigOps, RefusesWhatGitRefusesAndLeavesEverythingAsItWas) {
  struct Case {
    const char* label;
    std::function<gitclient::Status(const std::string&)> ours;
    std::vector<std::string> git;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"add existing",
       [](const std::string& p) { return gitclient::add_remote(p, "origin", kSecretUrl); },
       {"remote", "add", "origin", kSecretUrl},
       "remote origin already exists"},
      {"add invalid name",
       [](const std::string& p) { return gitclient::add_remote(p, "a b", kSecretUrl); },
       {"remote", "add", "a b", kSecretUrl},
       "'a b' is not a valid remote name"},
      {"rename missing",
       [](const std::string& p) { return gitclient::rename_remote(p, "nope", "x"); },
       {"remote", "rename", "nope", "x"},
       "No such remote: 'nope'"},
      {"rename onto existing",
       [](const std::string& p) { return gitclient::rename_remote(p, "origin", "other"); },
       {"remote", "rename", "origin", "other"},
       "remote other already exists"},
      {"rename to invalid name",
       [](const std::string& p) { return gitclient::rename_remote(p, "origin", "bad..name"); },
       {"remote", "rename", "origin", "bad..name"},
       "'bad..name' is not a valid remote name"},
      {"remove missing",
       [](const std::string& p) { return gitclient::remove_remote(p, "nope"); },
       {"remote", "remove", "nope"},
       "No such remote: 'nope'"},
      {"set-url missing",
       [](const std::string& p) { return gitclient::set_remote_url(p, "nope", kSecretUrl); },
       {"remote", "set-url", "nope", kSecretUrl},
       "No such remote 'nope'"},
  };
  Twins t;
  const std::string before = remote_state(t.ours);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const gitclient::Status refused = c.ours(t.ours.str());
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().chain().find(c.message), std::string::npos)
        << refused.error().chain();
    EXPECT_EQ(refused.error().chain().find("s3cr3t"), std::string::npos);
    EXPECT_NE(t.theirs.git_result(c.git).status, 0);
    EXPECT_EQ(remote_state(t.ours), before);
    EXPECT_EQ(remote_state(t.theirs), before);
  }
}

}  // namespace
