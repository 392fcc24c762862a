// Fetches against a smart HTTP server that misbehaves on purpose: what the
// user reads, and that nothing in the repository changed.
#include <gtest/gtest.h>

#include "engine/remote_ops.h"
#include "engine/shallow_fetch.h"
#include "http_test_support.h"

namespace {

using namespace http_test;

class HttpServerFailuresTest : public ::testing::Test {
 protected:
  // The bare repository lives in its own temporary directory. Each PythonServer is handed that
  // directory, with the two commits below already pushed to main.
  HttpServerFailuresTest() : repos_("gc-served") {
    bare_ = make_bare(repos_.path(), "repo.git");
    TestRepo seed;
    // Each commit adds a 4097-byte file, so the fetched pack carries real content.
    seed.commit_files({{"f.txt", std::string(4096, 'a') + "\n"}}, "c1");
    seed.commit_files({{"g.txt", std::string(4096, 'b') + "\n"}}, "c2");
    seed.git({"push", "-q", bare_.string(), "main:main"});
  }

  TempDir repos_;
  fs::path bare_;
};

// PythonServer logs one line per request: method, path, user agent, Accept, Content-Type ("None"
// when absent) and whether an Authorization header was sent.
TEST_F(HttpServerFailuresTest, RequestsAsTheServerSeesThem) {
  PythonServer server("git", bare_);
  TestRepo work;
  // A user name in the URL and a trailing slash on the path.
  work.git({"remote", "add", "origin", "http://alice@" + server.host() + "/repo.git/"});
  auto fetched = gitclient::fetch(work.str(), std::nullopt);
  ASSERT_TRUE(fetched.ok()) << fetched.error().chain();
  // The fetch must bring exactly the server's main, even with a user name and a trailing slash in
  // the URL.
  EXPECT_EQ(trim(work.git({"rev-parse", "origin/main"})), git_in(bare_, {"rev-parse", "main"}));

  const auto requests = server.requests();
  // At least the ref listing and one POST. Negotiation may take more POSTs, and the loop below
  // requires every one of them to look the same.
  ASSERT_GE(requests.size(), 2u);
  // No Authorization is sent before any challenge even though the URL names alice, and the
  // trailing slash of the remote path does not double before info/refs.
  EXPECT_EQ(requests[0],
            "GET /repo.git/info/refs?service=git-upload-pack ua=git/pexa "
            "accept=application/x-git-upload-pack-advertisement ctype=None auth=none");
  for (std::size_t i = 1; i < requests.size(); ++i) {
    EXPECT_EQ(
        requests[i],
        "POST /repo.git/git-upload-pack ua=git/pexa accept=application/x-git-upload-pack-result "
        "ctype=application/x-git-upload-pack-request auth=none");
  }
}

// For each server mode, the fetch must either fail with the exact chain and leave the state
// fingerprint unchanged, or succeed when chain is nullptr. Chains are compared through masked(),
// and the truncate case expects N in place of the byte count.
TEST_F(HttpServerFailuresTest, MisbehavingServersFailTheFetchAndChangeNothing) {
  struct Case {
    const char* mode;
    const char* chain;  // nullptr: the fetch succeeds
  };
  // A content type in different letter case fails like a wrong one; only the charset mode
  // succeeds. Both authentication modes end with the same unsupported-Basic message.
  const Case cases[] = {
      {"redirect", "git fetch origin: Git HTTP server returned status 302; class=Net(12)"},
      {"content-type",
       "git fetch origin: Git server did not return the expected smart HTTP content type; "
       "class=Net(12)"},
      {"capital-type",
       "git fetch origin: Git server did not return the expected smart HTTP content type; "
       "class=Net(12)"},
      {"charset-type", nullptr},
      {"bearer",
       "git fetch origin: Git server did not offer supported HTTP Basic authentication; "
       "class=Net(12)"},
      {"no-challenge",
       "git fetch origin: Git server did not offer supported HTTP Basic authentication; "
       "class=Net(12)"},
      {"truncate",
       "git fetch origin: Git HTTP response read failed: transfer closed with N bytes remaining "
       "to read; class=Net(12)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    PythonServer server(c.mode, bare_);
    TestRepo work;
    work.git({"remote", "add", "origin", server.url()});
    // Taken before the fetch so a failure can be shown to have written nothing: no refs, objects
    // or config.
    const std::string before = work.state_fingerprint();
    auto fetched = gitclient::fetch(work.str(), std::nullopt);
    if (c.chain == nullptr) {
      ASSERT_TRUE(fetched.ok()) << fetched.error().chain();
      EXPECT_EQ(trim(work.git({"rev-parse", "origin/main"})), git_in(bare_, {"rev-parse", "main"}));
      continue;
    }
    ASSERT_FALSE(fetched.ok());
    EXPECT_EQ(masked(fetched.error().chain()), c.chain);
    EXPECT_EQ(work.state_fingerprint(), before);
  }
}

TEST_F(HttpServerFailuresTest, SecondChallengeFailsWithoutAskingTheHelpersAgain) {
  // The helper's calls are logged, and the server's request log shows what happened. The first GET
  // is challenged, the credentials get through the second GET, and the POST is challenged again
  // and fails.
  PythonServer server("post-401", bare_, std::string("alice:s3cret"));
  TempDir tools("gc-helper");
  const fs::path log = tools.path() / "calls.log";
  const fs::path helper = tools.path() / "helper.sh";
  // The script appends its first argument, the helper operation, to the log and discards the
  // request on stdin. For every operation it prints alice's credentials.
  write_file(helper, "#!/bin/sh\necho \"$1\" >> '" + log.string() +
                         "'\ncat >/dev/null\necho username=alice\necho password=s3cret\n");
  // owner_all includes execute permission, which git needs to run the script as a helper by its
  // absolute path.
  fs::permissions(helper, fs::perms::owner_all);
  TestRepo work;
  work.git({"remote", "add", "origin", server.url()});
  work.git({"config", "credential.helper", helper.string()});

  auto fetched = gitclient::fetch(work.str(), std::nullopt);
  ASSERT_FALSE(fetched.ok());
  EXPECT_EQ(
      fetched.error().chain(),
      "git fetch origin: authentication failed: Git server rejected the supplied credentials; "
      "class=Net(12); code=Auth(-16)");
  // Asked once; the refused answer is then erased there, as git does.
  EXPECT_EQ(read_file(log), "get\nerase\n");

  // After the first challenge every request carried the credentials.
  const auto requests = server.requests();
  // Exactly three requests: the unauthenticated GET, the retried GET and a single POST. The second
  // challenge is not retried.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_NE(requests[0].find("GET "), std::string::npos);
  EXPECT_NE(requests[0].find("auth=none"), std::string::npos);
  EXPECT_NE(requests[1].find("GET "), std::string::npos);
  EXPECT_NE(requests[1].find("auth=basic"), std::string::npos);
  EXPECT_NE(requests[2].find("POST "), std::string::npos);
  EXPECT_NE(requests[2].find("auth=basic"), std::string::npos);
}

// libgit2 keeps every advertised reference: an advertisement that never ends
// fails once it passes 64 MiB instead of growing towards the 2 GiB limit.
TEST_F(HttpServerFailuresTest, EndlessAdvertisementFailsEarly) {
  // The server streams a reference advertisement without end; the fetch must stop at the 64 MiB
  // limit and leave the repository untouched.
  PythonServer server("endless-ads", bare_, std::nullopt, 60);
  TestRepo work;
  work.git({"remote", "add", "origin", server.url()});
  const std::string before = work.state_fingerprint();
  auto fetched = gitclient::fetch(work.str(), std::nullopt);
  ASSERT_FALSE(fetched.ok());
  EXPECT_EQ(fetched.error().chain(),
            "git fetch origin: Git HTTP reference advertisement exceeds 64 MiB; class=Net(12)");
  EXPECT_EQ(work.state_fingerprint(), before);
}

// Every part of an answer the client holds is bounded, before the pack
// (endless acknowledgements or progress) as in the headers, for a complete
// clone (libgit2's negotiation) and for a shallow one (the engine's own).
TEST_F(HttpServerFailuresTest, EndlessAnswersFailEarlyWithAClearMessage) {
  // Each misbehaving mode is tried against a full fetch and, for most modes, against a shallow
  // one. Shallow chains carry no class suffix. There, endless acknowledgements are cut by a
  // 64-line limit rather than by the 1 MiB limit, and an over-long packet line has its own
  // message.
  struct Case {
    const char* mode;
    bool shallow;
    const char* chain;
  };
  const Case cases[] = {
      {"endless-acks", false,
       "git fetch origin: Git HTTP server sent more than 1 MiB before the pack; class=Net(12)"},
      {"endless-acks", true,
       "git fetch origin: Git server sent more than 64 lines while negotiating"},
      {"endless-progress", false,
       "git fetch origin: Git HTTP server sent more than 1 MiB before the pack; class=Net(12)"},
      {"endless-progress", true,
       "git fetch origin: Git HTTP server sent more than 1 MiB before the pack"},
      {"endless-headers", false,
       "git fetch origin: Git HTTP request failed: response headers exceed 64 KiB; class=Net(12)"},
      {"endless-headers", true,
       "git fetch origin: Git HTTP request failed: response headers exceed 64 KiB"},
      {"endless-ads", true, "git fetch origin: Git HTTP reference advertisement exceeds 64 MiB"},
      {"long-pkt", true, "git fetch origin: Git server sent a packet line longer than 65520 bytes"},
      {"huge-pack", false,
       "git fetch origin: Git HTTP server announced more pack objects than a 2 GiB answer can "
       "hold; class=Net(12)"},
      {"huge-pack", true,
       "git fetch origin: Git HTTP server announced more pack objects than a 2 GiB answer can "
       "hold"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + (c.shallow ? " shallow" : ""));
    PythonServer server(c.mode, bare_, std::nullopt, 60);
    TestRepo work(false);
    if (c.shallow) {
      const RunResult r =
          run({"git", "clone", "-q", "--depth", "1", "file://" + bare_.string(), work.str()});
      ASSERT_EQ(r.status, 0) << r.err;
      // The depth-1 clone then fetches from the misbehaving server, and a new server commit gives
      // the shallow fetch something to negotiate.
      work.git({"remote", "set-url", "origin", server.url()});
      commit_on_server(bare_, "new.txt", c.mode, "something to fetch");
    } else {
      work.git({"init", "-q"});
      work.git({"remote", "add", "origin", server.url()});
    }
    // Compared after each failed fetch, so no limit may leave a partial pack, ref or shallow
    // change behind.
    const std::string before = work.state_fingerprint();
    auto fetched = gitclient::fetch(work.str(), std::nullopt);
    ASSERT_FALSE(fetched.ok());
    EXPECT_EQ(fetched.error().chain(), c.chain);
    EXPECT_EQ(work.state_fingerprint(), before);
  }
}

// A server that cannot serve shallow clients: the fetch of a shallow clone
// is refused before asking for anything, as git refuses it.
TEST_F(HttpServerFailuresTest, ShallowFetchFromAServerWithoutShallowSupportIsRefused) {
  PythonServer server("no-shallow", bare_);
  TestRepo work(false);
  const RunResult r =
      run({"git", "clone", "-q", "--depth", "1", "file://" + bare_.string(), work.str()});
  ASSERT_EQ(r.status, 0) << r.err;
  work.git({"remote", "set-url", "origin", server.url()});
  commit_on_server(bare_, "new.txt", "more\n", "something to fetch");
  const std::string before = work.state_fingerprint();
  // The shallow file is also kept byte for byte, so a refused fetch cannot move the shallow
  // boundary.
  const std::string shallow = work.read(".git/shallow");

  auto fetched = gitclient::fetch(work.str(), std::nullopt);
  ASSERT_FALSE(fetched.ok());
  EXPECT_EQ(fetched.error().chain(),
            "git fetch origin: " + std::string(gitclient::MSG_SERVER_NOT_SHALLOW_CAPABLE));
  EXPECT_EQ(work.state_fingerprint(), before);
  EXPECT_EQ(work.read(".git/shallow"), shallow);
  // No POST reached the server: the refusal follows the ref advertisement and comes before any
  // negotiation request.
  for (const std::string& line : server.requests())
    EXPECT_EQ(line.find("POST "), std::string::npos);
  // Real git fetching from the same server also fails, with its own shallow message, so the client
  // refuses where git refuses.
  const RunResult git = run({"git", "fetch", "origin"}, work.path());
  EXPECT_NE(git.status, 0);
  EXPECT_NE(git.err.find("Server does not support shallow clients"), std::string::npos) << git.err;
}

// A proxy that refuses the tunnel: libcurl's reason reaches the user, as git
// shows it.
TEST_F(HttpServerFailuresTest, RefusedProxyTunnelNamesTheProxysAnswer) {
  PythonServer proxy("git", bare_);  // answers CONNECT with 501
  // Only https_proxy points at the server. The other spellings and both no_proxy variables are
  // cleared, so the environment cannot choose another proxy or bypass this one.
  ScopedEnv https_proxy("https_proxy", "http://" + proxy.host());
  ScopedEnv upper("HTTPS_PROXY", std::nullopt);
  ScopedEnv all("ALL_PROXY", std::nullopt);
  ScopedEnv all_lower("all_proxy", std::nullopt);
  ScopedEnv no_proxy("no_proxy", std::nullopt);
  ScopedEnv no_proxy_upper("NO_PROXY", std::nullopt);
  TestRepo work;
  // The named host is never contacted; libcurl first asks the proxy to open a tunnel to it, and
  // the proxy's refusal ends the fetch.
  work.git({"remote", "add", "origin", "https://git.example.com/r.git"});
  auto fetched = gitclient::fetch(work.str(), std::nullopt);
  ASSERT_FALSE(fetched.ok());
  const std::string reason = "CONNECT tunnel failed, response 501";
  EXPECT_EQ(fetched.error().chain(),
            "git fetch origin: Git HTTP request failed: " + reason + "; class=Net(12)");
  // Real git run the same way must show the same proxy reason in its error output.
  const RunResult git = run({"git", "fetch", "origin"}, work.path());
  EXPECT_NE(git.status, 0);
  EXPECT_NE(git.err.find(reason), std::string::npos) << git.err;
}

}  // namespace
