// Real HTTP(S) peers for transport tests: lighttpd with git http-backend
// (scripts/servers/lighttpd-git), a test CA made with openssl
// (scripts/servers/make-test-ca), a small misbehaving smart HTTP server
// (http_servers/smart_http_server.py), and repositories made with git.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/repo_fixture.h"

namespace http_test {

namespace fs = std::filesystem;
using testing_support::run;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::TestRepo;

inline fs::path source_root() {
#ifdef GC_SOURCE_DIR
  return fs::path(GC_SOURCE_DIR);
#else
  return fs::path(__FILE__).parent_path().parent_path().parent_path();
#endif
}

inline std::string trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

// `text` with the numbers that vary between runs of libcurl's messages
// ("after 0 ms", "with 530 bytes remaining") replaced by "N".
inline std::string masked(std::string text) {
  for (const std::string word : {"after ", "with "}) {
    for (std::size_t at = text.find(word); at != std::string::npos;
         at = text.find(word, at + word.size())) {
      const std::size_t start = at + word.size();
      std::size_t end = start;
      while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
      if (end > start) text.replace(start, end - start, "N");
    }
  }
  return text;
}

inline std::string read_file(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

inline void write_file(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << content;
}

inline std::string git_in(const fs::path& dir, std::vector<std::string> args) {
  args.insert(args.begin(), "git");
  RunResult r = run(args, dir);
  EXPECT_EQ(r.status, 0) << "git failed in " << dir << ": " << r.err;
  return trim(r.out);
}

// A bare repository named `name` under `repos`, pushable without
// authentication, with `main` as its default branch.
inline fs::path make_bare(const fs::path& repos, const std::string& name) {
  const fs::path bare = repos / name;
  fs::create_directories(bare);
  git_in(bare, {"init", "-q", "--bare", "-b", "main"});
  git_in(bare, {"config", "http.receivepack", "true"});
  return bare;
}

// A working repository with one commit on main, pushed to `bare`, and
// `origin` pointing at `url`.
inline void seed_and_point(TestRepo& work, const fs::path& bare, const std::string& url) {
  work.commit_files({{"README.md", "hello\n"}, {"src/lib.txt", "one\ntwo\n"}}, "initial");
  work.git({"push", "-q", bare.string(), "main:main"});
  work.git({"remote", "add", "origin", url});
  work.git({"fetch", "-q", bare.string(), "+refs/heads/*:refs/remotes/origin/*"});
  work.git({"branch", "-q", "--set-upstream-to=origin/main", "main"});
}

// Adds a commit to `bare` from a scratch clone; returns its id.
inline std::string commit_on_server(const fs::path& bare, const std::string& file,
                                    const std::string& content, const std::string& message) {
  TempDir scratch("gc-scratch");
  RunResult r = run({"git", "clone", "-q", bare.string(), (scratch.path() / "c").string()});
  EXPECT_EQ(r.status, 0) << r.err;
  const fs::path c = scratch.path() / "c";
  git_in(c, {"config", "user.name", "Server User"});
  git_in(c, {"config", "user.email", "server@example.com"});
  write_file(c / file, content);
  git_in(c, {"add", "--", file});
  git_in(c, {"commit", "-q", "-m", message});
  git_in(c, {"push", "-q", "origin", "HEAD:main"});
  return git_in(c, {"rev-parse", "HEAD"});
}

// Test CA, a server certificate it signed, and a self-signed certificate.
class TestCa {
 public:
  TestCa() : dir_("gc-ca") {
    RunResult r = run({(source_root() / "scripts/servers/make-test-ca").string(), dir_.str()});
    EXPECT_EQ(r.status, 0) << r.err;
  }
  fs::path ca() const { return dir_.path() / "ca.pem"; }
  fs::path server_cert() const { return dir_.path() / "server.pem"; }
  fs::path server_key() const { return dir_.path() / "server.key"; }
  fs::path self_cert() const { return dir_.path() / "self.pem"; }
  fs::path self_key() const { return dir_.path() / "self.key"; }
  fs::path ca_key() const { return dir_.path() / "ca.key"; }

 private:
  TempDir dir_;
};

// lighttpd serving DIR/repos through git http-backend.
class Lighttpd {
 public:
  struct Options {
    std::optional<std::pair<fs::path, fs::path>> tls;  // certificate chain, key
    std::optional<std::string> users;                  // "user:password" lines
  };
  // `stream`: response bodies passed on as the backend writes them.
  // `digest_users`: Digest authentication only, "user:git:md5hex" lines.

  // `environment`: "NAME=VALUE" pairs for the backend (GIT_TRACE_PACKET).
  explicit Lighttpd(Options options = {}, bool stream = false,
                    std::optional<std::string> digest_users = std::nullopt,
                    const std::vector<std::string>& environment = {})
      : dir_("gc-lighttpd") {
    std::vector<std::string> argv{(source_root() / "scripts/servers/lighttpd-git").string(),
                                  "start", dir_.str()};
    if (options.tls) {
      argv.insert(argv.end(), {"--tls", options.tls->first.string(), options.tls->second.string()});
      scheme_ = "https";
    }
    if (options.users) {
      write_file(dir_.path() / "users", *options.users);
      argv.insert(argv.end(), {"--auth", (dir_.path() / "users").string()});
    }
    if (digest_users) {
      write_file(dir_.path() / "digest-users", *digest_users);
      argv.insert(argv.end(), {"--digest", (dir_.path() / "digest-users").string()});
    }
    if (stream) argv.push_back("--stream");
    for (const std::string& pair : environment) argv.insert(argv.end(), {"--env", pair});
    RunResult r = run(argv);
    EXPECT_EQ(r.status, 0) << r.err;
    port_ = trim(r.out);
  }
  ~Lighttpd() {
    run({(source_root() / "scripts/servers/lighttpd-git").string(), "stop", dir_.str()});
  }
  Lighttpd(const Lighttpd&) = delete;
  Lighttpd& operator=(const Lighttpd&) = delete;

  fs::path repos() const { return dir_.path() / "repos"; }
  std::string port() const { return port_; }
  // The URL of repository `name` on this server.
  std::string url(const std::string& name) const {
    return scheme_ + "://127.0.0.1:" + port_ + "/git/" + name;
  }
  std::string host() const { return "127.0.0.1:" + port_; }

 private:
  TempDir dir_;
  std::string scheme_ = "http";
  std::string port_;
};

// The misbehaving smart HTTP server, as a child process that dies with the test.
class PythonServer {
 public:
  // `mode` as in smart_http_server.py; `user` "name:password" requires Basic auth.
  // `extra`: further arguments ("--redirect-to", "--tls"); with "--tls" the
  // URLs are https.
  PythonServer(const std::string& mode, const fs::path& repo, std::optional<std::string> user = {},
               double stall_seconds = 20.0, std::vector<std::string> extra = {})
      : dir_("gc-pyhttp") {
    log_ = dir_.path() / "requests.log";
    write_file(log_, "");
    std::vector<std::string> args{
        "/usr/bin/python3",
        (source_root() / "tests/transport/http_servers/smart_http_server.py").string(),
        "--mode",
        mode,
        "--repo",
        repo.string(),
        "--log",
        log_.string(),
        "--stall-seconds",
        std::to_string(stall_seconds)};
    if (user) args.insert(args.end(), {"--user", *user});
    for (const auto& a : extra) {
      if (a == "--tls") scheme_ = "https";
      args.push_back(a);
    }
    int out[2];
    if (pipe(out) != 0) {
      ADD_FAILURE() << "pipe failed";
      return;
    }
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      // The server ends with the test process, however that ends.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(1);
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(out[1]);
    // Bounded wait for the port line.
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{out[0], POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[64];
      const ssize_t n = read(out[0], buf, sizeof buf);
      if (n <= 0) break;
      line.append(buf, static_cast<std::size_t>(n));
    }
    close(out[0]);
    port_ = trim(line);
    EXPECT_FALSE(port_.empty()) << "smart_http_server.py did not start";
  }
  ~PythonServer() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  PythonServer(const PythonServer&) = delete;
  PythonServer& operator=(const PythonServer&) = delete;

  std::string url(const std::string& path = "repo.git") const {
    return scheme_ + "://127.0.0.1:" + port_ + "/" + path;
  }
  std::string host() const { return "127.0.0.1:" + port_; }
  // One line per request received.
  std::vector<std::string> requests() const {
    std::vector<std::string> lines;
    std::istringstream in(read_file(log_));
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }

 private:
  TempDir dir_;
  fs::path log_;
  pid_t pid_ = -1;
  std::string port_;
  std::string scheme_ = "http";
};

// Stores credentials for `host` with git credential-store in `file`.
inline void store_credentials(const fs::path& file, const std::string& protocol,
                              const std::string& host, const std::string& user,
                              const std::string& password) {
  RunResult r = run({"git", "credential-store", "--file", file.string(), "store"}, {},
                    "protocol=" + protocol + "\nhost=" + host + "\nusername=" + user +
                        "\npassword=" + password + "\n\n");
  EXPECT_EQ(r.status, 0) << r.err;
}

// Sets or unsets an environment variable for the scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      setenv(name_.c_str(), old_->c_str(), 1);
    else
      unsetenv(name_.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace http_test
