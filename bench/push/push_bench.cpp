// A whole history pushed into an empty bare repository, side by side with
// `git push`, over both network transports on loopback, in one run:
//   PushHttpOurs / PushHttpGit   smart HTTP (lighttpd with git http-backend)
//   PushSshOurs  / PushSshGit    SSH (OpenSSH's sshd, keys from an agent)
// Every push runs in a fresh child process (this program in a child mode, or
// git) into a freshly made bare repository, so both pay the same start-up and
// the same receiving side. Memory is reported twice: "tree_MiB", the most
// the child and every process below it held at once (sampled every 5 ms:
// git push runs its remote helper or ssh and pack-objects beside itself, so
// the push holds their sum), and "maxrss_MiB", the biggest single process
// (getrusage maxrss through wait4). Every pushed repository is
// checked with `git fsck` and its main compared with the source's. At the
// end the medians, peaks and ratios are printed (target: ours / git <= 1.5,
// ours' peak <= git's).
//
//   push_bench [--size MIB] [--repo DIR] [benchmark flags]
//
// DIR is the repository to push (default: bench/push/make-push-repo's output
// for MIB, 10 by default, in $TMPDIR/gc-push-repo-MIB, built when missing).
// PUSH_REPETITIONS sets the repetitions (default 3).
#include <benchmark/benchmark.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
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

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct ChildResult {
  int status = -1;
  double maxrss_mib = 0;  // the biggest single process of the tree
  double tree_mib = 0;    // the most the whole tree held at once (sum of RSS)
};

// The resident memory, in KiB, of `root` and every process below it: the
// processes of one push run at the same time (git push, its remote helper or
// ssh, pack-objects), so what the push holds is their sum.
long tree_rss_kib(pid_t root) {
  std::map<pid_t, pid_t> parent;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(e.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    pid_t ppid = 0;
    rest >> state >> ppid;
    parent[static_cast<pid_t>(std::stol(name))] = ppid;
  }
  const long page_kib = sysconf(_SC_PAGESIZE) / 1024;
  long total = 0;
  for (const auto& [pid, ppid] : parent) {
    pid_t p = pid;
    while (p > 1 && p != root) {
      auto it = parent.find(p);
      p = it == parent.end() ? 0 : it->second;
    }
    if (p != root) continue;
    std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
    long size = 0, resident = 0;
    if (statm >> size >> resident) total += resident * page_kib;
  }
  return total;
}

