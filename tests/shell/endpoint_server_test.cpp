// The endpoint's sockets and connections: runtime directory checks, socket
// permissions, line framing, limits, peer credentials and back-pressure,
// over real Unix-domain sockets driven by poll().
#include "shell/endpoint_server.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <map>

#include "shell/endpoint_socket.h"
#include "support/repo_fixture.h"

namespace {

namespace fs = std::filesystem;
using shell::EndpointListener;
using shell::EndpointServer;
using testing_support::TempDir;

constexpr const char* kAppId = "org.example.endpoint-test";

// The event loop of these tests: poll() over what the server asks to watch.
class PollWatch final : public shell::FdWatch {
 public:
  void watch(int fd, bool read, bool write) override { fds[fd] = {read, write}; }
  void forget(int fd) override { fds.erase(fd); }
  void wake_soon() override { woken = true; }

  // One turn: waits up to `timeout_ms` for any watched descriptor.
  void turn(EndpointServer& server, int timeout_ms = 10) {
    if (woken) {
      woken = false;
      server.resume();
    }
    std::vector<pollfd> polled;
    for (const auto& [fd, rw] : fds) {
      short events = 0;
      if (rw.first) events |= POLLIN;
      if (rw.second) events |= POLLOUT;
      if (events != 0) polled.push_back({fd, events, 0});
    }
    if (::poll(polled.data(), polled.size(), timeout_ms) <= 0) return;
    for (const pollfd& p : polled) {
      if (p.revents == 0) continue;
      server.ready(p.fd, (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0,
                   (p.revents & POLLOUT) != 0);
    }
  }

  std::map<int, std::pair<bool, bool>> fds;
  bool woken = false;
};

// Answers "got:<line>"; long answers on request.
class EchoHandler final : public shell::LineHandler {
 public:
  std::string answer(std::string_view line) override {
    ++calls;
    if (line == "big") return std::string(answer_size, 'x');
    return "got:" + std::string(line);
  }
  std::string oversized(std::size_t limit) override {
    return "too long (" + std::to_string(limit) + ")";
  }
  int calls = 0;
  std::size_t answer_size = 1 << 20;
};

shell::EnvLookup runtime_env(const fs::path& dir) {
  return [dir](const char* name) -> std::optional<std::string> {
    if (std::string_view(name) == "XDG_RUNTIME_DIR") return dir.string();
    return std::nullopt;
  };
}

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

shell::UniqueFd connect_client(const fs::path& path) {
  shell::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
  EXPECT_EQ(::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0)
      << std::strerror(errno);
  return fd;
}

class EndpointSockets : public ::testing::Test {
 protected:
  EndpointSockets() {
    ::chmod(runtime.path().c_str(), 0700);
    auto made = shell::endpoint_directory(kAppId, /*create=*/true, runtime_env(runtime.path()));
    EXPECT_TRUE(made.ok()) << (made.ok() ? "" : made.error().text());
    if (made.ok()) dir = made.value();
  }

  std::unique_ptr<EndpointServer> serve(shell::LineHandler& handler,
                                        shell::EndpointLimits limits = {},
                                        shell::EndpointClock clock = {}) {
    auto listener = EndpointListener::open(dir, ::getpid());
    EXPECT_TRUE(listener.ok()) << (listener.ok() ? "" : listener.error().text());
    if (!listener.ok()) return nullptr;
    return std::make_unique<EndpointServer>(std::move(listener).value(), handler, watch, limits,
                                            std::move(clock));
  }

