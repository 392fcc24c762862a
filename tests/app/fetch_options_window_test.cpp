// Fetch options from the window against real local remotes: the "--prune"
// check box of the remotes card makes "Fetch all", a remote's own Fetch and
// the header's Fetch prune; cross-checked with git branch -r after a branch
// was deleted on the remotes.
#include <unistd.h>

#include <gtest/gtest.h>

#include "app_fixture.h"
#include "transport/http_test_support.h"
#include "window_driver.h"

namespace gitclient {
namespace {

namespace fs = std::filesystem;
using testing::WindowDriver;
using testing_support::TempDir;
using testing_support::TestRepo;

// Runs frames until the remote operation is collected (at most ~30 s).
void until_remote_ends(WindowDriver& w, GitClientApp& app) {
  for (int i = 0; i < 300 && app.remote(); ++i) {
    usleep(100 * 1000);
    w.wait(0.1);
    w.frame();
  }
  ASSERT_FALSE(app.remote()) << "the fetch did not end";
  w.frame();
}

struct Case {
  const char* name;
  bool prune;
  const char* control;    // what starts the fetch
  const char* remaining;  // git branch -r afterwards
};

class FetchOptionsWindowTest : public ::testing::TestWithParam<Case> {
 protected:
  FetchOptionsWindowTest() {
    work.commit_files({{"a.txt", "a\n"}}, "first");
    for (const char* name : {"origin", "other"}) {
      const fs::path bare = remotes.path() / (std::string(name) + ".git");
      http_test::git_in(remotes.path(), {"init", "-q", "--bare", "-b", "main", bare.string()});
      work.git({"push", "-q", bare.string(), "main:main", "main:topic"});
      work.git({"remote", "add", name, bare.string()});
    }
    work.git({"fetch", "-q", "--all"});
    work.git({"branch", "-q", "--set-upstream-to=origin/main", "main"});
    // Gone on both remotes since the last fetch.
    for (const char* name : {"origin", "other"}) {
      http_test::git_in(remotes.path() / (std::string(name) + ".git"),
                        {"branch", "-q", "-D", "topic"});
    }
    app = testing::app_for_repo(work);
  }

  std::string branches() const {
    return http_test::trim(work.git({"branch", "-r", "--format=%(refname:short)"}));
  }

  TempDir remotes{"gc-fetch-remotes"};
  TestRepo work;
  std::unique_ptr<GitClientApp> app;
};

TEST_P(FetchOptionsWindowTest, PruneRemovesWhatTheRemoteDeleted) {
  const Case& c = GetParam();
  ASSERT_NE(app, nullptr);
  WindowDriver w(*app, 1280, 800);
  w.frame();
  w.click("git.screen.branches");
  w.frame();
  const auto* toggle = w.control("git.fetch.prune");
  ASSERT_NE(toggle, nullptr);
  EXPECT_EQ(toggle->name, "Prune remote-tracking branches deleted on the remote when fetching");
  EXPECT_FALSE(toggle->selected);
  if (c.prune) {
    w.click("git.fetch.prune");
    w.frame();
    EXPECT_TRUE(w.control("git.fetch.prune")->selected);
  }
  ASSERT_NE(w.control(c.control), nullptr) << c.control;
  w.click(c.control);
  until_remote_ends(w, *app);
  EXPECT_FALSE(app->state().status_error) << *app->state().status_error;
  EXPECT_EQ(branches(), c.remaining);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FetchOptionsWindowTest,
    ::testing::Values(Case{"AllWithoutPrune", false, "git.remote.fetch-all",
                           "origin/main\norigin/topic\nother/main\nother/topic"},
                      Case{"AllWithPrune", true, "git.remote.fetch-all", "origin/main\nother/main"},
                      Case{"OneWithPrune", true, "git.remote.fetch:other",
                           "origin/main\norigin/topic\nother/main"},
                      Case{"OneWithoutPrune", false, "git.remote.fetch:other",
                           "origin/main\norigin/topic\nother/main\nother/topic"},
                      Case{"HeaderWithPrune", true, "git.remote.fetch",
                           "origin/main\nother/main\nother/topic"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace gitclient
