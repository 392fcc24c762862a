// The smart HTTP subtransport driven directly and through libgit2: URL checks,
// the operation's limits, and time limits checked through the clock seam
// (HttpLimits: an injectable monotonic clock and shortened request limit).
#include <gtest/gtest.h>

#include <atomic>

#include "http_test_support.h"
#include "support/git_error.h"
#include "transport/transport.h"

namespace {

using namespace http_test;
using namespace gitclient;
using Clock = std::chrono::steady_clock;

// Returns null when creation fails, after EXPECT_TRUE has already recorded a non-fatal failure, so
// the calling test keeps running instead of aborting here.
std::shared_ptr<HttpClient> test_client() {
  HttpClientSettings settings;
  settings.user_agent = "git/pexa";
  auto client = HttpClient::create(std::move(settings));
  EXPECT_TRUE(client.ok());
  return client.ok() ? client.value() : nullptr;
}

CredentialScope scope_for(const std::string& url) {
  CredentialScope scope;
  scope.url = url;
  scope.protocol = "http";
  // Every server in these tests listens on loopback, so one fixed host serves all scopes.
  scope.host = "127.0.0.1";
  return scope;
}

std::string error_text(const Result<std::shared_ptr<SubtransportStream>>& r) {
  // The "<ok>" marker lets a test compare success and each error message in a single EXPECT_EQ.
  return r.ok() ? "<ok>" : r.error().text();
}

// Reads a stream to its end; returns the byte count or the error text.
std::variant<std::size_t, std::string> drain(SubtransportStream& stream) {
  std::size_t total = 0;
  char buf[4096];
  for (;;) {
    auto got = stream.read(buf, sizeof buf);
    if (!got.ok()) return got.error().text();
    // A zero-byte read marks the end of the body. An error returns its text instead of the count,
    // so a test can compare the whole outcome as one variant.
    if (*got == 0) return total;
    total += *got;
  }
}

class HttpSubtransportTest : public ::testing::Test {
 protected:
  // Builds "repo.git" with one commit, c1, on main, pushed from a scratch working repository.
  // PythonServer::url() names "repo.git" by default, so servers started on bare_ advertise that
  // commit.
  HttpSubtransportTest() : repos_("gc-served") {
    bare_ = make_bare(repos_.path(), "repo.git");
    TestRepo work;
    work.commit_files({{"f.txt", "content\n"}}, "c1");
    work.git({"push", "-q", bare_.string(), "main:main"});
  }

  // A subtransport for `url` with `limits`.
  std::unique_ptr<HttpSubtransport> subtransport(const std::string& url, HttpLimits limits = {}) {
    // The only scope matches `url` exactly, so actions on any other URL have no matching scope.
    return std::make_unique<HttpSubtransport>(std::vector<CredentialScope>{scope_for(url)},
                                              test_client(), std::move(limits));
  }

