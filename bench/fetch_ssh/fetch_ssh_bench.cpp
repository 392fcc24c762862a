// Fetch over SSH on loopback, in one run:
//   SshSessionSetup  connect, key exchange, host check, agent authentication
//                    and the exec request of one session (target: median
//                    <= 150 ms)
//   FetchOurs        a full fetch into an empty repository through the own
//                    SSH transport (libssh)
//   FetchBuiltin     the same through libgit2's built-in SSH transport
//                    (libssh2), in a process where the own transports are not
//                    registered (target: ours / built-in <= 1.05)
//   FetchGit         the same with `git fetch` over OpenSSH's client
// Each fetch runs in a fresh child process (this program in a child mode, or
// git), so all three pay the same start-up. At the end the medians and the
// ratios are printed.
//
//   fetch_ssh_bench [--repo DIR] [benchmark flags]
//
// DIR is the repository to serve (default: bench/make-large-repo's output in
// $TMPDIR/gc-large-repo, built when missing). The run starts its own sshd
// (scripts/servers/sshd-test) and ssh-agent with an ed25519 key, in a
// temporary HOME; FETCH_SSH_REPETITIONS sets the repetitions (default 3).
#include <benchmark/benchmark.h>
#include <git2.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/remote_ops.h"
#include "transport/ssh_session.h"
#include "transport/ssh_target.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Runs argv and waits; returns the exit status (-1 when it did not exit).
// `cpu_ms`, when given, receives the child's user + system CPU time (the
// child's own children included when they were waited for).
int run_wait(const std::vector<std::string>& argv, double* cpu_ms = nullptr) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0) {
  }
  if (cpu_ms != nullptr) {
    *cpu_ms = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
              (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs a shell command line and returns its standard output.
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

std::string read_file(const fs::path& p) {
  std::ifstream f(p);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::string make_temp_dir(const char* prefix) {
  std::string templ = (fs::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
  if (mkdtemp(templ.data()) == nullptr) return {};
  return templ;
}

// The served repository, sshd, ssh-agent and a temporary HOME.
struct World {
  fs::path root;
  fs::path served;
  fs::path sshd_dir;
  uint16_t port = 0;
  pid_t agent_pid = -1;
  std::string user;
  std::string url;
  std::string served_main;
  std::string git_ssh_command;
  std::string error;

  ~World() {
    if (!sshd_dir.empty()) {
      run_wait({GC_SOURCE_ROOT "/scripts/servers/sshd-test", "stop", sshd_dir.string()});
    }
    if (agent_pid > 0) kill(agent_pid, SIGTERM);
    std::error_code ec;
    if (!root.empty()) fs::remove_all(root, ec);
  }
};

World* world = nullptr;  // set up once in main before any benchmark runs

bool set_up(World& w, const fs::path& served) {
  w.root = make_temp_dir("gc-fetch-ssh");
  w.served = fs::canonical(served);
  const fs::path home = w.root / "home";
  fs::create_directories(home / ".ssh");
  setenv("HOME", home.c_str(), 1);
  setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  setenv("GIT_TERMINAL_PROMPT", "0", 1);
  for (const char* v : {"GIT_SSH", "GIT_SSH_COMMAND", "GIT_DIR", "GIT_WORK_TREE"}) unsetenv(v);
  const passwd* pw = getpwuid(getuid());
  w.user = pw != nullptr ? pw->pw_name : "root";

  const fs::path key = w.root / "id_ed25519";
  if (run_wait({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", key.string()}) != 0) {
    w.error = "ssh-keygen failed";
    return false;
  }
  const std::string sock = (w.root / "agent.sock").string();
  const std::string agent = capture("ssh-agent -s -a " + sock);
  const std::size_t at = agent.find("SSH_AGENT_PID=");
  if (at == std::string::npos) {
    w.error = "ssh-agent failed";
    return false;
  }
  w.agent_pid = std::atoi(agent.c_str() + at + 14);
  setenv("SSH_AUTH_SOCK", sock.c_str(), 1);
  if (run_wait({"ssh-add", "-q", key.string()}) != 0) {
    w.error = "ssh-add failed";
    return false;
  }

  w.sshd_dir = w.root / "sshd";
  fs::create_directories(w.sshd_dir);
  fs::copy_file(key.string() + ".pub", w.sshd_dir / "authorized_keys");
  const std::string port = capture(std::string(GC_SOURCE_ROOT "/scripts/servers/sshd-test start ") +
                                   w.sshd_dir.string());
  w.port = static_cast<uint16_t>(std::atoi(port.c_str()));
  if (w.port == 0) {
    w.error = "sshd did not start";
    w.sshd_dir.clear();
    return false;
  }
  std::istringstream host_key(read_file(w.sshd_dir / "ssh_host_ed25519_key.pub"));
  std::string type, blob;
  host_key >> type >> blob;
  const fs::path known_hosts = home / ".ssh" / "known_hosts";
  std::ofstream(known_hosts) << "[127.0.0.1]:" << w.port << " " << type << " " << blob << "\n";

  w.url = "ssh://" + w.user + "@127.0.0.1:" + std::to_string(w.port) + w.served.string();
  w.served_main = capture("git -C " + w.served.string() + " rev-parse refs/heads/main");
  w.git_ssh_command =
      "ssh -F /dev/null -o BatchMode=yes -o StrictHostKeyChecking=yes -o "
      "UserKnownHostsFile=" +
      known_hosts.string() + " -o IdentityFile=none";
  return true;
}

// A new empty repository whose origin is the served one.
fs::path fresh_clone_target(int n) {
  const fs::path dir = world->root / ("target-" + std::to_string(n));
  std::error_code ec;
  fs::remove_all(dir, ec);
  run_wait({"git", "init", "-q", "-b", "main", dir.string()});
  run_wait({"git", "-C", dir.string(), "remote", "add", "origin", world->url});
  return dir;
}

bool fetched_main(const fs::path& dir) {
  return capture("git -C " + dir.string() + " rev-parse refs/remotes/origin/main") ==
         world->served_main;
}

void fetch_benchmark(benchmark::State& state, const char* mode) {
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path dir = fresh_clone_target(n++);
    state.ResumeTiming();
    int status;
    double cpu_ms = 0;
    if (std::strcmp(mode, "git") == 0) {
      status = run_wait({"env", "GIT_SSH_COMMAND=" + world->git_ssh_command, "git", "-C",
                         dir.string(), "fetch", "-q", "origin"},
                        &cpu_ms);
    } else {
      status = run_wait({"/proc/self/exe", "--fetch-child", mode, dir.string()}, &cpu_ms);
    }
    state.PauseTiming();
    // The client's CPU time: steadier than wall time on a busy machine.
    state.counters["client_cpu_ms"] = cpu_ms;
    const bool ok = status == 0 && fetched_main(dir);
    std::error_code ec;
    fs::remove_all(dir, ec);
    state.ResumeTiming();
    if (!ok) {
      state.SkipWithError("fetch failed");
      break;
    }
  }
}

void BM_SshSessionSetup(benchmark::State& state) {
  auto target = gitclient::parse_ssh_target(world->url, gitclient::Service::UploadPackLs, "");
  if (!target.ok()) {
    state.SkipWithError(target.error().text().c_str());
    return;
  }
  for (auto _ : state) {
    auto session = gitclient::SshSession::open(*target);
    state.PauseTiming();
    if (!session.ok()) {
      state.SkipWithError(session.error().text().c_str());
      state.ResumeTiming();
      break;
    }
    std::shared_ptr<gitclient::SshSession> open = std::move(*session);
    open->close();
    open.reset();
    state.ResumeTiming();
  }
}

// Child mode: one fetch of "origin" into `dir`, through the own transports
// ("ours") or libgit2's built-in SSH transport ("builtin").
int fetch_child(const std::string& mode, const std::string& dir) {
  if (mode == "ours") {
    auto fetched = gitclient::fetch(dir, std::string("origin"));
    if (!fetched.ok()) {
      std::cerr << "fetch: " << fetched.error().chain() << "\n";
      return 1;
    }
    return 0;
  }
  git_libgit2_init();
  git_repository* repo = nullptr;
  git_remote* remote = nullptr;
  int rc = git_repository_open(&repo, dir.c_str());
  if (rc == 0) rc = git_remote_lookup(&remote, repo, "origin");
  if (rc == 0) {
    git_fetch_options options = GIT_FETCH_OPTIONS_INIT;
    int attempts = 0;
    options.callbacks.payload = &attempts;
    options.callbacks.credentials = [](git_credential** out, const char*, const char* user,
                                       unsigned int, void* payload) -> int {
      if (++*static_cast<int*>(payload) > 3) return GIT_EUSER;
      return git_credential_ssh_key_from_agent(out, user);
    };
    // The built-in transport of libgit2 1.5 leaves host keys to the caller.
    options.callbacks.certificate_check = [](git_cert*, int, const char*, void*) { return 0; };
    rc = git_remote_fetch(remote, nullptr, &options, nullptr);
  }
  if (rc != 0) {
    const git_error* e = git_error_last();
    std::cerr << "fetch: " << (e != nullptr ? e->message : "failed") << "\n";
  }
  git_remote_free(remote);
  git_repository_free(repo);
  git_libgit2_shutdown();
  return rc == 0 ? 0 : 1;
}

// Prints the medians and the ratios after the normal console output.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        medians_[run.run_name.function_name] = run.GetAdjustedRealTime();
        if (auto it = run.counters.find("client_cpu_ms"); it != run.counters.end()) {
          cpu_medians_[run.run_name.function_name] = it->second.value;
        }
      }
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    auto get = [this](const char* name) -> std::optional<double> {
      auto it = medians_.find(name);
      if (it == medians_.end()) return std::nullopt;
      return it->second;
    };
    std::printf("\nmedians (ms):");
    for (const auto& [name, value] : medians_) std::printf("  %s %.1f", name.c_str(), value);
    std::printf("\n");
    const auto setup = get("SshSessionSetup");
    const auto ours = get("FetchOurs");
    const auto builtin = get("FetchBuiltin");
    const auto git = get("FetchGit");
    if (setup) std::printf("session setup median %.1f ms (target <= 150)\n", *setup);
    if (ours && builtin) {
      std::printf("ours / libgit2 built-in SSH = %.3f (target <= 1.05)\n", *ours / *builtin);
    }
    if (ours && git) std::printf("ours / git fetch over OpenSSH = %.3f\n", *ours / *git);
    auto cpu = [this](const char* name) -> std::optional<double> {
      auto it = cpu_medians_.find(name);
      if (it == cpu_medians_.end()) return std::nullopt;
      return it->second;
    };
    const auto ours_cpu = cpu("FetchOurs");
    const auto builtin_cpu = cpu("FetchBuiltin");
    const auto git_cpu = cpu("FetchGit");
    if (ours_cpu && builtin_cpu) {
      std::printf("client CPU: ours %.0f ms, built-in %.0f ms, ratio %.3f\n", *ours_cpu,
                  *builtin_cpu, *ours_cpu / *builtin_cpu);
    }
    if (ours_cpu && git_cpu) {
      std::printf("client CPU: git fetch (with ssh, index-pack and checks) %.0f ms\n", *git_cpu);
    }
  }

 private:
  std::map<std::string, double> medians_;
  std::map<std::string, double> cpu_medians_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--fetch-child") == 0) {
    return fetch_child(argv[2], argv[3]);
  }

  std::optional<fs::path> repo;
  std::vector<char*> args{argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--repo") == 0 && i + 1 < argc) {
      repo = argv[++i];
    } else {
      args.push_back(argv[i]);
    }
  }
  if (!repo) {
    repo = fs::temp_directory_path() / "gc-large-repo";
    if (run_wait({GC_SOURCE_ROOT "/bench/make-large-repo", repo->string()}) != 0) {
      std::cerr << "fetch_ssh_bench: cannot build the large repository\n";
      return 1;
    }
  }

  World w;
  if (!set_up(w, *repo)) {
    std::cerr << "fetch_ssh_bench: " << w.error << "\n";
    return 1;
  }
  world = &w;

  const char* reps_env = std::getenv("FETCH_SSH_REPETITIONS");
  const int reps = reps_env != nullptr && std::atoi(reps_env) > 0 ? std::atoi(reps_env) : 3;
  benchmark::RegisterBenchmark("SshSessionSetup", BM_SshSessionSetup)
      ->Iterations(1)
      ->Repetitions(25)
      ->ReportAggregatesOnly(true)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  for (const auto& [name, mode] :
       {std::pair{"FetchOurs", "ours"}, std::pair{"FetchBuiltin", "builtin"},
        std::pair{"FetchGit", "git"}}) {
    benchmark::RegisterBenchmark(name, fetch_benchmark, mode)
        ->Iterations(1)
        ->Repetitions(reps)
        ->ReportAggregatesOnly(true)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
  }
  int bench_argc = static_cast<int>(args.size());
  benchmark::Initialize(&bench_argc, args.data());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  world = nullptr;
  return 0;
}
