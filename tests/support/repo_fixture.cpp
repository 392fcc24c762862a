#include "support/repo_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

extern char** environ;

namespace testing_support {

RunResult run(const std::vector<std::string>& argv, const fs::path& cwd,
              const std::string& stdin_bytes) {
  RunResult result;
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0 ||
      pipe2(err_pipe, O_CLOEXEC) != 0) {
    result.err = "pipe failed";
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (rc != 0) {
    close(in_pipe[1]);
    close(out_pipe[0]);
    close(err_pipe[0]);
    result.err = std::string("spawn failed: ") + std::strerror(rc);
    return result;
  }
  std::size_t written = 0;
  if (stdin_bytes.empty()) {
    close(in_pipe[1]);
    in_pipe[1] = -1;
  }
  bool out_open = true, err_open = true;
  char buf[65536];
  while (out_open || err_open || in_pipe[1] >= 0) {
    pollfd fds[3];
    int n = 0;
    if (out_open) fds[n++] = {out_pipe[0], POLLIN, 0};
    if (err_open) fds[n++] = {err_pipe[0], POLLIN, 0};
    if (in_pipe[1] >= 0) fds[n++] = {in_pipe[1], POLLOUT, 0};
    if (poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == in_pipe[1]) {
        const ssize_t w =
            write(in_pipe[1], stdin_bytes.data() + written, stdin_bytes.size() - written);
        if (w > 0) written += static_cast<std::size_t>(w);
        if (w < 0 || written == stdin_bytes.size()) {
          close(in_pipe[1]);
          in_pipe[1] = -1;
        }
        continue;
      }
      const ssize_t r = read(fds[i].fd, buf, sizeof buf);
      std::string& target = fds[i].fd == out_pipe[0] ? result.out : result.err;
      if (r > 0) {
        target.append(buf, static_cast<std::size_t>(r));
      } else {
        if (fds[i].fd == out_pipe[0])
          out_open = false;
        else
          err_open = false;
      }
    }
  }
  close(out_pipe[0]);
  close(err_pipe[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

TempDir::TempDir(const std::string& prefix) {
  std::string templ = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  // Resolve symlinks so paths compare equal to what libgit2 reports.
  path_ = fs::canonical(templ);
}

TempDir::~TempDir() {
  std::error_code ec;
  // Make read-only test directories removable again.
  for (auto it = fs::recursive_directory_iterator(
           path_, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code ignored;
    if (it->is_directory(ignored) && !it->is_symlink(ignored))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::remove_all(path_, ec);
}

void isolate_git_environment() {
  static TempDir home_dir("gc-home");  // removed when the process exits
  TempDir* home = &home_dir;
  setenv("HOME", home->str().c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home->path() / ".config").c_str(), 1);
  setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  setenv("GIT_TERMINAL_PROMPT", "0", 1);
  setenv("GIT_AUTHOR_DATE", "", 0);
  unsetenv("GIT_AUTHOR_DATE");
  for (const char* v :
       {"GIT_SSL_CAINFO", "CURL_CA_BUNDLE", "SSL_CERT_FILE", "SSL_CERT_DIR", "REQUESTS_CA_BUNDLE",
        "GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE", "GIT_CLIENT_REPO", "GIT_CLIENT_SAMPLE",
        "GIT_CLIENT_SCREEN", "GIT_CLIENT_SPLIT", "GIT_CLIENT_FLAP_OPEN", "GIT_SSH_COMMAND",
        "GIT_SSH", "GIT_ASKPASS", "SSH_ASKPASS"}) {
    unsetenv(v);
  }
}

TestRepo::TestRepo(bool init, const std::string& initial_branch) : dir_("gc-repo") {
  if (!init) return;
  git({"init", "-q", "-b", initial_branch});
  git({"config", "user.name", "Test User"});
  git({"config", "user.email", "test@example.com"});
  git({"config", "core.autocrlf", "false"});
  git({"config", "commit.gpgsign", "false"});
}

RunResult TestRepo::git_result(const std::vector<std::string>& args) const {
  std::vector<std::string> argv{"git"};
  argv.insert(argv.end(), args.begin(), args.end());
  return run(argv, path());
}

std::string TestRepo::git(const std::vector<std::string>& args, bool check) const {
  RunResult r = git_result(args);
  if (check && r.status != 0) {
    std::string cmd;
    for (const auto& a : args) cmd += " " + a;
    ADD_FAILURE() << "git" << cmd << " failed (" << r.status << "): " << r.err;
  }
  return r.out;
}

void TestRepo::write(const std::string& rel, const std::string& content) const {
  const fs::path p = path() / rel;
  fs::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << content;
}

std::string TestRepo::read(const std::string& rel) const {
  std::ifstream f(path() / rel, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

bool TestRepo::exists(const std::string& rel) const {
  std::error_code ec;
  return fs::symlink_status(path() / rel, ec).type() != fs::file_type::not_found;
}

void TestRepo::remove(const std::string& rel) const {
  fs::remove_all(path() / rel);
}

std::string TestRepo::commit_files(const std::vector<std::pair<std::string, std::string>>& files,
                                   const std::string& message) {
  for (const auto& [rel, content] : files) {
    write(rel, content);
    git({"add", "--", rel});
  }
  git({"commit", "-q", "--allow-empty", "-m", message});
  return head();
}

std::string TestRepo::head() const {
  std::string out = git({"rev-parse", "HEAD"});
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

std::string read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_bytes(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

std::pair<uint32_t, uint32_t> png_size(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  unsigned char h[24] = {};
  in.read(reinterpret_cast<char*>(h), sizeof h);
  if (!in || h[1] != 'P' || h[2] != 'N' || h[3] != 'G') return {0, 0};
  auto be = [&](int at) {
    return (uint32_t{h[at]} << 24) | (uint32_t{h[at + 1]} << 16) | (uint32_t{h[at + 2]} << 8) |
           uint32_t{h[at + 3]};
  };
  return {be(16), be(20)};
}

std::string trim_newlines(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

std::vector<std::string> non_empty_lines(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(line);
  return out;
}

void TestRepo::date_back_working_files() const {
  const auto now = fs::file_time_type::clock::now();
  const auto past = now - std::chrono::seconds(10);
  // Files already older than a few seconds cannot be racily clean; leaving
  // them alone keeps a second settling from changing their stat data.
  const auto recent = now - std::chrono::seconds(5);
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(path(), ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->path().filename() == ".git") {
      it.disable_recursion_pending();
      continue;
    }
    std::error_code ignored;
    if (it->is_regular_file(ignored) && !it->is_symlink(ignored) &&
        fs::last_write_time(it->path(), ignored) > recent) {
      fs::last_write_time(it->path(), past, ignored);
    }
  }
}

std::string TestRepo::settled_fingerprint() const {
  date_back_working_files();
  git_result({"update-index", "-q", "--refresh"});
  return state_fingerprint();
}

std::string TestRepo::state_fingerprint() const {
  std::string s;
  s += "HEAD: " + git_result({"symbolic-ref", "-q", "HEAD"}).out;
  s += "head-id: " + git_result({"rev-parse", "-q", "--verify", "HEAD"}).out;
  s += "refs:\n" + git_result({"for-each-ref", "--format=%(refname) %(objectname)"}).out;
  s += "index:\n" + git_result({"ls-files", "-s", "--debug"}).out;
  // --no-optional-locks: looking must not refresh the index's stat data.
  s += "status:\n" + git_result({"--no-optional-locks", "status", "--porcelain=v2", "-z",
                                 "--untracked-files=all"})
                         .out;
  s += "worktree-diff:\n" + git_result({"diff", "--binary"}).out;
  s += "stash:\n" + git_result({"stash", "list", "--format=%H %gs"}).out;
  return s;
}

}  // namespace testing_support