  // bare_ points inside repos_'s directory.
  TempDir repos_;
  fs::path bare_;
};

TEST_F(HttpSubtransportTest, FirstActionChecksTheUrl) {
  const char* shape =
      "Git HTTP requires an HTTP(S) URL without query, fragment, or embedded password";
  struct Case {
    std::string url;
    bool in_scopes;
    std::string message;
  };
  // Port 1 is used where the case should pass, because a fetch action makes no connection. A user
  // name alone is accepted, but a user with a password is refused with the same message as a query
  // or a fragment.
  const Case cases[] = {
      {"http://127.0.0.1:1/r.git", true, "<ok>"},
      {"http://alice@127.0.0.1:1/r.git", true, "<ok>"},
      {"ftp://127.0.0.1/r.git", true, shape},
      {"http://127.0.0.1/r.git?x=1", true, shape},
      {"http://127.0.0.1/r.git#frag", true, shape},
      {"http://alice:pw@127.0.0.1/r.git", true, shape},
      {"not a url", true, "invalid Git HTTP URL"},
      {"http://127.0.0.1:1/r.git", false, "Git HTTP remote has no matching credential scope"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    // A new subtransport for each case, so no earlier action binds the remote. When in_scopes is
    // false, the only scope is for an unrelated host.
    HttpSubtransport sub(
        std::vector<CredentialScope>{scope_for(c.in_scopes ? c.url : "http://other/")},
        test_client());
    // The fetch action sends nothing until read: no server needed.
    EXPECT_EQ(error_text(sub.action(c.url, Service::UploadPack)), c.message);
  }
}

TEST_F(HttpSubtransportTest, ARemoteCannotChangeWithinAnOperation) {
  auto sub = subtransport("http://127.0.0.1:1/a.git");
  // The first action fixes the remote for this subtransport.
  ASSERT_TRUE(sub->action("http://127.0.0.1:1/a.git", Service::UploadPack).ok());
  EXPECT_EQ(error_text(sub->action("http://127.0.0.1:1/b.git", Service::UploadPack)),
            "Git HTTP remote changed during an operation");
}

TEST_F(HttpSubtransportTest, UploadMayReachButNotExceed256MiB) {
  auto sub = subtransport("http://127.0.0.1:1/a.git");
  auto stream = sub->action("http://127.0.0.1:1/a.git", Service::ReceivePack);
  ASSERT_TRUE(stream.ok());
  // 256 writes of 1 MiB give exactly 268,435,456 bytes (256 MiB), which is accepted. The single
  // extra byte at 115 is refused. The body is only buffered, so port 1 needs no server.
  const std::string chunk(1 << 20, 'x');
  for (int i = 0; i < 256; ++i) {
    auto took = (*stream)->write(chunk.data(), chunk.size());
    ASSERT_TRUE(took.ok()) << i;
    ASSERT_EQ(*took, chunk.size());
  }
  auto one_more = (*stream)->write("y", 1);
  ASSERT_FALSE(one_more.ok());
  EXPECT_EQ(one_more.error().text(), "Git HTTP upload exceeds 256 MiB");
}

TEST_F(HttpSubtransportTest, WritingAfterTheRequestWasSentFails) {
  PythonServer server("git", bare_);
  auto sub = subtransport(server.url());
  // The listing action's request counts as sent once action returns, so any write on it is
  // refused.
  auto listing = sub->action(server.url(), Service::UploadPackLs);
  ASSERT_TRUE(listing.ok()) << listing.error().text();
  auto write = (*listing)->write("0000", 4);
  ASSERT_FALSE(write.ok());
  EXPECT_EQ(write.error().text(), "Git HTTP request already sent");

  auto post = sub->action(server.url(), Service::UploadPack);
  ASSERT_TRUE(post.ok());
  ASSERT_TRUE((*post)->write("0000", 4).ok());
  char buf[64];
  // The first read sends the buffered POST. From then on the stream takes no more writes.
  ASSERT_TRUE((*post)->read(buf, sizeof buf).ok());
  auto late = (*post)->write("0000", 4);
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error().text(), "Git HTTP request already sent");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  // rfind(..., 0) == 0 is a starts-with test. The log holds the listing GET, then this POST.
  EXPECT_EQ(requests[1].rfind("POST /repo.git/git-upload-pack ", 0), 0u) << requests[1];
}

TEST_F(HttpSubtransportTest, ResponseMayReachButNotExceedItsLimit) {
  PythonServer server("git", bare_);
  auto measure = subtransport(server.url());
  auto first = measure->action(server.url(), Service::UploadPackLs);
  ASSERT_TRUE(first.ok());
  const auto size = drain(**first);
  ASSERT_TRUE(std::holds_alternative<std::size_t>(size));
  // The unlimited drain measures the advertisement's exact size, which sets the two limits below.
  const std::size_t advertisement = std::get<std::size_t>(size);

  HttpLimits exact;
  exact.response = advertisement;
  auto at_limit = subtransport(server.url(), exact)->action(server.url(), Service::UploadPackLs);
  ASSERT_TRUE(at_limit.ok());
  EXPECT_EQ(drain(**at_limit), (std::variant<std::size_t, std::string>(advertisement)));

  HttpLimits short_by_one;
  // One byte below the measured size, so the drain must end in an error rather than a count.
  short_by_one.response = advertisement - 1;
  auto over = subtransport(server.url(), short_by_one)->action(server.url(), Service::UploadPackLs);
  ASSERT_TRUE(over.ok());
  EXPECT_EQ(drain(**over),
            (std::variant<std::size_t, std::string>("Git HTTP response exceeds 2 GiB")));
}

TEST_F(HttpSubtransportTest, RequestsStartingAfterTheOperationDeadlineFail) {
  PythonServer server("git", bare_);
  // The clock runs with the wall, moved on by the test.
  auto offset = std::make_shared<std::atomic<int>>(0);
  HttpLimits limits;
  limits.now = [offset] { return Clock::now() + std::chrono::seconds(offset->load()); };
  auto sub = subtransport(server.url(), limits);

  auto listing = sub->action(server.url(), Service::UploadPackLs);  // deadline at +180 s
  ASSERT_TRUE(listing.ok()) << listing.error().text();
  auto post = sub->action(server.url(), Service::UploadPack);
  ASSERT_TRUE(post.ok());
  ASSERT_TRUE((*post)->write("0000", 4).ok());
  // Moves the clock 200 s ahead, past the deadline set at +180 s.
  offset->store(200);
  char buf[64];
  auto read = (*post)->read(buf, sizeof buf);  // POST would start at +200 s
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().text(), "Git HTTP operation timed out");
  // The deadline is checked before the POST is sent, so the log holds only the listing GET.
  EXPECT_EQ(server.requests().size(), 1u);  // the POST never left
}

