// Fetch and pull on a shallow clone against lighttpd + git http-backend,
// side by side with a twin clone running git fetch and git pull --ff-only.
#include <gtest/gtest.h>

#include "engine/remote_ops.h"
#include "http_test_support.h"

namespace {

using namespace http_test;

class ShallowRemoteTest : public ::testing::Test {
 protected:
  ShallowRemoteTest() : bare_(make_bare(server_.repos(), "project.git")) {
    TestRepo seed;
    for (int i = 1; i <= 5; ++i) {
      seed.commit_files({{"f" + std::to_string(i) + ".txt", std::string(200, 'a' + i) + "\n"}},
                        "c" + std::to_string(i));
    }
    seed.git({"push", "-q", bare_.string(), "main:main"});
    for (TestRepo* clone : {&ours_, &theirs_}) {
      const RunResult r =
          run({"git", "clone", "-q", "--depth", "2", server_.url("project.git"), clone->str()});
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_TRUE(clone->exists(".git/shallow"));
    }
  }

  Lighttpd server_;
  fs::path bare_;
  TestRepo ours_{false};
  TestRepo theirs_{false};
};

// libgit2 cannot negotiate a fetch from a shallow clone (it walks past the
// boundary and cannot send git's "shallow" lines): fetch and pull refuse
// with a clear message before any network activity and change nothing,
// where git fetches and fast-forwards.
TEST_F(ShallowRemoteTest, FetchAndPullRefuseClearlyAndChangeNothing) {
  const std::string remote_commit = commit_on_server(bare_, "new.txt", "fresh\n", "server change");
  const std::string before = ours_.state_fingerprint();
  const std::string tracking = trim(ours_.git({"rev-parse", "origin/main"}));

  auto fetched = gitclient::fetch(ours_.str(), std::nullopt);
  ASSERT_FALSE(fetched.ok());
  EXPECT_EQ(fetched.error().chain(),
            "git fetch origin: " + std::string(gitclient::MSG_SHALLOW_FETCH));
  const gitclient::Status pulled = gitclient::pull(ours_.str(), std::nullopt);
  ASSERT_FALSE(pulled.ok());
  EXPECT_EQ(pulled.error().chain(), fetched.error().chain());

  EXPECT_EQ(ours_.state_fingerprint(), before);
  EXPECT_EQ(trim(ours_.git({"rev-parse", "origin/main"})), tracking);
  EXPECT_EQ(ours_.read(".git/shallow"), theirs_.read(".git/shallow"));
  // What git itself does with the same clone.
  theirs_.git({"pull", "-q", "--ff-only"});
  EXPECT_EQ(theirs_.head(), remote_commit);
}

}  // namespace
