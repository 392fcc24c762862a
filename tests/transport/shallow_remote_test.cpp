// Fetch and pull on a shallow clone over the real test servers (lighttpd +
// git http-backend, OpenSSH's sshd) and from a repository on disk (a
// file:// URL, a relative path), side by side with a twin clone running git
// fetch and git pull --ff-only.
#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>

#include "engine/remote_ops.h"
#include "http_test_support.h"
#include "ssh_test_support.h"

namespace {

using namespace http_test;

// Ssh: sshd with an agent's key; HttpAuth: lighttpd asking for HTTP Basic
// credentials, given by git credential-store; File: a bare repository on
// disk named by a file:// URL; Path: the same named by a path relative to
// the clone's working tree.
enum class Transport { Http = 0, Ssh = 1, HttpAuth = 2, File = 3, Path = 4 };

std::string current_user() {
  const passwd* pw = getpwuid(getuid());
  return pw != nullptr ? pw->pw_name : "root";
}

std::string git_ssh_command() {
  return "ssh -F /dev/null -o BatchMode=yes -o StrictHostKeyChecking=yes -o UserKnownHostsFile=" +
         ssh_test::known_hosts_path().string() + " -o IdentityFile=none";
}

// One served bare repository, over HTTP or SSH, or on disk.
class Served {
 public:
  explicit Served(Transport transport) : transport_(transport) {
    if (transport == Transport::File || transport == Transport::Path) {
      // git clones a local path in full (--depth is ignored): the clone
      // comes from the file:// URL, a Path remote is set afterwards.
      bare_ = make_bare(repos_.path(), "project.git");
      url_ = "file://" + bare_.string();
      return;
    }
    if (transport != Transport::Ssh) {
      Lighttpd::Options options;
      if (transport == Transport::HttpAuth) options.users = "alice:s3cret\n";
      http_ = std::make_unique<Lighttpd>(options);
      bare_ = make_bare(http_->repos(), "project.git");
      url_ = http_->url("project.git");
      store_ = keys_.path() / "credentials";
      store_credentials(store_, "http", http_->host(), "alice", "s3cret");
      return;
    }
    key_ = ssh_test::make_key(keys_.path(), "id_ed25519", "ed25519");
    agent_ = std::make_unique<ssh_test::Agent>();
    agent_->add(key_);
    auth_sock_ = std::make_unique<ScopedEnv>("SSH_AUTH_SOCK", agent_->socket());
    ssh_ = std::make_unique<ssh_test::SshServer>(std::vector<ssh_test::KeyPair>{key_});
    EXPECT_TRUE(ssh_->started()) << ssh_->start_error();
    ssh_test::write_known_hosts(ssh_->known_hosts_line() + "\n");
    bare_ = make_bare(repos_.path(), "project.git");
    url_ = ssh_->url(bare_.string(), current_user());
  }

  const fs::path& bare() const { return bare_; }
  // The credential-store file of an HTTP server.
  const fs::path& store() const { return store_; }
  const std::string& url() const { return url_; }
  // git with what it needs to reach the server (the SSH command given on
  // the command line: the client refuses a configured one).
  std::vector<std::string> git_argv(const std::vector<std::string>& args) const {
    std::vector<std::string> argv{"git"};
    if (transport_ == Transport::Ssh)
      argv.insert(argv.end(), {"-c", "core.sshCommand=" + git_ssh_command()});
    if (transport_ == Transport::HttpAuth)
      argv.insert(argv.end(), {"-c", "credential.helper=store --file " + store_.string()});
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }

