// A fetch with nothing new, over smart HTTP and over SSH on loopback: the own transport
// (a child process of this program calling the engine's fetch) in protocol
// version 2 (the default) and version 0 (protocol.version=0 in the
// repository), against `git fetch` in both versions, run alternately so that
// all see the same machine load, each in a fresh process. Prints the medians
// in milliseconds and the protocol version git spoke (from GIT_TRACE_PACKET).
//
//   noop_fetch_bench [RUNS]        (default 21)
//
// The servers are lighttpd with git http-backend (scripts/servers/lighttpd-git)
// and OpenSSH's sshd passing GIT_PROTOCOL on (scripts/servers/sshd-test, with
// ssh-agent and a key made for the run in a temporary HOME), serving a small
// repository made with git, in a temporary directory.
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/remote_ops.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Milliseconds the command took; negative when it failed.
double timed(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const auto start = Clock::now();
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

std::string capture(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  while (std::size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  pclose(p);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Alternating no-op fetches of `work` (version 2, the default) and `work_v0`
// (protocol.version=0) by this program and by git; prints the medians.
// `git_prefix` goes before git's arguments (an environment for SSH).
void measure(const char* self, const char* label, int runs, const std::string& work,
             const std::string& work_v0, const std::vector<std::string>& git_prefix) {
  auto git = [&](const char* version) {
    std::vector<std::string> argv = git_prefix;
    argv.insert(argv.end(), {"git", "-C", work, "-c", std::string("protocol.version=") + version,
                             "fetch", "-q", "origin"});
    return argv;
  };
  std::vector<double> ours_v2, ours_v0, git_v2, git_v0;
  for (int i = 0; i < runs; ++i) {
    ours_v2.push_back(timed({self, "--fetch", work}));
    git_v2.push_back(timed(git("2")));
    ours_v0.push_back(timed({self, "--fetch", work_v0}));
    git_v0.push_back(timed(git("0")));
  }
  int failed = 0;
  for (const auto* v : {&ours_v2, &ours_v0, &git_v2, &git_v0})
    failed += static_cast<int>(std::count(v->begin(), v->end(), -1.0));
  if (failed > 0) std::cerr << failed << " fetches failed\n";
  std::string prefix;
  for (const auto& word : git_prefix) prefix += "'" + word + "' ";
  const std::string git_version = capture("cd " + work + " && " + prefix +
                                          "env GIT_TRACE_PACKET=1 git -c protocol.version=2 "
                                          "fetch -q origin 2>&1 | grep -c 'version 2' || true");
  std::printf("no-op fetch over %s, %d alternating runs each, median ms\n", label, runs);
  std::printf("  ours, protocol v2 (default):           %.1f\n", median(ours_v2));
  std::printf("  git fetch, protocol.version=2 (%s): %.1f\n",
              git_version != "0" ? "spoke v2" : "spoke v0", median(git_v2));
  std::printf("  ours, protocol.version=0:              %.1f\n", median(ours_v0));
  std::printf("  git fetch, protocol.version=0:         %.1f\n", median(git_v0));
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--fetch") {
    auto fetched = gitclient::fetch(argv[2], std::nullopt);
    if (!fetched.ok()) std::cerr << fetched.error().chain() << "\n";
    return fetched.ok() ? 0 : 1;
  }
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
  const fs::path root = fs::temp_directory_path() / ("gc-noop-fetch-" + std::to_string(getpid()));
  fs::create_directories(root / "server");
  fs::create_directories(root / "home" / ".ssh");
  setenv("HOME", (root / "home").c_str(), 1);
  setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  for (const char* v : {"GIT_SSH", "GIT_SSH_COMMAND", "GIT_PROTOCOL"}) unsetenv(v);
  const std::string script = std::string(GC_SOURCE_ROOT) + "/scripts/servers/lighttpd-git";
  const std::string port = capture(script + " start " + (root / "server").string());
  if (port.empty()) {
    std::cerr << "lighttpd did not start\n";
    return 1;
  }
  const std::string bare = (root / "server" / "repos" / "r.git").string();
  const std::string url = "http://127.0.0.1:" + port + "/git/r.git";
  std::system(("git init -q --bare -b main " + bare + " && git init -q -b main " +
               (root / "seed").string() + " && cd " + (root / "seed").string() +
               " && for i in 1 2 3 4 5 6 7 8 9 10; do echo $i > f$i; git add f$i; "
               "git -c user.name=b -c user.email=b@b commit -qm c$i; done && git push -q " +
               bare + " main")
                  .c_str());
  // Working repositories for a URL: one speaking the default, one version 0.
  auto clones = [&](const std::string& name, const std::string& remote) {
    const std::string work = (root / name).string();
    std::system(("git clone -q " + bare + " " + work + " && git -C " + work +
                 " remote set-url origin " + remote + " && git clone -q " + bare + " " + work +
                 "-v0 && git -C " + work + "-v0 remote set-url origin " + remote + " && git -C " +
                 work + "-v0 config protocol.version 0")
                    .c_str());
    return work;
  };
  const std::string http_work = clones("http", url);
  measure(argv[0], "HTTP", runs, http_work, http_work + "-v0", {});
  capture(script + " stop " + (root / "server").string());

  // SSH: a key in a new agent, sshd accepting GIT_PROTOCOL, known_hosts.
  const std::string key = (root / "id_ed25519").string();
  const std::string agent = capture("ssh-keygen -q -t ed25519 -N '' -f " + key +
                                    " && ssh-agent -s -a " + (root / "agent.sock").string());
  const std::size_t at = agent.find("SSH_AGENT_PID=");
  const pid_t agent_pid = at == std::string::npos ? -1 : std::atoi(agent.c_str() + at + 14);
  setenv("SSH_AUTH_SOCK", (root / "agent.sock").c_str(), 1);
  const fs::path sshd = root / "sshd";
  fs::create_directories(sshd);
  const std::string sshd_script = std::string(GC_SOURCE_ROOT) + "/scripts/servers/sshd-test";
  const std::string ssh_port = capture("ssh-add -q " + key + " && cp " + key + ".pub " +
                                       (sshd / "authorized_keys").string() + " && " + sshd_script +
                                       " start " + sshd.string() + " 'AcceptEnv GIT_PROTOCOL'");
  if (agent_pid > 0 && !ssh_port.empty()) {
    std::istringstream host_key(capture("cat " + (sshd / "ssh_host_ed25519_key.pub").string()));
    std::string type, blob;
    host_key >> type >> blob;
    const fs::path known_hosts = root / "home" / ".ssh" / "known_hosts";
    std::ofstream(known_hosts) << "[127.0.0.1]:" << ssh_port << " " << type << " " << blob << "\n";
    const passwd* pw = getpwuid(getuid());
    const std::string ssh_url = "ssh://" + std::string(pw != nullptr ? pw->pw_name : "root") +
                                "@127.0.0.1:" + ssh_port + bare;
    const std::string ssh_work = clones("ssh", ssh_url);
    measure(argv[0], "SSH", runs, ssh_work, ssh_work + "-v0",
            {"env",
             "GIT_SSH_COMMAND=ssh -F /dev/null -o BatchMode=yes -o StrictHostKeyChecking=yes "
             "-o UserKnownHostsFile=" +
                 known_hosts.string() + " -o IdentityFile=none"});
  } else {
    std::cerr << "sshd or ssh-agent did not start\n";
  }
  capture(sshd_script + " stop " + sshd.string());
  if (agent_pid > 0) kill(agent_pid, SIGTERM);
  std::error_code ec;  // the agent may be removing its socket meanwhile
  fs::remove_all(root, ec);
  return 0;
}
