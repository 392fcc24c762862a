// Real SSH peers for transport tests: client keys made by ssh-keygen, an
// ssh-agent, an OpenSSH server on 127.0.0.1 (scripts/servers/sshd-test) and
// the test user's ~/.ssh/known_hosts.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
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

extern char** environ;

namespace ssh_test {

namespace fs = std::filesystem;
using testing_support::run;
using testing_support::RunResult;
using testing_support::TempDir;

inline fs::path source_root() {
#ifdef GC_SOURCE_DIR
  return fs::path(GC_SOURCE_DIR);
#else
  return fs::path(__FILE__).parent_path().parent_path().parent_path();
#endif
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

inline std::string trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

// Sets or unsets an environment variable for the scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

struct KeyPair {
  fs::path private_path;
  std::string type;    // "ssh-ed25519", "ssh-rsa", ...
  std::string base64;  // the public key blob
  std::string public_line() const { return type + " " + base64; }
};

// Parses "type base64 [comment]".
inline KeyPair parse_public_line(const std::string& line, fs::path private_path = {}) {
  std::istringstream in(line);
  KeyPair key;
  key.private_path = std::move(private_path);
  in >> key.type >> key.base64;
  return key;
}

// A new key made by ssh-keygen; `type` is "ed25519", "rsa" or "ecdsa".
inline KeyPair make_key(const fs::path& dir, const std::string& name, const std::string& type) {
  const fs::path path = dir / name;
  std::vector<std::string> argv{"ssh-keygen", "-q", "-t", type, "-N", "", "-C", name};
  if (type == "rsa") argv.insert(argv.end(), {"-b", "2048"});
  argv.insert(argv.end(), {"-f", path.string()});
  const RunResult r = run(argv);
  EXPECT_EQ(r.status, 0) << r.err;
  return parse_public_line(read_file(path.string() + ".pub"), path);
}

// An ssh-agent on a socket of its own; stopped by PID.
class Agent {
 public:
  Agent() : dir_("gc-agent") {
    socket_ = (dir_.path() / "agent.sock").string();
    const RunResult r = run({"ssh-agent", "-s", "-a", socket_});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string marker = "SSH_AGENT_PID=";
    const std::size_t at = r.out.find(marker);
    if (at != std::string::npos) pid_ = std::atoi(r.out.c_str() + at + marker.size());
    EXPECT_GT(pid_, 0) << r.out;
  }
  ~Agent() {
    if (pid_ > 0) kill(pid_, SIGTERM);
  }
  Agent(const Agent&) = delete;
  Agent& operator=(const Agent&) = delete;

  void add(const KeyPair& key) const {
    const RunResult r =
        run({"env", "SSH_AUTH_SOCK=" + socket_, "ssh-add", "-q", key.private_path.string()});
    EXPECT_EQ(r.status, 0) << r.err;
  }
  // The public lines of the identities the agent holds.
  std::string list() const { return run({"env", "SSH_AUTH_SOCK=" + socket_, "ssh-add", "-L"}).out; }
  const std::string& socket() const { return socket_; }

 private:
  TempDir dir_;
  std::string socket_;
  pid_t pid_ = -1;
};

// OpenSSH's sshd on 127.0.0.1 at a free port, with its own configuration.
class SshServer {
 public:
  // `host_key_types` are ssh-keygen types ("ed25519", "rsa", "ecdsa"); the
  // server offers all of them.
  explicit SshServer(const std::vector<KeyPair>& authorized,
                     const std::vector<std::string>& config_lines = {},
                     std::optional<uint16_t> fixed_port = std::nullopt,
                     const std::vector<std::string>& host_key_types = {"ed25519"})
      : dir_("gc-sshd") {
    for (const std::string& type : host_key_types) {
      make_key(dir_.path(), "ssh_host_" + type + "_key", type);
    }
    std::string keys;
    for (const KeyPair& k : authorized) keys += k.public_line() + "\n";
    write_file(dir_.path() / "authorized_keys", keys);
    std::vector<std::string> argv{(source_root() / "scripts/servers/sshd-test").string(), "start",
                                  dir_.str()};
    if (fixed_port) argv.insert(argv.end(), {"--port", std::to_string(*fixed_port)});
    argv.insert(argv.end(), config_lines.begin(), config_lines.end());
    const RunResult r = run(argv);
    started_ = r.status == 0;
    if (started_) port_ = static_cast<uint16_t>(std::atoi(r.out.c_str()));
    start_error_ = r.err;
  }
  ~SshServer() {
    run({(source_root() / "scripts/servers/sshd-test").string(), "stop", dir_.str()});
  }
  SshServer(const SshServer&) = delete;
  SshServer& operator=(const SshServer&) = delete;

  bool started() const { return started_; }
  const std::string& start_error() const { return start_error_; }
  uint16_t port() const { return port_; }
  KeyPair host_key(const std::string& type = "ed25519") const {
    return parse_public_line(read_file(dir_.path() / ("ssh_host_" + type + "_key.pub")));
  }
  // The known_hosts host text: "[127.0.0.1]:PORT", or the bare address on 22.
  std::string host_text() const {
    return port_ == 22 ? "127.0.0.1" : "[127.0.0.1]:" + std::to_string(port_);
  }
  std::string known_hosts_line() const { return host_text() + " " + host_key().public_line(); }
  std::string url(const std::string& path, const std::string& user = "") const {
    return "ssh://" + (user.empty() ? "" : user + "@") + "127.0.0.1:" + std::to_string(port_) +
           path;
  }
  std::string log() const { return read_file(dir_.path() / "sshd.log"); }
  // How many logins the server accepted so far.
  int accepted_logins() const {
    const std::string text = log();
    int count = 0;
    for (std::size_t at = text.find("Accepted publickey"); at != std::string::npos;
         at = text.find("Accepted publickey", at + 1)) {
      ++count;
    }
    return count;
  }

 private:
  TempDir dir_;
  uint16_t port_ = 0;
  bool started_ = false;
  std::string start_error_;
};

inline fs::path known_hosts_path() {
  return fs::path(std::getenv("HOME")) / ".ssh" / "known_hosts";
}

inline void write_known_hosts(const std::string& content) {
  write_file(known_hosts_path(), content);
}

// A program running in the background whose standard output is a pipe;
// killed and reaped when the object goes away.
class BackgroundProcess {
 public:
  explicit BackgroundProcess(const std::vector<std::string>& argv) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    out_ = out[0];
  }
  ~BackgroundProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;

  // The first line the program prints, waited for at most `limit`.
  std::string first_line(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      char buf[256];
      const ssize_t n = ::read(out_, buf, sizeof buf);
      if (n <= 0) break;
      line.append(buf, static_cast<std::size_t>(n));
    }
    return trim(line.substr(0, line.find('\n')));
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

// The directory of the running test binary (helper programs are built there).
inline fs::path binary_dir() {
  return fs::read_symlink("/proc/self/exe").parent_path();
}

// A bare repository with a few commits on "main", made with git.
inline void make_bare_repository(const fs::path& bare, int commits = 2) {
  testing_support::TestRepo work;
  for (int i = 0; i < commits; ++i) {
    work.commit_files(
        {{"file" + std::to_string(i) + ".txt", "content " + std::to_string(i) + "\n"}},
        "commit " + std::to_string(i));
  }
  const RunResult r = run({"git", "clone", "-q", "--bare", work.str(), bare.string()});
  EXPECT_EQ(r.status, 0) << r.err;
}

// Runs git in `dir`; fails the test when git fails. Returns trimmed output.
inline std::string git_in(const fs::path& dir, const std::vector<std::string>& args) {
  std::vector<std::string> argv{"git", "-C", dir.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  const RunResult r = run(argv);
  EXPECT_EQ(r.status, 0) << r.err;
  return trim(r.out);
}

// Commits `file` with `content` on the bare repository's "main" through a
// scratch clone; returns the new commit.
inline std::string commit_on_server(const fs::path& bare, const std::string& file,
                                    const std::string& content, const std::string& message) {
  TempDir scratch("gc-scratch");
  const fs::path clone = scratch.path() / "c";
  const RunResult r = run({"git", "clone", "-q", bare.string(), clone.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  git_in(clone, {"config", "user.name", "Server User"});
  git_in(clone, {"config", "user.email", "server@example.com"});
  write_file(clone / file, content);
  git_in(clone, {"add", "--", file});
  git_in(clone, {"commit", "-q", "-m", message});
  git_in(clone, {"push", "-q", "origin", "HEAD:main"});
  return git_in(clone, {"rev-parse", "HEAD"});
}

}  // namespace ssh_test
