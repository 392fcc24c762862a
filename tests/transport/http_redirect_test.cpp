// A repository that moved: the first request of a fetch or push follows the
// server's redirects (at most five, never from HTTPS to plain HTTP) and the
// rest of the operation goes to where they led, as git does. The redirecting
// server is smart_http_server.py in "moved" mode; the repository is served by
// lighttpd with git http-backend.
#include <gtest/gtest.h>

#include "clone_support.h"
#include "engine/remote_ops.h"
#include "http_test_support.h"

namespace {

using namespace http_test;

class HttpRedirectTest : public ::testing::Test {
 protected:
  HttpRedirectTest() : bare_(make_bare(server_.repos(), "project.git")) {}

  // A repository whose origin is `url`, seeded from the server's branch.
  void point_at(const std::string& url) {
    work_.commit_files({{"README.md", "hello\n"}}, "initial");
    work_.git({"push", "-q", bare_.string(), "main:main"});
    work_.git({"remote", "add", "origin", url});
    work_.git({"fetch", "-q", bare_.string(), "+refs/heads/*:refs/remotes/origin/*"});
    work_.git({"branch", "-q", "--set-upstream-to=origin/main", "main"});
  }
  // The server's base URL, to which the redirector sends /REST.
  std::string server_base() const { return "http://127.0.0.1:" + server_.port() + "/git"; }

  Lighttpd server_;
  fs::path bare_;
  TestRepo work_;
};

TEST_F(HttpRedirectTest, FetchFollowsTheRedirectsOfItsFirstRequestAndNamesWhereTheyLed) {
  PythonServer moved("moved", bare_, std::nullopt, 20.0, {"--redirect-to", server_base()});
  point_at(moved.url("hop3/project.git"));
  const std::string remote_commit = commit_on_server(bare_, "new.txt", "fresh\n", "server change");

  auto fetched = gitclient::fetch_report(work_.str(), std::nullopt);
  ASSERT_TRUE(fetched.ok()) << fetched.error().chain();
  EXPECT_EQ(fetched->summary, "Fetched origin: 1 new commit on main (redirected to " +
                                  server_.url("project.git") + ")");
  EXPECT_EQ(trim(work_.git({"rev-parse", "origin/main"})), remote_commit);
  EXPECT_EQ(work_.git_result({"fsck", "--no-dangling"}).status, 0);
  // Three hops of the first request; the pack was asked for at the new place.
  const auto requests = moved.requests();
  ASSERT_EQ(requests.size(), 3u);
  for (const auto& line : requests) EXPECT_EQ(line.rfind("GET /hop", 0), 0u) << line;
  // The configured URL stays as it was, as with git.
  EXPECT_EQ(trim(work_.git({"remote", "get-url", "origin"})), moved.url("hop3/project.git"));
}

TEST_F(HttpRedirectTest, CloneFollowsARedirect) {
  PythonServer moved("moved", bare_, std::nullopt, 20.0, {"--redirect-to", server_base()});
  point_at(moved.url("hop2/project.git"));
  TempDir into("gc-clone");
  const fs::path clone = into.path() / "c";
  std::string error;
  ASSERT_EQ(
      clone_support::clone_through_transports(moved.url("hop2/project.git"), clone.string(), error),
      0)
      << error;
  EXPECT_EQ(git_in(clone, {"rev-parse", "HEAD"}), git_in(bare_, {"rev-parse", "main"}));
  EXPECT_EQ(run({"git", "fsck", "--no-dangling"}, clone).status, 0);
  EXPECT_EQ(moved.requests().size(), 2u);
}

TEST_F(HttpRedirectTest, PushFollowsARedirectToo) {
  PythonServer moved("moved", bare_, std::nullopt, 20.0, {"--redirect-to", server_base()});
  point_at(moved.url("hop1/project.git"));
  const std::string local_commit = work_.commit_files({{"pushed.txt", "p\n"}}, "to push");

  auto pushed = gitclient::push_report(work_.str(), std::nullopt);
  ASSERT_TRUE(pushed.ok()) << pushed.error().chain();
  EXPECT_EQ(pushed->summary, "Pushed main to origin: 1 new commit (redirected to " +
                                 server_.url("project.git") + ")");
  EXPECT_EQ(git_in(bare_, {"rev-parse", "main"}), local_commit);
  EXPECT_EQ(run({"git", "fsck", "--no-dangling"}, bare_).status, 0);
  EXPECT_EQ(moved.requests().size(), 1u);
}

// Credentials are asked for where they are needed: the redirector's own for
// the redirector, the repository server's after the redirect.
TEST_F(HttpRedirectTest, CredentialsAreLookedUpForTheServerTheRedirectLedTo) {
  Lighttpd guarded(Lighttpd::Options{std::nullopt, std::string("bob:target-secret\n")});
  const fs::path bare = make_bare(guarded.repos(), "project.git");
  PythonServer moved("moved", bare_, std::string("alice:hop-secret"), 20.0,
                     {"--redirect-to", "http://127.0.0.1:" + guarded.port() + "/git"});
  TempDir store_dir("gc-store");
  const fs::path store = store_dir.path() / "credentials";
  store_credentials(store, "http", moved.host(), "alice", "hop-secret");
  store_credentials(store, "http", guarded.host(), "bob", "target-secret");
  point_at(moved.url("hop1/project.git"));
  git_in(bare, {"fetch", "-q", bare_.string(), "main:main"});
  work_.git({"config", "credential.helper", "store --file " + store.string()});
  const std::string remote_commit = commit_on_server(bare, "new.txt", "fresh\n", "server change");

  auto fetched = gitclient::fetch(work_.str(), std::nullopt);
  ASSERT_TRUE(fetched.ok()) << fetched.error().chain();
  EXPECT_EQ(trim(work_.git({"rev-parse", "origin/main"})), remote_commit);
  const auto requests = moved.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[0].find("auth=none"), std::string::npos) << requests[0];
  EXPECT_NE(requests[1].find("auth=basic"), std::string::npos) << requests[1];
}

TEST_F(HttpRedirectTest, RedirectsBeyondTheLimitOrToPlainHttpAreRefused) {
  TestCa ca;
  struct Case {
    const char* path;
    bool tls;
    const char* chain;
  };
  const Case cases[] = {
      {"hop5/project.git", false, nullptr},
      {"hop6/project.git", false,
       "git fetch origin: Git HTTP server redirected more than 5 times; class=Net(12)"},
      {"hop1/project.git", true,
       "git fetch origin: Git HTTP redirect from HTTPS to plain HTTP refused; class=Net(12)"},
  };
  work_.commit_files({{"README.md", "hello\n"}}, "initial");
  work_.git({"push", "-q", bare_.string(), "main:main"});
  work_.git({"config", "http.sslCAInfo", ca.ca().string()});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::vector<std::string> extra{"--redirect-to", server_base()};
    if (c.tls) {
      extra.insert(extra.end(), {"--tls", ca.server_cert().string(), ca.server_key().string()});
    }
    PythonServer moved("moved", bare_, std::nullopt, 20.0, extra);
    work_.git({"remote", "remove", "origin"}, false);
    work_.git({"remote", "add", "origin", moved.url(c.path)});
    const std::string before = work_.state_fingerprint();
    auto fetched = gitclient::fetch(work_.str(), std::nullopt);
    if (c.chain == nullptr) {
      ASSERT_TRUE(fetched.ok()) << fetched.error().chain();
      continue;
    }
    ASSERT_FALSE(fetched.ok());
    EXPECT_EQ(fetched.error().chain(), c.chain);
    EXPECT_EQ(work_.state_fingerprint(), before);
  }
}

}  // namespace
