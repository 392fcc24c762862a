// Transport registration, the per-thread network context and which factory
// a remote address reaches.
#include <gtest/gtest.h>

#include <thread>

#include "engine/remote_ops.h"
#include "http_test_support.h"
#include "support/git_error.h"
#include "transport/transport.h"

namespace {

using namespace http_test;
using namespace gitclient;

// Opens the config through the repository, so it has the same levels libgit2 gives that
// repository. The repository handle is released on return; only the config is returned.
ConfigPtr open_config(const TestRepo& repo) {
  git_repository* raw = nullptr;
  EXPECT_EQ(git_repository_open(&raw, repo.str().c_str()), 0);
  RepositoryPtr handle(raw);
  git_config* cfg = nullptr;
  EXPECT_EQ(git_repository_config(&cfg, handle.get()), 0);
  return ConfigPtr(cfg);
}

// git_remote_fetch of an anonymous remote for `url`; libgit2's message on failure.
std::string raw_fetch(const TestRepo& repo, const std::string& url) {
  // Uses libgit2 directly, not the engine, so no network context guard is in place unless the
  // caller set one on this thread.
  git_repository* raw = nullptr;
  EXPECT_EQ(git_repository_open(&raw, repo.str().c_str()), 0);
  RepositoryPtr handle(raw);
  git_remote* remote_raw = nullptr;
  EXPECT_EQ(git_remote_create_anonymous(&remote_raw, handle.get(), url.c_str()), 0);
  RemotePtr remote(remote_raw);
  git_fetch_options options = GIT_FETCH_OPTIONS_INIT;
  const int rc = git_remote_fetch(remote.get(), nullptr, &options, nullptr);
  // The sentinels cannot be confused with any of the messages compared against.
  if (rc == 0) return "<ok>";
  const git_error* e = git_error_last();
  return e != nullptr ? e->message : "<no message>";
}

TEST(TransportRegistrationTest, RegistersOnceAndKeepsTheOutcome) {
  ASSERT_TRUE(ensure_transports_registered().ok());
  // The second call gives the same outcome as the first.
  ASSERT_TRUE(ensure_transports_registered().ok());
  // Registering again is refused by libgit2, at the first scheme.
  auto again = register_transports();
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().text(), "could not register the Git transport for \"http\"");
  EXPECT_EQ(again.error().code(), GIT_EEXISTS);
  // The direct failure does not change the stored outcome of ensure_transports_registered.
  EXPECT_TRUE(ensure_transports_registered().ok());
}

// Always fails; it only occupies a scheme so the real registration finds it taken.
int refuse_factory(git_transport**, git_remote*, void*) {
  return -1;
}

// Runs in a fresh process: another "https" transport is there first.
int failed_registration_child() {
  ensure_libgit2();
  // "https" is taken before ensure_transports_registered runs, so its registration fails there.
  if (git_transport_register("https", refuse_factory, nullptr) != 0) return 10;
  auto outcome = ensure_transports_registered();
  const std::string expected = "could not register the Git transport for \"https\"";
  if (outcome.ok() || outcome.error().text() != expected) return 11;
  // The second call returns the stored failure without trying again.
  if (ensure_transports_registered().error().text() != expected) return 12;  // not retried
  // Registering ssh here succeeds only if registration stopped before reaching ssh.
  if (git_transport_register("ssh", refuse_factory, nullptr) != 0)
    return 13;  // SSH was never registered

  TempDir served("gc-served");
  const fs::path bare = make_bare(served.path(), "repo.git");
  // The server records every request it gets, so the check at the end can prove none arrived.
  PythonServer server("git", bare);
  TestRepo work;
  work.commit_files({{"f", "f\n"}}, "c");
  work.git({"remote", "add", "origin", server.url()});
  // Upstream settings give pull and push a branch and remote to work with.
  work.git({"config", "branch.main.remote", "origin"});
  work.git({"config", "branch.main.merge", "refs/heads/main"});
  auto fetched = fetch(work.str(), std::nullopt);
  // Each operation fails with the registration error under its own command prefix.
  if (fetched.ok() || fetched.error().chain() != "git fetch origin: " + expected) return 20;
  auto pulled = pull(work.str(), std::nullopt);
  if (pulled.ok() || pulled.error().chain() != "git fetch origin: " + expected) return 21;
  auto pushed = push(work.str(), std::nullopt);
  if (pushed.ok() || pushed.error().chain() != "git push origin main: " + expected) return 22;
  if (!server.requests().empty()) return 30;  // the network was never contacted
  return 0;
}

