// HTTP Basic authentication against lighttpd, with git credential-store as
// the real helper.
#include <gtest/gtest.h>

#include "engine/remote_ops.h"
#include "http_test_support.h"

namespace {

using namespace http_test;

class HttpAuthTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so tools_ exists before store_ is derived from its
  // path, and server_ and work_ both exist when the body runs.
  HttpAuthTest()
      : server_(Lighttpd::Options{std::nullopt, std::string("alice:s3cret\n")}),
        tools_("gc-cred"),
        store_(tools_.path() / "store") {
    bare_ = make_bare(server_.repos(), "private.git");
    // Only after the body has created bare_ inside the server's repos can work_ be seeded and
    // given the server's private.git URL as its remote.
    seed_and_point(work_, bare_, server_.url("private.git"));
  }

  // Writes alice's entry for the server's host into the store file and points git's store helper
  // at that file. A later fetch or push then finds the password there without prompting; a second
  // call writes the entry again.
  void use_store(const std::string& password) {
    store_credentials(store_, "http", server_.host(), "alice", password);
    work_.git({"config", "credential.helper", "store --file " + store_.string()});
  }

  Lighttpd server_;
  TempDir tools_;
  fs::path store_;
  fs::path bare_;
  TestRepo work_;
};

TEST_F(HttpAuthTest, StoredCredentialsAnswerTheChallengeForFetchAndPush) {
  use_store("s3cret");
  // Snapshot taken right after writing, so the last check can show that a successful
  // authentication did not make the client rewrite the stored entry.
  const std::string stored = read_file(store_);
  // The server gains a commit the work repository lacks, so the fetch has something to bring and
  // the origin/main comparison proves the transfer happened.
  const std::string remote_commit = commit_on_server(bare_, "n.txt", "n\n", "server");

  auto fetched = gitclient::fetch(work_.str(), std::nullopt);
  ASSERT_TRUE(fetched.ok()) << fetched.error().chain();
  EXPECT_EQ(trim(work_.git({"rev-parse", "origin/main"})), remote_commit);

  // Fast-forwarding first makes the push a fast-forward of the server's main, so the push can only
  // fail for reasons other than history.
  work_.git({"merge", "-q", "--ff-only", "origin/main"});
  const std::string local_commit = work_.commit_files({{"mine.txt", "m\n"}}, "mine");
  auto pushed = gitclient::push(work_.str(), std::nullopt);
  ASSERT_TRUE(pushed.ok()) << pushed.error().chain();
  EXPECT_EQ(git_in(bare_, {"rev-parse", "main"}), local_commit);

  EXPECT_EQ(read_file(store_), stored);  // nothing written back to the helper
}

// Each case resets the helper and the store, then expects exact error chains from fetch and push.
// It also expects that neither the local state nor the server's main moved.
TEST_F(HttpAuthTest, RejectedOrMissingCredentials) {
  struct Case {
    const char* name;
    std::optional<std::string> stored_password;
    const char* fetch_chain;
    const char* push_chain;
  };
  const Case cases[] = {
      {"wrong password", std::string("wrong"),
       "git fetch origin: authentication failed: Git server rejected the supplied credentials; "
       "class=Net(12); "
       "code=Auth(-16)",
       "git push origin main: authentication failed: Git server rejected the supplied credentials; "
       "class=Net(12); "
       "code=Auth(-16)"},
      {"no helper", std::nullopt,
       "git fetch origin: authentication failed: configure a Git credential helper; class=Net(12)",
       "git push origin main: authentication failed: configure a Git credential helper; "
       "class=Net(12)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The false argument tolerates the unset failing when no helper is configured, as on the first
    // iteration.
    work_.git({"config", "--unset-all", "credential.helper"}, false);
    // Removing a missing file just returns false, so the no-helper case runs with no store file at
    // all.
    fs::remove(store_);
    if (c.stored_password) use_store(*c.stored_password);
    // A new server commit per case, with content naming the case, means each fetch would have work
    // to do, so its failure cannot come from there being nothing to fetch.
    commit_on_server(bare_, "n.txt", std::string(c.name) + "\n", "server");
    const std::string before = work_.state_fingerprint();
    const std::string server_before = git_in(bare_, {"rev-parse", "main"});

    auto fetched = gitclient::fetch(work_.str(), std::nullopt);
    ASSERT_FALSE(fetched.ok());
    EXPECT_EQ(fetched.error().chain(), c.fetch_chain);
    // Only the wrong-password case has a store to check; the no-helper case has no file and no
    // Auth code in its chain.
    if (c.stored_password) {
      // Refused credentials are erased from the helper, as git credential
      // reject does; stored again for the push.
      EXPECT_EQ(read_file(store_), "");
      use_store(*c.stored_password);
    }
    auto pushed = gitclient::push(work_.str(), std::nullopt);
    ASSERT_FALSE(pushed.ok());
    EXPECT_EQ(pushed.error().chain(), c.push_chain);

    EXPECT_EQ(work_.state_fingerprint(), before);
    EXPECT_EQ(git_in(bare_, {"rev-parse", "main"}), server_before);
  }
}

// Two entries exist for the same host, and only alice's password is accepted. The fetch succeeds
// only if the user name in the URL selects alice's entry over bob's.
TEST_F(HttpAuthTest, UserNameInTheUrlSelectsTheStoredEntry) {
  store_credentials(store_, "http", server_.host(), "bob", "not-his");
  store_credentials(store_, "http", server_.host(), "alice", "s3cret");
  work_.git({"config", "credential.helper", "store --file " + store_.string()});
  work_.git({"remote", "set-url", "origin", "http://alice@" + server_.host() + "/git/private.git"});
  const std::string remote_commit = commit_on_server(bare_, "n.txt", "n\n", "server");
  auto fetched = gitclient::fetch(work_.str(), std::nullopt);
  ASSERT_TRUE(fetched.ok()) << fetched.error().chain();
  EXPECT_EQ(trim(work_.git({"rev-parse", "origin/main"})), remote_commit);
}

}  // namespace