 private:
  Transport transport_;
  TempDir keys_{"gc-keys"};
  TempDir repos_{"gc-repos"};
  std::unique_ptr<Lighttpd> http_;
  ssh_test::KeyPair key_;
  std::unique_ptr<ssh_test::Agent> agent_;
  std::unique_ptr<ScopedEnv> auth_sock_;
  std::unique_ptr<ssh_test::SshServer> ssh_;
  fs::path bare_;
  std::string url_;
  fs::path store_;
};

// A server history of five commits on main, a side branch from the first
// commit, and a tag on the third; two clones of depth 2: one for the
// engine, one for git itself.
class ShallowRemoteTest : public ::testing::TestWithParam<Transport> {
 protected:
  ShallowRemoteTest() : served_(GetParam()) {
    for (int i = 1; i <= 5; ++i) {
      seed_.commit_files({{"f" + std::to_string(i) + ".txt", std::string(200, 'a' + i) + "\n"}},
                         "c" + std::to_string(i));
      if (i == 1) seed_.git({"branch", "side"});
      if (i == 3) seed_.git({"tag", "-a", "old", "-m", "below the boundary"});
    }
    seed_.git({"checkout", "-q", "side"});
    seed_.commit_files({{"side.txt", "side\n"}}, "s1");
    seed_.git({"checkout", "-q", "main"});
    seed_.git({"push", "-q", "--tags", served_.bare().string(), "main:main", "side:side"});
    for (TestRepo* clone : {&ours_, &theirs_}) {
      const RunResult r =
          run(served_.git_argv({"clone", "-q", "--depth", "2", served_.url(), clone->str()}));
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_TRUE(clone->exists(".git/shallow"));
      if (GetParam() == Transport::Path) {
        const fs::path relative = fs::relative(served_.bare(), clone->path());
        clone->git({"remote", "set-url", "origin", relative.string()});
      }
      // The engine's clone finds its credentials in its configuration.
      if (GetParam() == Transport::HttpAuth && clone == &ours_)
        clone->git({"config", "credential.helper", "store --file " + served_.store().string()});
      clone->git({"config", "user.name", "T"});
      clone->git({"config", "user.email", "t@example.com"});
    }
    shallow_ = ours_.read(".git/shallow");
  }

  // The upstream moves on through the seed repository.
  std::string advance(const std::string& file, const std::string& message) {
    seed_.commit_files({{file, message + "\n"}}, message);
    push();
    return seed_.head();
  }
  void push() {
    seed_.git({"push", "-q", "--tags", served_.bare().string(), "main:main", "side:side"});
  }

  // git fetch and git pull --ff-only in the twin.
  void git_in_twin(const std::vector<std::string>& args) {
    const RunResult r = run(served_.git_argv(args), theirs_.path());
    EXPECT_EQ(r.status, 0) << r.err;
  }

  // Both clones agree, have every object their history needs and kept
  // their boundary.
  void expect_same_as_git() {
    EXPECT_EQ(ours_.git({"for-each-ref", "--format=%(refname) %(objectname)"}),
              theirs_.git({"for-each-ref", "--format=%(refname) %(objectname)"}));
    EXPECT_EQ(ours_.git({"log", "--all", "--format=%H %P"}),
              theirs_.git({"log", "--all", "--format=%H %P"}));
    EXPECT_EQ(ours_.git({"log", "--format=%H %P"}), theirs_.git({"log", "--format=%H %P"}));
    const RunResult fsck = ours_.git_result({"fsck", "--connectivity-only"});
    EXPECT_EQ(fsck.status, 0) << fsck.out << fsck.err;
    EXPECT_EQ(ours_.read(".git/shallow"), shallow_);
    EXPECT_EQ(theirs_.read(".git/shallow"), shallow_);
    EXPECT_EQ(ours_.git({"status", "--porcelain=v2"}), theirs_.git({"status", "--porcelain=v2"}));
  }