TEST(TransportRegistrationTest, FailedRegistrationFailsEveryOperationWithoutNetwork) {
  // The threadsafe style re-runs the test binary for the child, so it starts with no transports
  // registered, whatever the other tests in this process did.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child's exit code is the result: 0 means every check passed, and each other code names the
  // step that failed.
  EXPECT_EXIT(std::exit(failed_registration_child()), ::testing::ExitedWithCode(0), "");
}

TEST(NetworkContextTest, GuardsNestRestoreAndStayOnTheirThread) {
  ensure_libgit2();
  TestRepo a, b;
  // No guard is alive yet, so there is no context.
  EXPECT_EQ(current_network_context(), nullptr);
  {
    ConfigPtr config_a = open_config(a);
    git_config* raw_a = config_a.get();
    // The guard takes ownership of the config; raw_a is kept only for comparison.
    NetworkContextGuard outer(std::move(config_a));
    ASSERT_NE(current_network_context(), nullptr);
    EXPECT_EQ(current_network_context()->config, raw_a);
    {
      ConfigPtr config_b = open_config(b);
      git_config* raw_b = config_b.get();
      NetworkContextGuard inner(std::move(config_b));
      EXPECT_EQ(current_network_context()->config, raw_b);
      // Starts as a non-null pointer, so the check after join proves the other thread really saw
      // null.
      const NetworkContext* seen_elsewhere = reinterpret_cast<const NetworkContext*>(1);
      std::thread([&] { seen_elsewhere = current_network_context(); }).join();
      EXPECT_EQ(seen_elsewhere, nullptr);
    }
    // The inner guard's destructor put back the outer context.
    EXPECT_EQ(current_network_context()->config, raw_a);
  }
  // With both guards gone, the thread has no context again.
  EXPECT_EQ(current_network_context(), nullptr);
}

TEST(NetworkContextTest, FactoriesWithoutContextFail) {
  ASSERT_TRUE(ensure_transports_registered().ok());
  TestRepo repo;
  // Covers http, https, ssh URLs and the scp-like form; each factory must refuse when no context
  // is set.
  for (const char* url : {"http://127.0.0.1:1/r.git", "https://127.0.0.1:1/r.git",
                          "ssh://git@127.0.0.1:1/r.git", "git@127.0.0.1:r.git"}) {
    EXPECT_EQ(raw_fetch(repo, url), MSG_NO_NETWORK_CONTEXT) << url;
  }
  // A guard on this thread is no context for another thread.
  NetworkContextGuard guard(open_config(repo));
  std::string elsewhere;
  std::thread([&] { elsewhere = raw_fetch(repo, "http://127.0.0.1:1/r.git"); }).join();
  EXPECT_EQ(elsewhere, MSG_NO_NETWORK_CONTEXT);
}

TEST(NetworkContextTest, AddressesReachTheirFactory) {
  const std::string http_refused = "disabling Git HTTPS certificate verification is not supported";
  const std::string ssh_refused =
      "custom SSH commands are unsupported by the built-in SSH transport";
  struct Case {
    const char* url;
    const char* env;  // set (to an empty value) for the case
    std::string message;
  };
  // Scheme letters are mixed in case, and both git+ssh and ssh+git are given, to show each still
  // reaches its factory.
  const Case cases[] = {
      {"HTTPS://127.0.0.1:1/r.git", nullptr, http_refused},
      {"Http://127.0.0.1:1/r.git", nullptr, http_refused},
      {"git@127.0.0.1:r.git", "GIT_SSH", ssh_refused},
      {"SSH://git@127.0.0.1/r.git", "GIT_SSH_COMMAND", ssh_refused},
      {"git+ssh://git@127.0.0.1/r.git", "GIT_SSH", ssh_refused},
      {"ssh+git://git@127.0.0.1/r.git", "GIT_SSH", ssh_refused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    TestRepo work;
    // http.sslVerify=false makes the HTTP factory refuse, and an SSH variable set below makes the
    // SSH factory refuse. Either way the fetch fails inside the factory it reached, before any
    // connection.
    work.git({"config", "http.sslVerify", "false"});
    work.git({"remote", "add", "origin", c.url});
    std::optional<ScopedEnv> env;
    // The variable is set only for the cases that name one, and ScopedEnv presumably restores it
    // when the loop moves on.
    if (c.env != nullptr) env.emplace(c.env, std::string());
    auto fetched = fetch(work.str(), std::nullopt);
    ASSERT_FALSE(fetched.ok());
    // rfind with position 0 is a prefix test; the chain may carry more text after the message.
    EXPECT_EQ(fetched.error().chain().rfind("git fetch origin: " + c.message, 0), 0u)
        << fetched.error().chain();
  }
}

}  // namespace