  // Sends `data` from the client while the server turns; collects what
  // comes back until `lines` line breaks arrived or the peer closed.
  // Bounded: at most 3000 turns.
  std::string drive(EndpointServer& server, int client, const std::string& data, int lines,
                    bool close_after_sending = false) {
    std::string got;
    std::size_t sent = 0;
    bool closed = false;
    for (int turn = 0; turn < 3000; ++turn) {
      if (sent < data.size()) {
        const ssize_t n = ::send(client, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n > 0) sent += static_cast<std::size_t>(n);
      } else if (close_after_sending && !closed) {
        ::shutdown(client, SHUT_WR);
        closed = true;
      }
      watch.turn(server, 2);
      char buffer[65536];
      ssize_t n;
      while ((n = ::recv(client, buffer, sizeof(buffer), MSG_DONTWAIT)) > 0) got.append(buffer, n);
      if (n == 0) break;  // the server closed the connection
      if (std::count(got.begin(), got.end(), '\n') >= lines && sent == data.size()) break;
    }
    return got;
  }

  TempDir runtime{"endpoint-run"};
  fs::path dir;
  PollWatch watch;
};

TEST_F(EndpointSockets, DirectoryAndSocketAreClosedToOthers) {
  EXPECT_EQ(dir, runtime.path() / kAppId);
  EXPECT_EQ(mode_of(dir), 0700u);
  EchoHandler handler;
  fs::path socket_path;
  {
    auto server = serve(handler);
    ASSERT_TRUE(server);
    socket_path = server->path();
    EXPECT_EQ(socket_path, dir / (std::to_string(::getpid()) + ".sock"));
    EXPECT_EQ(mode_of(socket_path), 0600u);
    struct stat st {};
    ASSERT_EQ(::lstat(socket_path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
  }
  EXPECT_FALSE(fs::exists(socket_path)) << "the socket is removed when the window ends";

  // An application directory someone opened up is closed again.
  ::chmod(dir.c_str(), 0755);
  ASSERT_TRUE(shell::endpoint_directory(kAppId, true, runtime_env(runtime.path())).ok());
  EXPECT_EQ(mode_of(dir), 0700u);
}

TEST_F(EndpointSockets, UnsafeRuntimeDirectoriesGiveNoEndpoint) {
  TempDir other{"endpoint-other"};
  fs::create_directory(other.path() / "file-dir");
  std::ofstream(other.path() / "plain") << "x";
  fs::create_directory(other.path() / "open");
  ::chmod((other.path() / "open").c_str(), 0777);
  fs::create_directory(other.path() / "group");
  ::chmod((other.path() / "group").c_str(), 0770);
  fs::create_directory(other.path() / "readable");
  ::chmod((other.path() / "readable").c_str(), 0755);

  struct Case {
    std::optional<std::string> runtime;
    std::string app_id;
    std::string error;  // empty: usable
  } cases[] = {
      {std::nullopt, kAppId, "XDG_RUNTIME_DIR is not set"},
      {"", kAppId, "XDG_RUNTIME_DIR is not set"},
      {"relative/run", kAppId, "XDG_RUNTIME_DIR (relative/run) is not an absolute path"},
      {(other.path() / "missing").string(), kAppId, "cannot be used: No such file or directory"},
      {(other.path() / "plain").string(), kAppId, "is not a directory"},
      {(other.path() / "open").string(), kAppId, "is writable by other users"},
      {(other.path() / "group").string(), kAppId, "is writable by other users"},
      {(other.path() / "readable").string(), "../escape", "cannot name a directory"},
      {(other.path() / "readable").string(), kAppId, ""},
  };
  for (const Case& c : cases) {
    auto env = [&c](const char* name) -> std::optional<std::string> {
      if (std::string_view(name) == "XDG_RUNTIME_DIR") return c.runtime;
      return std::nullopt;
    };
    auto result = shell::endpoint_directory(c.app_id, true, env);
    if (c.error.empty()) {
      EXPECT_TRUE(result.ok()) << c.runtime.value_or("(unset)") << ": "
                               << (result.ok() ? "" : result.error().text());
    } else {
      ASSERT_FALSE(result.ok()) << c.runtime.value_or("(unset)");
      EXPECT_NE(result.error().text().find(c.error), std::string::npos) << result.error().text();
    }
  }

  // Owned by another user: refused, for the runtime directory and for the
  // application's directory inside it.
  if (::geteuid() != 0) GTEST_SKIP() << "changing owners needs root";
  const passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  const fs::path foreign = other.path() / "foreign";
  fs::create_directory(foreign);
  ::chmod(foreign.c_str(), 0700);
  ASSERT_EQ(::chown(foreign.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  auto refused = shell::endpoint_directory(kAppId, true, runtime_env(foreign));
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().text().find("belongs to another user"), std::string::npos);

  const fs::path planted = runtime.path() / "org.example.planted";
  fs::create_directory(planted);
  ::chmod(planted.c_str(), 0700);
  ASSERT_EQ(::chown(planted.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  auto planted_dir =
      shell::endpoint_directory("org.example.planted", true, runtime_env(runtime.path()));
  ASSERT_FALSE(planted_dir.ok());
  EXPECT_NE(planted_dir.error().text().find("belongs to another user"), std::string::npos);
  // A symbolic link in place of the application's directory is refused too.
  fs::create_directory_symlink(other.path(), runtime.path() / "org.example.link");
  EXPECT_FALSE(
      shell::endpoint_directory("org.example.link", true, runtime_env(runtime.path())).ok());
}

TEST_F(EndpointSockets, LinesAreFramedAndAnsweredInOrder) {
  EchoHandler handler;
  shell::EndpointLimits limits;
  limits.max_line = 16;
  auto server = serve(handler, limits);
  ASSERT_TRUE(server);
  auto client = connect_client(server->path());
  // Blank lines get no answer; CR LF counts as a line break; a line over the
  // limit gets the oversized answer and the connection goes on; the last
  // request may lack its line break.
  const std::string got =
      drive(*server, client.get(), "a\nsecond\r\n\n  \n" + std::string(40, 'L') + "\nafter\nlast",
            6, /*close_after_sending=*/true);
  EXPECT_EQ(got, "got:a\ngot:second\ntoo long (16)\ngot:after\ngot:last\n");
  EXPECT_EQ(server->connections(), 0u) << "closed once everything was answered";
}

TEST_F(EndpointSockets, OversizedLineIsRefusedBeforeItEnds) {
  EchoHandler handler;
  auto server = serve(handler);  // the real limit: 1 MiB
  ASSERT_TRUE(server);
  auto client = connect_client(server->path());
  // Well over the limit without a line break: the answer comes while the
  // line is still arriving, and what follows its end is served again.
  std::string got = drive(*server, client.get(), std::string((1 << 20) + 300000, '{'), 1);
  EXPECT_EQ(got, "too long (1048576)\n");
  got = drive(*server, client.get(), std::string(5000, '{') + "\nnext\n", 1);
  EXPECT_EQ(got, "got:next\n");
  EXPECT_EQ(handler.calls, 1);
}

TEST_F(EndpointSockets, ClientThatNeverReadsBlocksNobody) {
  EchoHandler handler;
  auto server = serve(handler);
  ASSERT_TRUE(server);
  auto greedy = connect_client(server->path());
  std::string requests;
  for (int i = 0; i < 60; ++i) requests += "big\n";
  ASSERT_EQ(::send(greedy.get(), requests.data(), requests.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(requests.size()));
  for (int i = 0; i < 200; ++i) watch.turn(*server, 1);
  // Answers pile up only to the output limit, then the connection waits.
  EXPECT_GT(handler.calls, 0);
  EXPECT_LT(handler.calls, 20);

  auto polite = connect_client(server->path());
  EXPECT_EQ(drive(*server, polite.get(), "hello\n", 1), "got:hello\n");
  EXPECT_EQ(server->connections(), 2u);
}

// True once the server has closed `client` (end of stream or reset);
// whatever answers arrived before are read away.
bool closed_by_server(int client) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::recv(client, buffer, sizeof(buffer), MSG_DONTWAIT);
    if (n > 0) continue;
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
  }
}

TEST_F(EndpointSockets, ConnectionsWithoutProgressAreClosedAfterTheIdleLimit) {
  EchoHandler handler;
  auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  auto server = serve(handler, {}, [&now] { return now; });
  ASSERT_TRUE(server);
  auto idle = connect_client(server->path());     // never sends anything
  auto trickle = connect_client(server->path());  // a byte now and then, never a whole line
  auto greedy = connect_client(server->path());   // asks and never reads the answers
  auto busy = connect_client(server->path());     // asks every two seconds
  std::string requests;
  for (int i = 0; i < 20; ++i) requests += "big\n";
  ASSERT_EQ(::send(greedy.get(), requests.data(), requests.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(requests.size()));
  for (int i = 0; i < 50; ++i) watch.turn(*server, 1);
  ASSERT_EQ(server->connections(), 4u);

  for (int half_seconds = 1; half_seconds <= 30; ++half_seconds) {
    now += std::chrono::milliseconds(500);
    const ssize_t sent = ::send(trickle.get(), "x", 1, MSG_NOSIGNAL);
    if (half_seconds < 20) {
      ASSERT_EQ(sent, 1);  // later the server may have closed it
    }
    if (half_seconds % 4 == 0) {
      EXPECT_EQ(drive(*server, busy.get(), "ping\n", 1), "got:ping\n");
    }
    for (int i = 0; i < 5; ++i) watch.turn(*server, 1);
    server->expire();
    if (half_seconds == 19) {
      EXPECT_EQ(server->connections(), 4u) << "nobody is closed before 10 s";
      ASSERT_TRUE(server->next_deadline());
      EXPECT_LE(*server->next_deadline(), now + std::chrono::seconds(1));
    }
  }
  EXPECT_EQ(server->connections(), 1u);
  EXPECT_TRUE(closed_by_server(idle.get()));
  EXPECT_TRUE(closed_by_server(trickle.get()));
  EXPECT_TRUE(closed_by_server(greedy.get()));
  EXPECT_FALSE(closed_by_server(busy.get()));
  EXPECT_EQ(drive(*server, busy.get(), "still here\n", 1), "got:still here\n");
}

// Idle clients take no room from others: one process keeps only a few
// connections, and fifty well-behaved clients, each its own process, are
// all answered while thirty-two idle connections are held open.
TEST_F(EndpointSockets, IdleClientsLockNobodyOut) {
  EchoHandler handler;
  const shell::EndpointLimits limits;
  auto server = serve(handler, limits);
  ASSERT_TRUE(server);
  std::vector<shell::UniqueFd> idle;
  for (int i = 0; i < 32; ++i) idle.push_back(connect_client(server->path()));
  for (int i = 0; i < 50; ++i) watch.turn(*server, 1);
  EXPECT_EQ(server->connections(), limits.max_per_client);

  constexpr int kClients = 50;
  std::vector<pid_t> children;
  for (int i = 0; i < kClients; ++i) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      std::strncpy(addr.sun_path, server->path().c_str(), sizeof(addr.sun_path) - 1);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) ::_exit(2);
      const std::string request = "client " + std::to_string(i) + "\n";
      if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
          static_cast<ssize_t>(request.size())) {
        ::_exit(3);
      }
      timeval tv{10, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
      std::string answer;
      char c = 0;
      while (answer.find('\n') == std::string::npos && ::recv(fd, &c, 1, 0) == 1) answer += c;
      ::_exit(answer == "got:" + request ? 0 : 1);
    }
    children.push_back(child);
  }
  std::map<pid_t, int> finished;
  for (int turn = 0; turn < 5000 && finished.size() < children.size(); ++turn) {
    watch.turn(*server, 2);
    for (const pid_t child : children) {
      int status = 0;
      if (finished.count(child) == 0 && ::waitpid(child, &status, WNOHANG) == child) {
        finished[child] = status;
      }
    }
  }
  for (const pid_t child : children) {
    if (finished.count(child) != 0) continue;
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
  }
  int served = 0;
  for (const auto& [child, status] : finished) {
    served += WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  EXPECT_EQ(served, kClients);
}

TEST_F(EndpointSockets, PeersOfAnotherUserAreRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "a second user needs root";
  const passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  EchoHandler handler;
  auto server = serve(handler);
  ASSERT_TRUE(server);
  // Open the way on purpose, as a careless file system might: the credential
  // check alone must keep the other user out.
  ::chmod(runtime.path().c_str(), 0755);
  ::chmod(dir.c_str(), 0755);
  ::chmod(server->path().c_str(), 0666);

  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipe_fds[0]);
    if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) ::_exit(3);
    shell::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, server->path().c_str(), sizeof(addr.sun_path) - 1);
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) ::_exit(4);
    const char request[] = "hello\n";
    (void)::send(fd.get(), request, sizeof(request) - 1, MSG_NOSIGNAL);
    char buffer[256];
    timeval tv{10, 0};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    const ssize_t n = ::recv(fd.get(), buffer, sizeof(buffer), 0);
    // Closed (at once, or reset because the request was left unread),
    // answered, or nothing within the time limit.
    const bool closed = n == 0 || (n < 0 && errno == ECONNRESET);
    const char verdict = closed ? 'C' : (n > 0 ? 'A' : 'T');
    (void)::write(pipe_fds[1], &verdict, 1);
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  char verdict = '?';
  for (int i = 0; i < 3000; ++i) {
    watch.turn(*server, 5);
    pollfd p{pipe_fds[0], POLLIN, 0};
    if (::poll(&p, 1, 0) > 0) {
      (void)::read(pipe_fds[0], &verdict, 1);
      break;
    }
  }
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0) << "the child could not connect as the other user";
  EXPECT_EQ(verdict, 'C') << "another user's connection must be closed without an answer";
  EXPECT_EQ(handler.calls, 0);
  EXPECT_EQ(server->connections(), 0u);
}