TEST_F(HttpSubtransportTest, DeadlineBeyondTheClockRangeIsRefused) {
  HttpLimits limits;
  // Adding any deadline longer than one second to this time would pass time_point::max(), so the
  // action is refused.
  limits.now = [] { return Clock::time_point::max() - std::chrono::seconds(1); };
  auto sub = subtransport("http://127.0.0.1:1/a.git", limits);
  EXPECT_EQ(error_text(sub->action("http://127.0.0.1:1/a.git", Service::UploadPack)),
            "Git HTTP deadline exceeds the clock range");
}

TEST_F(HttpSubtransportTest, ServerSilentInTheBodyFailsTheRead) {
  // The server stalls in the body for 10 s, well beyond the 800 ms limit.
  PythonServer server("stall-body", bare_, std::nullopt, 10);
  HttpLimits limits;
  limits.request = std::chrono::milliseconds(800);
  auto sub = subtransport(server.url(), limits);
  const auto started = Clock::now();
  auto listing = sub->action(server.url(), Service::UploadPackLs);
  ASSERT_TRUE(listing.ok()) << listing.error().text();
  EXPECT_EQ(drain(**listing),
            (std::variant<std::size_t, std::string>("Git HTTP response read failed")));
  // Finishing within 5 s shows that the 800 ms limit ended the read, not the end of the server's
  // 10 s stall.
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(5));
}

// Silence is measured with the operation's clock: a server that stops
// sending in the middle of a body fails the read after 60 s of that clock
// (here running a hundred times as fast as the wall).
TEST_F(HttpSubtransportTest, SilenceLimitRunsOnTheOperationsClock) {
  PythonServer server("stall-body", bare_, std::nullopt, 30);
  const Clock::time_point start = Clock::now();
  HttpLimits limits;
  // Operation time runs 100 times as fast as the wall. 60 s on this clock pass in about 0.6 s of
  // wall time, well inside the server's 30 s stall.
  limits.now = [start] { return start + (Clock::now() - start) * 100; };
  auto sub = subtransport(server.url(), limits);
  auto listing = sub->action(server.url(), Service::UploadPackLs);
  ASSERT_TRUE(listing.ok()) << listing.error().text();
  char buffer[64];
  auto first = (*listing)->read(buffer, sizeof buffer);
  ASSERT_TRUE(first.ok()) << first.error().text();
  // The 8 bytes are what the server sends before it stalls.
  EXPECT_EQ(*first, 8u);
  auto next = (*listing)->read(buffer, sizeof buffer);
  ASSERT_FALSE(next.ok());
  // chain() includes the cause after the colon.
  EXPECT_EQ(next.error().chain(), "Git HTTP response read failed: no data received for 60 seconds");
}

// Through libgit2 and the factory: the network context carries the limits.
int fetch_with_limits(const TestRepo& work, HttpLimits limits) {
  ensure_libgit2();
  EXPECT_TRUE(ensure_transports_registered().ok());
  git_repository* raw = nullptr;
  EXPECT_EQ(git_repository_open(&raw, work.str().c_str()), 0);
  RepositoryPtr repo(raw);
  git_remote* remote_raw = nullptr;
  EXPECT_EQ(git_remote_lookup(&remote_raw, repo.get(), "origin"), 0);
  RemotePtr remote(remote_raw);
  git_config* config = nullptr;
  EXPECT_EQ(git_repository_config(&config, repo.get()), 0);
  // The guard gives the network context the config and limits for the fetch. It is declared last,
  // so it is destroyed first, after git_remote_fetch has returned.
  NetworkContextGuard guard(ConfigPtr(config), std::move(limits));
  git_fetch_options options = GIT_FETCH_OPTIONS_INIT;
  return git_remote_fetch(remote.get(), nullptr, &options, nullptr);
}

