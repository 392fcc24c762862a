// The libgit2 bridge: subtransports under libgit2's smart protocol, here with
// `git upload-pack` itself as the peer behind a pipe (stateless RPC and one
// connection), and the ways a stream can fail on the way.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "http_test_support.h"
#include "support/git_error.h"
#include "support/git_handles.h"
#include "transport/transport.h"

// posix_spawnp takes the environment explicitly; passing environ lets git upload-pack inherit the
// test's environment.
extern char** environ;

namespace {

using namespace http_test;
using namespace gitclient;

// What the test's subtransport does, and what it saw.
struct Script {
  fs::path repo;
  // true: every action spawns its own upload-pack in stateless RPC mode; false: a single
  // upload-pack serves the listing and everything after it.
  bool rpc = true;
  bool zero_write = false;     // every write takes no bytes
  bool fail_read = false;      // every read fails with a message
  bool throw_in_read = false;  // a read faults
  // When set, every action returns this error instead of a stream.
  std::optional<Error> action_error;
  // Counts every action call, including ones that fail.
  int actions = 0;
  std::vector<Service> services;
};

// A `git upload-pack` child process behind two pipes.
class GitProcessStream final : public SubtransportStream {
 public:
  // The child's stdin is read from in[0] and its stdout goes to out[1]. The preamble is handed to
  // the reader before any of the child's output.
  GitProcessStream(Script& script, std::vector<std::string> args, std::string preamble)
      : script_(script), preamble_(std::move(preamble)) {
    int in[2], out[2];
    // O_CLOEXEC keeps every pipe end out of the child except the two dup2'd onto fds 0 and 1.
    // Otherwise the child would hold the write end of its own stdin and never see end of input.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // If the spawn fails, pid_ stays -1 and the stream still exists; with no child, reads see end
    // of file.
    if (posix_spawnp(&pid_, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    // The parent closes its copies of the child's ends, so a read returns 0 once the child exits.
    close(in[0]);
    close(out[1]);
    to_child_ = in[1];
    from_child_ = out[0];
  }
  // to_child_ is closed before waitpid so upload-pack sees end of input and exits; waiting first
  // could block for ever.
  ~GitProcessStream() override {
    if (to_child_ >= 0) close(to_child_);
    close(from_child_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }

  Result<std::size_t> read(char* buffer, std::size_t size) override {
    // The failure flags are checked before the preamble, so they hit the very first read.
    if (script_.fail_read) return Error("test stream read failed");
    if (script_.throw_in_read) throw std::runtime_error("fault");
    // The preamble may take several reads when the buffer is small; each read takes at most size
    // bytes off its front.
    if (!preamble_.empty()) {
      const std::size_t n = std::min(size, preamble_.size());
      std::memcpy(buffer, preamble_.data(), n);
      preamble_.erase(0, n);
      return n;
    }
    // In stateless RPC the request is complete once libgit2 starts reading.
    if (script_.rpc && to_child_ >= 0) {
      close(to_child_);
      to_child_ = -1;
    }
    const ssize_t n = ::read(from_child_, buffer, size);
    // A read of 0 is passed on as the end of the stream.
    if (n < 0) return Error("pipe read failed");
    return static_cast<std::size_t>(n);
  }

  Result<std::size_t> write(const char* data, std::size_t size) override {
    // Reports success with no bytes taken, so the bridge makes no progress with this stream.
    if (script_.zero_write) return std::size_t{0};
    // Hand over at most 7 bytes at a time: the bridge must keep writing.
    const ssize_t n = ::write(to_child_, data, std::min<std::size_t>(size, 7));
    // libgit2 says goodbye with a flush after the pack; upload-pack may be
    // gone by then, as a server that closed its end would be.
    if (n < 0 && errno == EPIPE) return size;
    if (n < 0) return Error("pipe write failed");
    return static_cast<std::size_t>(n);
  }

 private:
  Script& script_;
  std::string preamble_;
  pid_t pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
};

class GitProcessSubtransport final : public Subtransport {
 public:
  explicit GitProcessSubtransport(Script& script) : script_(script) {}
  bool is_rpc() const override { return script_.rpc; }
  // Each call records its service before anything can fail, so the tests see even refused actions.
  Result<std::shared_ptr<SubtransportStream>> action(std::string_view, Service service) override {
    ++script_.actions;
    script_.services.push_back(service);
    if (script_.action_error) return *script_.action_error;
    const std::string repo = script_.repo.string();
    // With one connection, a single plain upload-pack does the listing. libgit2 then goes on over
    // the same stream, which is why the one-connection test sees a single action.
    if (!script_.rpc) {
      return std::shared_ptr<SubtransportStream>(std::make_shared<GitProcessStream>(
          script_, std::vector<std::string>{"git", "upload-pack", repo}, ""));
    }
    // The smart HTTP listing starts with a pkt-line "# service=git-upload-pack\n" and a flush
    // packet "0000", which --advertise-refs does not print. The comment is 26 bytes, plus 4 length
    // digits makes 30, written as "001e". len holds the four hex digits and the NUL.
    if (is_listing(service)) {
      const std::string comment = "# service=git-upload-pack\n";
      char len[5];
      std::snprintf(len, sizeof len, "%04zx", comment.size() + 4);
      return std::shared_ptr<SubtransportStream>(std::make_shared<GitProcessStream>(
          script_,
          std::vector<std::string>{"git", "upload-pack", "--stateless-rpc", "--advertise-refs",
                                   repo},
          std::string(len) + comment + "0000"));
    }
    return std::shared_ptr<SubtransportStream>(std::make_shared<GitProcessStream>(
        script_, std::vector<std::string>{"git", "upload-pack", "--stateless-rpc", repo}, ""));
  }
  // Nothing to release here; each stream closes when its last shared_ptr goes.
  Status close() override { return {}; }

 private:
  Script& script_;
};

// param is the Script passed to git_transport_register, so the factory always works on the
// fixture's script_.
int scripted_factory(git_transport** out, git_remote* owner, void* param) {
  return wrap_smart_transport(
      out, owner, std::make_unique<GitProcessSubtransport>(*static_cast<Script*>(param)));
}

class TransportBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ensure_libgit2();
    // A child that has exited turns later writes into EPIPE instead of a signal that would end the
    // test process.
    signal(SIGPIPE, SIG_IGN);  // writes to an exited child give EPIPE
    server_.commit_files({{"a.txt", "alpha\n"}}, "first");
    server_.commit_files({{"b.txt", "beta\n"}}, "second");
    script_.repo = server_.path();
    // The scheme is registered with the address of script_, so changes made to script_ during a
    // test reach the factory. TearDown unregisters it so the next test can register it again.
    ASSERT_EQ(git_transport_register("gctest", scripted_factory, &script_), 0);
  }
  void TearDown() override { git_transport_unregister("gctest"); }

  // Fetches "gctest://server/repo" into a fresh repository; returns libgit2's code.
  int fetch_into_client(const char* url = "gctest://server/repo") {
    git_repository* raw = nullptr;
    // client_ is a separate repository from server_, so the fetch has objects to bring.
    EXPECT_EQ(git_repository_open(&raw, client_.str().c_str()), 0);
    RepositoryPtr repo(raw);
    git_remote* remote_raw = nullptr;
    EXPECT_EQ(git_remote_create_anonymous(&remote_raw, repo.get(), url), 0);
    RemotePtr remote(remote_raw);
    // Default options: no callbacks, so only the subtransport can affect the outcome.
    git_fetch_options options = GIT_FETCH_OPTIONS_INIT;
    return git_remote_fetch(remote.get(), nullptr, &options, nullptr);
  }

  TestRepo server_;
  TestRepo client_;
  Script script_;
};

TEST_F(TransportBridgeTest, StatelessRpcOpensANewStreamForEveryAction) {
  ASSERT_EQ(fetch_into_client(), 0) << libgit2_error(-1).text();
  EXPECT_EQ(trim(client_.git({"rev-parse", "FETCH_HEAD"})), server_.head());
  EXPECT_EQ(client_.git_result({"fsck", "--no-dangling"}).status, 0);
  // At least two actions: first the listing, then one upload-pack action per RPC round.
  ASSERT_GE(script_.services.size(), 2u);
  EXPECT_EQ(script_.services.front(), Service::UploadPackLs);
  for (std::size_t i = 1; i < script_.services.size(); ++i)
    EXPECT_EQ(script_.services[i], Service::UploadPack);
}

TEST_F(TransportBridgeTest, OneConnectionCarriesTheWholeExchange) {
  // One connection instead of stateless RPC.
  script_.rpc = false;
  ASSERT_EQ(fetch_into_client(), 0) << libgit2_error(-1).text();
  EXPECT_EQ(trim(client_.git({"rev-parse", "FETCH_HEAD"})), server_.head());
  // The upload-pack action continued on the listing stream.
  EXPECT_EQ(script_.actions, 1);
  EXPECT_EQ(script_.services, std::vector<Service>{Service::UploadPackLs});
}

TEST_F(TransportBridgeTest, StreamFailuresBecomeNetworkErrors) {
  struct Case {
    const char* name;
    // A member pointer to the one Script flag this case turns on.
    bool Script::*flag;
    const char* message;
  };
  const Case cases[] = {
      {"read failure", &Script::fail_read, "test stream read failed"},
      {"write taking nothing", &Script::zero_write, "failed to write whole buffer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Assigning into script_ keeps its address, so the pointer given at registration still points
    // at the reset script.
    script_ = Script{};
    script_.repo = server_.path();
    script_.*(c.flag) = true;
    // Taken before the fetch, so any object or reference written by the failed fetch shows as a
    // difference.
    const std::string before = client_.state_fingerprint();
    const int rc = fetch_into_client();
    ASSERT_LT(rc, 0);
    const git_error* e = git_error_last();
    ASSERT_NE(e, nullptr);
    // A stream that takes no bytes ends with the write-all check's message, not with one made up
    // by the subtransport.
    EXPECT_STREQ(e->message, c.message);
    EXPECT_EQ(e->klass, GIT_ERROR_NET);
    EXPECT_EQ(rc, GIT_ERROR);                        // a real libgit2 code, no made-up one
    EXPECT_EQ(client_.state_fingerprint(), before);  // nothing fetched, no refs changed
  }
}

TEST_F(TransportBridgeTest, ActionFailureKeepsItsCodeAndMessage) {
  // The error carries a libgit2 code and class; both must come back unchanged, with the class
  // shown as Net(12) and the code as Certificate(-17).
  script_.action_error =
      Error("Git HTTPS certificate verification failed", GIT_ECERTIFICATE, GIT_ERROR_NET);
  const int rc = fetch_into_client();
  EXPECT_EQ(rc, GIT_ECERTIFICATE);
  EXPECT_EQ(libgit2_error(rc).text(),
            "Git HTTPS certificate verification failed; class=Net(12); code=Certificate(-17)");
}

TEST_F(TransportBridgeTest, FaultInsideACallbackIsAnErrorWithoutMessage) {
  // An exception inside read must not cross into libgit2: it becomes -1 without a message, and no
  // FETCH_HEAD is written.
  script_.throw_in_read = true;
  EXPECT_EQ(fetch_into_client(), -1);
  // rev-parse -q --verify exits with 1 when the name does not resolve.
  EXPECT_EQ(client_.git_result({"rev-parse", "-q", "--verify", "FETCH_HEAD"}).status, 1);
}

TEST_F(TransportBridgeTest, UrlThatIsNotTextNeverReachesTheSubtransport) {
  // The lone byte 0xE9 is not valid UTF-8, so the fetch is refused before any action runs.
  EXPECT_EQ(fetch_into_client("gctest://server/caf\xE9"), -1);
  EXPECT_EQ(script_.actions, 0);
}

}  // namespace