TEST_F(EndpointSockets, StaleSocketsAreReplacedAndSkipped) {
  // A socket left by a window that ended without cleaning up, under our own
  // process id, and one of a process that no longer exists.
  auto leave_socket = [](const fs::path& path) {
    shell::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
    ASSERT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  };  // closed without listening: connecting is refused
  const pid_t gone = [] {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
  }();
  leave_socket(shell::endpoint_path(dir, ::getpid()));
  leave_socket(shell::endpoint_path(dir, gone));

  EchoHandler handler;
  auto server = serve(handler);
  ASSERT_TRUE(server);
  EXPECT_FALSE(fs::exists(shell::endpoint_path(dir, gone)));
  EXPECT_EQ(shell::endpoint_candidates(dir), std::vector<fs::path>{server->path()});

  // A stale socket newer than the live one is skipped (and removed) by clients.
  const fs::path newer = shell::endpoint_path(dir, gone);
  leave_socket(newer);
  const auto later = fs::last_write_time(server->path()) + std::chrono::seconds(5);
  fs::last_write_time(newer, later);
  EXPECT_EQ(shell::endpoint_candidates(dir).front(), newer);
  auto connected = shell::connect_endpoint(dir, std::nullopt);
  ASSERT_TRUE(connected.ok()) << connected.error().text();
  EXPECT_FALSE(fs::exists(newer));
  EXPECT_EQ(drive(*server, connected.value().get(), "hi\n", 1), "got:hi\n");

  // Naming the window: its own socket, or a clear refusal.
  ASSERT_TRUE(shell::connect_endpoint(dir, ::getpid()).ok());
  auto missing = shell::connect_endpoint(dir, gone);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(),
            "no window with process id " + std::to_string(gone) + " listens in " + dir.string());
}

}  // namespace