TEST_F(HttpSubtransportTest, SilentServerTimesTheRequestOut) {
  // In stall mode the server sends nothing for 10 s, so the 800 ms silence limit ends the request.
  PythonServer server("stall", bare_, std::nullopt, 10);
  TestRepo work;
  work.git({"remote", "add", "origin", server.url()});
  HttpLimits limits;
  limits.request = std::chrono::milliseconds(800);
  const auto started = Clock::now();
  const int rc = fetch_with_limits(work, std::move(limits));
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(5));
  ASSERT_LT(rc, 0);
  EXPECT_EQ(libgit2_error(rc).text(),
            "Git HTTP request timed out: no data received for 800 ms; class=Net(12)");
  // Status 1 from rev-parse --verify shows that the failed fetch created no origin/main.
  EXPECT_EQ(work.git_result({"rev-parse", "-q", "--verify", "origin/main"}).status, 1);
}

// A slow link that keeps moving is not cut off: the answer takes 2.5 s to
// arrive in pieces, against a 1 s silence limit.
TEST_F(HttpSubtransportTest, MovingTransferOutlastsTheSilenceLimit) {
  // The answer arrives in pieces over 2.5 s. No gap reaches the 1 s limit, so the fetch succeeds.
  PythonServer server("trickle", bare_, std::nullopt, 2.5);
  TestRepo work;
  work.git({"remote", "add", "origin", server.url()});
  HttpLimits limits;
  limits.request = std::chrono::milliseconds(1000);
  const int rc = fetch_with_limits(work, std::move(limits));
  ASSERT_EQ(rc, 0) << libgit2_error(rc).text();
  EXPECT_EQ(trim(work.git({"rev-parse", "origin/main"})), git_in(bare_, {"rev-parse", "main"}));
  // fsck checks that the trickled pack left every fetched object complete.
  EXPECT_EQ(work.git_result({"fsck", "--no-dangling"}).status, 0);
}

int push_with_limits(const TestRepo& work, HttpLimits limits) {
  ensure_libgit2();
  EXPECT_TRUE(ensure_transports_registered().ok());
  git_repository* raw = nullptr;
  EXPECT_EQ(git_repository_open(&raw, work.str().c_str()), 0);
  RepositoryPtr repo(raw);
  git_remote* remote_raw = nullptr;
  EXPECT_EQ(git_remote_lookup(&remote_raw, repo.get(), "origin"), 0);
  RemotePtr remote(remote_raw);
  git_config* config = nullptr;
  EXPECT_EQ(git_repository_config(&config, repo.get()), 0);
  NetworkContextGuard guard(ConfigPtr(config), std::move(limits));
  std::string refspec = "refs/heads/main:refs/heads/main";
  // spec points into refspec's buffer, which must stay alive until git_remote_push returns.
  char* spec = refspec.data();
  git_strarray specs{&spec, 1};
  git_push_options options = GIT_PUSH_OPTIONS_INIT;
  return git_remote_push(remote.get(), &specs, &options);
}

// A push whose server hook runs longer than the silence limit succeeds while
// the server keeps the connection alive (git's receive.keepAlive packets,
// passed on as they come).
TEST_F(HttpSubtransportTest, SlowHookThatKeepsTheConnectionAliveDoesNotFailThePush) {
  // stream=true passes the backend's output on as it is written, so keep-alive packets reach the
  // client while the hook runs.
  Lighttpd server({}, true);
  const fs::path bare = make_bare(server.repos(), "hooked.git");
  // With receive.keepAlive at 1, the backend sends a keep-alive packet after each second of
  // silence while the hook runs.
  git_in(bare, {"config", "receive.keepAlive", "1"});
  // The hook reads all of its input, then sleeps 3 s, longer than the 2 s silence limit.
  write_file(bare / "hooks" / "pre-receive", "#!/bin/sh\ncat >/dev/null\nsleep 3\n");
  // owner_all makes the hook executable so git runs it.
  fs::permissions(bare / "hooks" / "pre-receive", fs::perms::owner_all);
  TestRepo work;
  seed_and_point(work, bare, server.url("hooked.git"));
  const std::string local = work.commit_files({{"late.txt", "l\n"}}, "slow hook");

  HttpLimits limits;
  limits.request = std::chrono::milliseconds(2000);
  const int rc = push_with_limits(work, std::move(limits));
  ASSERT_EQ(rc, 0) << libgit2_error(rc).text();
  // The server's main must now equal the commit made locally.
  EXPECT_EQ(git_in(bare, {"rev-parse", "main"}), local);
}

}  // namespace
