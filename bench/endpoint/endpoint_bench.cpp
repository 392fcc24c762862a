// The endpoint's share of the window's thread: building the answers to
// "controls" (400 history rows) and "resources" (400 commits with 5 files
// each), and the round trip of one small request over the Unix socket with
// the server turning on another thread, as the window's event loop would.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <thread>

#include "shell/endpoint_protocol.h"
#include "shell/endpoint_server.h"
#include "shell/endpoint_socket.h"

namespace {

namespace fs = std::filesystem;

// A fixed window whose only non-empty answers are its accessibility tree (400 list rows) and its
// resource tree (repo, history, 400 commits each with one action and five files); every other
// override does nothing.
class BigApp final : public shell::App {
 public:
  BigApp() {
    root_.id = "git.window";
    root_.role = shell::Role::Window;
    root_.name = "Git Client";
    for (int i = 0; i < 400; ++i) {
      shell::AccessNode row;
      // The id is 40 copies of one letter from 'a' to 'f' (i % 6), so rows 0, 6, 12, … all share
      // the id made of 'a's.
      row.id = "git.commit:" + std::string(40, static_cast<char>('a' + i % 6));
      row.role = shell::Role::ListItem;
      row.name = "Commit number " + std::to_string(i) + " by Somebody, 3 days ago";
      // Rows are stacked 60 units apart: row 399 starts at y = 23,940.
      row.bounds = shell::Rect::from_xywh(0, 60.0 * i, 700, 60);
      root_.children.push_back(row);
    }
    tree_ = shell::Resource{"git_client.repo", "git_client.repo:72", "repo", {}, {}};
    shell::Resource history{"git_client.collection", "git_client.history", "History", {}, {}};
    for (int i = 0; i < 400; ++i) {
      shell::Resource commit{"git_client.commit",
                             "git_client.commit:" + std::to_string(i),
                             "Commit summary " + std::to_string(i),
                             {},
                             {}};
      shell::ActionSpec open;
      open.name = "open";
      open.label = "Open commit";
      open.type_name = "git_client.operation";
      // For i = 12 this gives {"OpenCommit":{"id":"12"}}.
      open.payload_json = R"({"OpenCommit":{"id":")" + std::to_string(i) + "\"}}";
      commit.actions.push_back(open);
      for (int f = 0; f < 5; ++f) {
        // File ids restart at 0 in every commit, so the 400 commits share the same five file ids.
        commit.children.push_back({"git_client.commit-file",
                                   "git_client.commit-file:" + std::to_string(f),
                                   "src/file" + std::to_string(f) + ".cpp",
                                   {},
                                   {}});
      }
      history.children.push_back(std::move(commit));
    }
    tree_.children.push_back(std::move(history));
  }
  void update(shell::UpdateContext&) override {}
  void layout(const shell::Rect&) override {}
  void draw(shell::Canvas&, const shell::TextRenderer&, const shell::Theme&) override {}
  bool handle_event(const shell::Event&, shell::EventContext&) override { return false; }
  std::vector<std::string> operation_types() const override { return {}; }
  std::string type_name() const override { return "BigApp"; }
  shell::Rect bounds() const override { return {}; }
  // Returns a copy of root_, so copying the 400 rows counts in every measured controls answer.
  shell::AccessNode accessibility() const override { return root_; }
  std::optional<shell::Rect> control_bounds(std::size_t) const override { return std::nullopt; }
  bool perform_action(std::string_view, const shell::ActionRequest&) override { return false; }
  // Likewise a copy of the whole resource tree on each call.
  std::optional<shell::Resource> resources() const override { return tree_; }
  std::optional<shell::RecordedAction> take_pending_invocation() override { return std::nullopt; }
  shell::DispatchOutcome dispatch_operation(std::optional<shell::ActionClass>, std::string_view,
                                            std::string_view) override {
    return shell::DispatchOutcome::not_handled();
  }
  shell::DispatchOutcome dispatch_with_lifecycle(std::optional<shell::ActionClass>,
                                                 std::string_view, std::string_view,
                                                 const shell::InvocationId&) override {
    return shell::DispatchOutcome::not_handled();
  }
  std::optional<shell::LifecycleEvent> poll_lifecycle(const shell::InvocationId&) override {
    return std::nullopt;
  }
  bool animating() const override { return false; }

 private:
  shell::AccessNode root_;
  shell::Resource tree_;
};

// Gives the service the big window with an empty registry and document; performing, change notices
// and screenshots do nothing.
class Target final : public shell::EndpointTarget {
 public:
  shell::App& app() override { return app_; }
  const shell::ActionRegistry& registry() override { return registry_; }
  shell::Document& document() override { return document_; }
  bool perform(std::string_view, const shell::ActionRequest&) override { return false; }
  void changed() override {}
  shell::Expected<void> write_screenshot(const std::string&) override { return {}; }