  Served served_;
  TestRepo seed_;
  TestRepo ours_{false};
  TestRepo theirs_{false};
  std::string shallow_;
};

TEST_P(ShallowRemoteTest, FetchAndPullBringNewCommitsAsGitDoes) {
  advance("g1.txt", "n1");
  seed_.git({"tag", "-a", "v1", "-m", "release"});
  const std::string tip = advance("g2.txt", "n2");

  auto fetched = gitclient::fetch_report(ours_.str(), std::nullopt);
  ASSERT_TRUE(fetched.ok()) << fetched.error().chain();
  EXPECT_EQ(fetched->summary, "Fetched origin: 2 new commits on main, new tag v1");
  git_in_twin({"fetch", "-q"});
  expect_same_as_git();
  EXPECT_EQ(trim(ours_.git({"rev-parse", "origin/main"})), tip);
  EXPECT_EQ(trim(ours_.git({"reflog", "-1", "--format=%gs", "origin/main"})), "fetch origin");
  EXPECT_EQ(trim(ours_.git({"rev-parse", "FETCH_HEAD"})), tip);
  EXPECT_EQ(ours_.read(".git/FETCH_HEAD").substr(0, 42),
            theirs_.read(".git/FETCH_HEAD").substr(0, 42));

  // The pull now has nothing left to fetch and fast-forwards.
  const std::string next = advance("g3.txt", "n3");
  auto pulled = gitclient::pull_report(ours_.str(), std::nullopt);
  ASSERT_TRUE(pulled.ok()) << pulled.error().chain();
  EXPECT_EQ(pulled->summary, "Pulled origin: 3 new commits on main");
  git_in_twin({"pull", "-q", "--ff-only"});
  EXPECT_EQ(ours_.head(), next);
  EXPECT_EQ(ours_.read("g3.txt"), "n3\n");
  expect_same_as_git();
}

// The server merges in a branch that forked below the clone's boundary: the
// commits under it arrive too, complete.
TEST_P(ShallowRemoteTest, MergeOfHistoryBelowTheBoundaryArrivesComplete) {
  seed_.git({"merge", "-q", "--no-ff", "-m", "merge side", "side"});
  push();
  const std::string merge = seed_.head();

  auto pulled = gitclient::pull_report(ours_.str(), std::nullopt);
  ASSERT_TRUE(pulled.ok()) << pulled.error().chain();
  git_in_twin({"pull", "-q", "--ff-only"});
  EXPECT_EQ(ours_.head(), merge);
  EXPECT_EQ(ours_.read("side.txt"), "side\n");
  expect_same_as_git();
}

TEST_P(ShallowRemoteTest, NothingToFetchIsACleanNoOp) {
  const std::string before = ours_.state_fingerprint();
  auto fetched = gitclient::fetch_report(ours_.str(), std::nullopt);
  ASSERT_TRUE(fetched.ok()) << fetched.error().chain();
  EXPECT_EQ(fetched->summary, "Fetched origin: no new commits");
  auto pulled = gitclient::pull_report(ours_.str(), std::nullopt);
  ASSERT_TRUE(pulled.ok()) << pulled.error().chain();
  EXPECT_EQ(pulled->summary, "Pulled origin: main already up to date");
  git_in_twin({"pull", "-q", "--ff-only"});
  EXPECT_EQ(ours_.state_fingerprint(), before);
  expect_same_as_git();
}

// A staged change the fast-forward would replace stops the pull of a shallow
// clone as it stops any pull, after the fetch, as git does.
TEST_P(ShallowRemoteTest, PullOverAStagedChangeIsRefusedAsGitRefusesIt) {
  seed_.commit_files({{"f5.txt", "upstream\n"}}, "upstream edit");
  push();
  for (TestRepo* clone : {&ours_, &theirs_}) {
    clone->write("f5.txt", "staged\n");
    clone->git({"add", "f5.txt"});
  }
  const std::string before = ours_.head();
  const gitclient::Status pulled = gitclient::pull(ours_.str(), std::nullopt);
  ASSERT_FALSE(pulled.ok());
  EXPECT_NE(pulled.error().chain().find("cannot pull over local changes"), std::string::npos)
      << pulled.error().chain();
  EXPECT_EQ(ours_.head(), before);
  EXPECT_EQ(ours_.git({"diff", "--cached", "--name-only"}), "f5.txt\n");
  const RunResult git = run(served_.git_argv({"pull", "-q", "--ff-only"}), theirs_.path());
  EXPECT_NE(git.status, 0);
  expect_same_as_git();
}

// The server rewrites its main: a refspec without "+" refuses the
// non-fast-forward update as git does, one with "+" forces it.
TEST_P(ShallowRemoteTest, RewrittenBranchNeedsAForcingRefspecAsInGit) {
  seed_.git({"commit", "-q", "--amend", "-m", "c5 rewritten"});
  seed_.git({"push", "-q", "-f", served_.bare().string(), "main:main"});
  const std::string rewritten = seed_.head();
  const std::string tracking = trim(ours_.git({"rev-parse", "origin/main"}));
  for (TestRepo* clone : {&ours_, &theirs_})
    clone->git({"config", "remote.origin.fetch", "refs/heads/main:refs/remotes/origin/main"});

  auto refused = gitclient::fetch_report(ours_.str(), std::nullopt);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().chain(),
            "git fetch origin: rejected non-fast-forward update of refs/remotes/origin/main");
  EXPECT_EQ(trim(ours_.git({"rev-parse", "origin/main"})), tracking);
  EXPECT_NE(run(served_.git_argv({"fetch", "-q"}), theirs_.path()).status, 0);
  expect_same_as_git();