// Runs argv, waits, and reports the exit status and the child's peak memory.
ChildResult run_measured(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  ChildResult result;
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return result;
  int status = 0;
  rusage usage{};
  long tree_peak = 0;
  for (;;) {
    const pid_t done = wait4(pid, &status, WNOHANG, &usage);
    if (done == pid || (done < 0 && errno != EINTR)) break;
    tree_peak = std::max(tree_peak, tree_rss_kib(pid));
    usleep(5000);
  }
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.maxrss_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
  result.tree_mib = static_cast<double>(std::max(tree_peak, usage.ru_maxrss)) / 1024.0;
  return result;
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

std::string read_file(const fs::path& p) {
  std::ifstream f(p);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// The source repository, lighttpd, sshd, ssh-agent and a temporary HOME.
struct World {
  fs::path root;
  fs::path source;
  fs::path http_dir;
  fs::path sshd_dir;
  pid_t agent_pid = -1;
  std::string http_base;  // http://127.0.0.1:PORT/git/
  std::string ssh_base;   // ssh://USER@127.0.0.1:PORT
  std::string git_ssh_command;
  std::string source_main;
  double pack_mib = 0;
  std::string error;

  ~World() {
    if (!http_dir.empty())
      run_measured({GC_SOURCE_ROOT "/scripts/servers/lighttpd-git", "stop", http_dir.string()});
    if (!sshd_dir.empty())
      run_measured({GC_SOURCE_ROOT "/scripts/servers/sshd-test", "stop", sshd_dir.string()});
    if (agent_pid > 0) kill(agent_pid, SIGTERM);
    std::error_code ec;
    if (!root.empty()) fs::remove_all(root, ec);
  }
};

World* world = nullptr;  // set up once in main before any benchmark runs

bool set_up(World& w, const fs::path& source) {
  std::string templ = (fs::temp_directory_path() / "gc-push-bench-XXXXXX").string();
  if (mkdtemp(templ.data()) == nullptr) {
    w.error = "mkdtemp failed";
    return false;
  }
  w.root = templ;
  w.source = fs::canonical(source);
  const fs::path home = w.root / "home";
  fs::create_directories(home / ".ssh");
  setenv("HOME", home.c_str(), 1);
  setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  setenv("GIT_TERMINAL_PROMPT", "0", 1);
  for (const char* v : {"GIT_DIR", "GIT_WORK_TREE", "GIT_SSH", "GIT_SSH_COMMAND", "http_proxy",
                        "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) {
    unsetenv(v);
  }

  w.http_dir = w.root / "http";
  fs::create_directories(w.http_dir / "repos");
  const std::string http_port = capture(
      std::string(GC_SOURCE_ROOT "/scripts/servers/lighttpd-git start ") + w.http_dir.string());
  if (std::atoi(http_port.c_str()) == 0) {
    w.error = "lighttpd did not start";
    w.http_dir.clear();
    return false;
  }
  w.http_base = "http://127.0.0.1:" + http_port + "/git/";

  const passwd* pw = getpwuid(getuid());
  const std::string user = pw != nullptr ? pw->pw_name : "root";
  const fs::path key = w.root / "id_ed25519";
  if (run_measured({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", key.string()}).status !=
      0) {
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
  if (run_measured({"ssh-add", "-q", key.string()}).status != 0) {
    w.error = "ssh-add failed";
    return false;
  }
  w.sshd_dir = w.root / "sshd";
  fs::create_directories(w.sshd_dir);
  fs::copy_file(key.string() + ".pub", w.sshd_dir / "authorized_keys");
  const std::string ssh_port = capture(
      std::string(GC_SOURCE_ROOT "/scripts/servers/sshd-test start ") + w.sshd_dir.string());
  if (std::atoi(ssh_port.c_str()) == 0) {
    w.error = "sshd did not start";
    w.sshd_dir.clear();
    return false;
  }
  std::istringstream host_key(read_file(w.sshd_dir / "ssh_host_ed25519_key.pub"));
  std::string type, blob;
  host_key >> type >> blob;
  const fs::path known_hosts = home / ".ssh" / "known_hosts";
  std::ofstream(known_hosts) << "[127.0.0.1]:" << ssh_port << " " << type << " " << blob << "\n";
  w.ssh_base = "ssh://" + user + "@127.0.0.1:" + ssh_port;
  w.git_ssh_command =
      "ssh -F /dev/null -o BatchMode=yes -o StrictHostKeyChecking=yes -o UserKnownHostsFile=" +
      known_hosts.string() + " -o IdentityFile=none";
  w.source_main = capture("git -C " + w.source.string() + " rev-parse refs/heads/main");
  std::uintmax_t bytes = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(w.source / ".git" / "objects" / "pack", ec)) {
    if (e.path().extension() == ".pack") bytes += e.file_size();
  }
  w.pack_mib = static_cast<double>(bytes) / (1024.0 * 1024.0);
  return true;
}

// A new empty bare repository served by both servers; the source's remote
// "bench" points at it through `transport`.
std::string fresh_target(int n, const std::string& transport) {
  const std::string name = "target-" + transport + "-" + std::to_string(n) + ".git";
  const fs::path dir = world->http_dir / "repos" / name;
  std::error_code ec;
  fs::remove_all(dir, ec);
  run_measured({"git", "init", "-q", "--bare", "-b", "main", dir.string()});
  run_measured({"git", "-C", dir.string(), "config", "http.receivepack", "true"});
  const std::string url =
      transport == "http" ? world->http_base + name : world->ssh_base + dir.string();
  run_measured({"git", "-C", world->source.string(), "remote", "remove", "bench"});
  run_measured({"git", "-C", world->source.string(), "remote", "add", "bench", url});
  return dir.string();
}

// The pushed repository is whole and holds the source's main.
bool pushed_whole(const std::string& dir) {
  return capture("git -C " + dir + " rev-parse refs/heads/main") == world->source_main &&
         run_measured({"git", "-C", dir, "fsck", "--no-progress", "--no-dangling"}).status == 0;
}

void push_benchmark(benchmark::State& state, const char* transport, const char* mode) {
  int n = 0;
  double peak = 0;
  double tree_peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string dir = fresh_target(n++, transport);
    state.ResumeTiming();
    ChildResult child;
    if (std::strcmp(mode, "git") == 0) {
      child = run_measured({"env", "GIT_SSH_COMMAND=" + world->git_ssh_command, "git", "-C",
                            world->source.string(), "push", "-q", "bench", "main"});
    } else {
      child = run_measured({"/proc/self/exe", "--push-child", world->source.string()});
    }
    state.PauseTiming();
    const bool ok = child.status == 0 && pushed_whole(dir);
    peak = std::max(peak, child.maxrss_mib);
    tree_peak = std::max(tree_peak, child.tree_mib);
    std::error_code ec;
    fs::remove_all(dir, ec);
    state.ResumeTiming();
    if (!ok) {
      state.SkipWithError("push failed");
      break;
    }
  }
  state.counters["maxrss_MiB"] = peak;
  state.counters["tree_MiB"] = tree_peak;
}

// Child mode: one push of main to "bench" through the own push.
int push_child(const std::string& dir) {
  auto pushed = gitclient::push_report(dir, std::string("bench"));
  if (!pushed.ok()) {
    std::cerr << "push: " << pushed.error().chain() << "\n";
    return 1;
  }
  return 0;
}

// Prints medians, peaks and ratios after the normal console output.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // The median of repeated runs; a single run stands for itself.
      const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
      if (single || (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")) {
        medians_[run.run_name.function_name] = run.GetAdjustedRealTime();
        if (auto it = run.counters.find("maxrss_MiB"); it != run.counters.end())
          peaks_[run.run_name.function_name] = it->second.value;
        if (auto it = run.counters.find("tree_MiB"); it != run.counters.end())
          trees_[run.run_name.function_name] = it->second.value;
      }
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nsource pack %.1f MiB\n", world->pack_mib);
    for (const auto& [name, value] : medians_) {
      std::printf(
          "%-13s median %8.1f ms   peak RSS %7.1f MiB (one process)  %7.1f MiB (all "
          "its processes at once)\n",
          name.c_str(), value, peaks_[name], trees_[name]);
    }
    for (const char* t : {"Http", "Ssh"}) {
      const std::string ours = std::string("Push") + t + "Ours";
      const std::string git = std::string("Push") + t + "Git";
      if (medians_.count(ours) == 0 || medians_.count(git) == 0) continue;
      std::printf(
          "%-4s ours / git push: time %.2f (target <= 1.5), peak memory %.2f (target <= 1; "
          "biggest single process %.2f)\n",
          t, medians_[ours] / medians_[git], trees_[ours] / std::max(trees_[git], 0.001),
          peaks_[ours] / std::max(peaks_[git], 0.001));
    }
  }

 private:
  std::map<std::string, double> medians_;
  std::map<std::string, double> peaks_;
  std::map<std::string, double> trees_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--push-child") == 0) return push_child(argv[2]);

  std::optional<fs::path> repo;
  int size = 10;
  std::vector<char*> args{argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--repo") == 0 && i + 1 < argc) {
      repo = argv[++i];
    } else if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc) {
      size = std::max(1, std::atoi(argv[++i]));
    } else {
      args.push_back(argv[i]);
    }
  }
  if (!repo) {
    repo = fs::temp_directory_path() / ("gc-push-repo-" + std::to_string(size));
    if (run_measured(
            {GC_SOURCE_ROOT "/bench/push/make-push-repo", std::to_string(size), repo->string()})
            .status != 0) {
      std::cerr << "push_bench: cannot build the repository to push\n";
      return 1;
    }
  }

  World w;
  if (!set_up(w, *repo)) {
    std::cerr << "push_bench: " << w.error << "\n";
    return 1;
  }
  world = &w;

  const char* reps_env = std::getenv("PUSH_REPETITIONS");
  const int reps = reps_env != nullptr && std::atoi(reps_env) > 0 ? std::atoi(reps_env) : 3;
  for (const auto& [name, transport, mode] :
       {std::tuple{"PushHttpOurs", "http", "ours"}, std::tuple{"PushHttpGit", "http", "git"},
        std::tuple{"PushSshOurs", "ssh", "ours"}, std::tuple{"PushSshGit", "ssh", "git"}}) {
    benchmark::RegisterBenchmark(name, push_benchmark, transport, mode)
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