 private:
  BigApp app_;
  shell::ActionRegistry registry_;
  shell::Document document_;
};

// Builds the controls answer in-process with no socket; the size of the last answer is reported as
// the counter answer_bytes.
void BM_AnswerControls400Rows(benchmark::State& state) {
  Target target;
  shell::EndpointService service(target);
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string answer = service.answer(R"({"request":"controls"})");
    bytes = answer.size();
    benchmark::DoNotOptimize(answer);
  }
  state.counters["answer_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_AnswerControls400Rows)->Unit(benchmark::kMillisecond);

// The same for the resources answer, whose tree holds 400 commits and 2,000 files.
void BM_AnswerResources400Commits(benchmark::State& state) {
  Target target;
  shell::EndpointService service(target);
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string answer = service.answer(R"({"request":"resources"})");
    bytes = answer.size();
    benchmark::DoNotOptimize(answer);
  }
  state.counters["answer_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_AnswerResources400Commits)->Unit(benchmark::kMillisecond);

// Answers every line with a short fixed answer.
class Pong final : public shell::LineHandler {
 public:
  std::string answer(std::string_view) override { return R"({"ok":true})"; }
  std::string oversized(std::size_t) override { return R"({"ok":false})"; }
};

// Records which descriptors the server asks to have watched for reading and writing, and a flag
// set by wake_soon; the thread in BM_RoundTripOverSocket reads both.
class Loop final : public shell::FdWatch {
 public:
  void watch(int fd, bool r, bool w) override { fds[fd] = {r, w}; }
  void forget(int fd) override { fds.erase(fd); }
  void wake_soon() override { woken = true; }
  std::map<int, std::pair<bool, bool>> fds;
  bool woken = false;
};

void BM_RoundTripOverSocket(benchmark::State& state) {
  // mkdtemp turns the XXXXXX into a unique name; mode 0700 keeps the directory to this user.
  char templ[] = "/tmp/endpoint-bench-XXXXXX";
  const fs::path runtime = ::mkdtemp(templ);
  ::chmod(runtime.c_str(), 0700);
  // Returns the temporary directory for whatever variable is asked for, so the endpoint is placed
  // there and not under the real environment's runtime directory.
  auto env = [&](const char*) { return std::optional<std::string>(runtime.string()); };
  const auto dir = shell::endpoint_directory("bench.endpoint", true, env);
  auto listener = shell::EndpointListener::open(dir.value(), ::getpid());
  Pong pong;
  Loop loop;
  shell::EndpointServer server(std::move(listener).value(), pong, loop);
  std::atomic<bool> stop{false};
  // Turns the server as the window's loop would: resume after a wake, poll the watched
  // descriptors, and pass readiness to ready, counting hang-up and error as readable.
  std::thread window([&] {
    while (!stop) {
      if (loop.woken) {
        loop.woken = false;
        server.resume();
      }
      std::vector<pollfd> polled;
      for (const auto& [fd, rw] : loop.fds) {
        const short ev = static_cast<short>((rw.first ? POLLIN : 0) | (rw.second ? POLLOUT : 0));
        if (ev != 0) polled.push_back({fd, ev, 0});
      }
      // With a 20 ms timeout the loop rechecks stop and woken at least that often; a timeout or
      // error starts the next round.
      if (::poll(polled.data(), polled.size(), 20) <= 0) continue;
      for (const pollfd& p : polled) {
        if (p.revents != 0) {
          server.ready(p.fd, (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0,
                       (p.revents & POLLOUT) != 0);
        }
      }
    }
  });

  // The client runs on the benchmark thread: each iteration sends one request line and reads until
  // the answer ends in a newline.
  auto connected = shell::connect_endpoint(dir.value(), ::getpid());
  const int fd = connected.value().get();
  const std::string request = "{\"request\":\"controls\"}\n";
  char buffer[256];
  for (auto _ : state) {
    (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::size_t got = 0;
    // Waits up to a second for data, then reads without blocking and appends whatever has arrived.
    while (got == 0 || buffer[got - 1] != '\n') {
      pollfd p{fd, POLLIN, 0};
      ::poll(&p, 1, 1000);
      const ssize_t n = ::recv(fd, buffer + got, sizeof(buffer) - got, MSG_DONTWAIT);
      if (n > 0) got += static_cast<std::size_t>(n);
    }
  }
  // The server thread is stopped and joined before its directory is removed.
  stop = true;
  window.join();
  fs::remove_all(runtime);
}
// Real time, because each round trip is split between two threads.
BENCHMARK(BM_RoundTripOverSocket)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