  for (TestRepo* clone : {&ours_, &theirs_})
    clone->git({"config", "remote.origin.fetch", "+refs/heads/main:refs/remotes/origin/main"});
  auto forced = gitclient::fetch_report(ours_.str(), std::nullopt);
  ASSERT_TRUE(forced.ok()) << forced.error().chain();
  EXPECT_EQ(forced->summary, "Fetched origin: 1 new commit on main (forced update)");
  git_in_twin({"fetch", "-q"});
  EXPECT_EQ(trim(ours_.git({"rev-parse", "origin/main"})), rewritten);
  expect_same_as_git();
}

std::string transport_name(const ::testing::TestParamInfo<Transport>& info) {
  switch (info.param) {
    case Transport::Http:
      return "Http";
    case Transport::Ssh:
      return "Ssh";
    case Transport::HttpAuth:
      return "HttpAuth";
    case Transport::File:
      return "File";
    case Transport::Path:
      return "Path";
  }
  return "Unknown";
}

INSTANTIATE_TEST_SUITE_P(Transports, ShallowRemoteTest,
                         ::testing::Values(Transport::Http, Transport::Ssh, Transport::HttpAuth,
                                           Transport::File, Transport::Path),
                         transport_name);

// A shallow clone whose remote repository on disk is gone, or is a
// directory that holds no repository: fetch and pull fail as git fails,
// with git's message, before anything changes.
TEST(ShallowLocalRemoteTest, MissingRepositoryFailsClearlyAndChangesNothing) {
  TestRepo seed;
  for (int i = 1; i <= 3; ++i) seed.commit_files({{"f.txt", std::to_string(i) + "\n"}}, "c");
  TempDir elsewhere{"gc-elsewhere"};
  fs::create_directories(elsewhere.path() / "plain");
  const std::vector<std::string> urls = {(elsewhere.path() / "gone").string(),
                                         "file://" + (elsewhere.path() / "plain").string()};
  for (const std::string& url : urls) {
    TestRepo ours(false);
    TestRepo theirs(false);
    for (TestRepo* clone : {&ours, &theirs}) {
      const RunResult r =
          run({"git", "clone", "-q", "--depth", "1", "file://" + seed.str(), clone->str()});
      ASSERT_EQ(r.status, 0) << r.err;
      clone->git({"remote", "set-url", "origin", url});
    }
    const std::string before = ours.state_fingerprint();
    const std::string path = url.starts_with("file://") ? url.substr(7) : url;
    const std::string expected =
        "git fetch origin: '" + path + "' does not appear to be a git repository";

    auto fetched = gitclient::fetch(ours.str(), std::nullopt);
    ASSERT_FALSE(fetched.ok());
    EXPECT_EQ(fetched.error().chain(), expected);
    const gitclient::Status pulled = gitclient::pull(ours.str(), std::nullopt);
    ASSERT_FALSE(pulled.ok());
    EXPECT_EQ(pulled.error().chain(), expected);
    EXPECT_EQ(ours.state_fingerprint(), before);

    const RunResult git = theirs.git_result({"fetch"});
    EXPECT_NE(git.status, 0);
    EXPECT_NE(git.err.find("fatal: '" + path + "' does not appear to be a git repository"),
              std::string::npos)
        << git.err;
  }
}

}  // namespace
