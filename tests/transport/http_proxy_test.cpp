// Fetch and push through an HTTP proxy (tinyproxy with Basic authentication)
// chosen as git chooses it: remote.<name>.proxy, else http.proxy, else the
// environment; credentials in the proxy URL or from the credential helpers.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <thread>

#include "engine/remote_ops.h"
#include "http_test_support.h"

namespace {

using namespace http_test;

// A port nobody listens on right now.
std::string free_port() {
  // The sockaddr is zero-initialised, so the bind asks for port 0. The kernel then picks a free
  // port, which getsockname reads back. The socket is closed before returning, so the port is free
  // but not reserved.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return std::to_string(ntohs(a.sin_port));
}

// A connect that succeeds on loopback means something is listening on the port; this is how the
// constructor waits for tinyproxy.
bool accepts(const std::string& port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(std::stoi(port)));
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

// tinyproxy on 127.0.0.1 requiring "alice:proxy-secret", as a child process
// that dies with the test.
class TinyProxy {
 public:
  // Writes a config that makes tinyproxy listen on loopback on the chosen port, log each
  // connection to dir_/log and require alice's Basic credentials. It then forks to run tinyproxy.
  TinyProxy() : dir_("gc-tinyproxy"), port_(free_port()) {
    write_file(dir_.path() / "conf", "Port " + port_ +
                                         "\nListen 127.0.0.1\nTimeout 60\nLogFile \"" +
                                         (dir_.path() / "log").string() +
                                         "\"\nLogLevel Connect\nMaxClients 20\nAllow 127.0.0.1\n"
                                         "BasicAuth alice proxy-secret\n");
    const std::string conf = (dir_.path() / "conf").string();
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      // The kernel sends SIGKILL to the child when the parent dies. The getppid check covers a
      // parent that died before prctl ran, in which case the child exits at once.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(1);
      // -d keeps tinyproxy in the foreground, so pid_ stays the proxy's own process and the
      // destructor's kill reaches it; exit status 127 marks a failed exec.
      execl("/usr/bin/tinyproxy", "tinyproxy", "-d", "-c", conf.c_str(), nullptr);
      _exit(127);
    }
    // Polls every 50 ms for up to ten seconds. The final EXPECT only records a start failure, so
    // the test goes on and fails later.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!accepts(port_) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(accepts(port_)) << "tinyproxy did not start";
  }
  ~TinyProxy() {
    if (pid_ > 0) {
      // SIGKILL followed by waitpid reaps the child, so no zombie outlives the test.
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  TinyProxy(const TinyProxy&) = delete;
  TinyProxy& operator=(const TinyProxy&) = delete;

  std::string host() const { return "127.0.0.1:" + port_; }
  // The requests the proxy passed on.
  std::size_t requests_for(const std::string& url_part) const {
    // The log grows over the whole test, so callers compare this count with one taken before their
    // operation rather than with an absolute number.
    std::istringstream in(read_file(dir_.path() / "log"));
    std::size_t n = 0;
    for (std::string l; std::getline(in, l);) {
      // A line counts only if it holds both "Request" and the given URL part, so unrelated
      // connection log lines are ignored.
      if (l.find("Request") != std::string::npos && l.find(url_part) != std::string::npos) ++n;
    }
    return n;
  }

 private:
  TempDir dir_;
  std::string port_;
  pid_t pid_ = -1;
};

// Declaration order matters. env_ clears every proxy variable before the server, repository and
// proxy are built. proxy_ comes last, so it is destroyed first and its process is killed while the
// rest still exists.
class HttpProxyTest : public ::testing::Test {
 protected:
  // bare_ can be initialised from server_ because server_ is declared, and so built, before it.
  HttpProxyTest() : bare_(make_bare(server_.repos(), "project.git")) {
    seed_and_point(work_, bare_, server_.url("project.git"));
  }

  // The proxy settings of the environment, none unless a test sets one.
  ScopedEnv env_[8] = {{"http_proxy", std::nullopt},  {"HTTP_PROXY", std::nullopt},
                       {"https_proxy", std::nullopt}, {"HTTPS_PROXY", std::nullopt},
                       {"all_proxy", std::nullopt},   {"ALL_PROXY", std::nullopt},
                       {"no_proxy", std::nullopt},    {"NO_PROXY", std::nullopt}};
  Lighttpd server_;
  fs::path bare_;
  TestRepo work_;
  TinyProxy proxy_;
};

TEST_F(HttpProxyTest, FetchGoesThroughTheProxyGitWouldChoose) {
  // good carries the proxy's credentials in the URL; dead names a loopback port with nothing
  // listening, so any request sent there would fail.
  const std::string good = "http://alice:proxy-secret@" + proxy_.host();
  const std::string dead = "http://127.0.0.1:" + free_port();
  TempDir store_dir("gc-store");
  const fs::path store = store_dir.path() / "credentials";
  // This entry serves only the case whose proxy URL names alice without a password, so the
  // password must come from the helper.
  store_credentials(store, "http", proxy_.host(), "alice", "proxy-secret");
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> config;
    std::optional<std::string> env;  // http_proxy
    bool through_proxy;
  };
  // A fetch that succeeds without passing through the proxy shows the proxy was bypassed. In the
  // second case, remote.origin.proxy must win over the dead http.proxy. In the last case, an empty
  // remote.origin.proxy must disable the dead environment proxy, so success there means the fetch
  // went direct.
  const Case cases[] = {
      {"http.proxy with credentials", {{"http.proxy", good}}, std::nullopt, true},
      {"the remote's proxy first",
       {{"http.proxy", dead}, {"remote.origin.proxy", good}},
       std::nullopt,
       true},
      {"password from the helpers",
       {{"http.proxy", "http://alice@" + proxy_.host()},
        {"credential.helper", "store --file " + store.string()}},
       std::nullopt,
       true},
      {"no scheme means http", {{"http.proxy", "alice:proxy-secret@" + proxy_.host()}}, {}, true},
      {"the environment", {}, good, true},
      {"an empty remote proxy turns the environment's off",
       {{"remote.origin.proxy", ""}},
       dead,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the previous case's settings; false tolerates keys that are not set.
    for (const char* key : {"http.proxy", "remote.origin.proxy", "credential.helper"})
      work_.git({"config", "--unset-all", key}, false);
    for (const auto& [key, value] : c.config) work_.git({"config", key, value});
    // Declared inside the loop body, so http_proxy is restored at the end of each case before the
    // next one sets its own.
    ScopedEnv env("http_proxy", c.env);
    // Counted before the fetch because the log accumulates across cases.
    const std::size_t before = proxy_.requests_for("/git/project.git/");
    const std::string remote_commit =
        commit_on_server(bare_, "new.txt", std::string(c.name) + "\n", c.name);

    auto fetched = gitclient::fetch(work_.str(), std::nullopt);
    ASSERT_TRUE(fetched.ok()) << fetched.error().chain();
    EXPECT_EQ(trim(work_.git({"rev-parse", "origin/main"})), remote_commit);
    if (c.through_proxy) {
      // A smart fetch makes at least two requests to the repository path, the info/refs GET and an
      // upload-pack POST, so passing through the proxy raises the count by at least two.
      EXPECT_GE(proxy_.requests_for("/git/project.git/"), before + 2);
    } else {
      EXPECT_EQ(proxy_.requests_for("/git/project.git/"), before);
    }
  }
}

TEST_F(HttpProxyTest, PushGoesThroughTheProxy) {
  work_.git({"config", "http.proxy", "http://alice:proxy-secret@" + proxy_.host()});
  const std::string local_commit = work_.commit_files({{"pushed.txt", "p\n"}}, "to push");

  auto pushed = gitclient::push(work_.str(), std::nullopt);
  ASSERT_TRUE(pushed.ok()) << pushed.error().chain();
  EXPECT_EQ(git_in(bare_, {"rev-parse", "main"}), local_commit);
  // At least one receive-pack request went through the proxy, so the push used it and did not go
  // direct.
  EXPECT_GE(proxy_.requests_for("/git/project.git/git-receive-pack"), 1u);
}

TEST_F(HttpProxyTest, ProxyAskingForCredentialsFailsTheFetch) {
  // No credentials in the URL and no helper, so the proxy's 407 answer cannot be satisfied; the
  // error chain names it as an authentication failure with an Auth code.
  work_.git({"config", "http.proxy", "http://" + proxy_.host()});
  const std::string before = work_.state_fingerprint();

  auto fetched = gitclient::fetch(work_.str(), std::nullopt);
  ASSERT_FALSE(fetched.ok());
  EXPECT_EQ(fetched.error().chain(),
            "git fetch origin: authentication failed: Git HTTP proxy requires credentials (status "
            "407); class=Net(12); code=Auth(-16)");
  // The failed fetch left the work repository exactly as it was.
  EXPECT_EQ(work_.state_fingerprint(), before);
}

}  // namespace
