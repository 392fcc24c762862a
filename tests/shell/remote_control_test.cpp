// `--remote-control`: the command line, the request text, and a client run
// against a real endpoint served on another thread.
#include "shell/remote_control.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>

#include <atomic>
#include <map>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "shell/command_line.h"
#include "shell/endpoint_server.h"
#include "support/repo_fixture.h"

namespace {

namespace fs = std::filesystem;
using shell::CommandLineError;
using shell::ParsedCommandLine;
using testing_support::TempDir;

// The application id that both the served endpoint and the client use, so the client looks in the
// directory the server listens in: runtime/kAppId, as the expected messages below spell out.
constexpr const char* kAppId = "org.example.remote-test";

// Every parse and the help text share this config; declaring "--stage-commit" a value option and
// "changes" a screen name lets the error cases pair --remote-control with a real value option and
// a real screen.
shell::LaunchConfig config() {
  shell::LaunchConfig c;
  c.app_id = kAppId;
  c.program_name = "git-client";
  c.version = "1";
  c.value_options = {"--stage-commit"};
  c.screen_names = {"changes"};
  return c;
}

// The span only views the vector, which stays alive until parse_command_line returns.
shell::CommandLineOutcome parse(std::vector<std::string> words) {
  return shell::parse_command_line(config(), std::span<const std::string>(words));
}

// Covers both the separate-word and the "=" form of the option; --window may come before
// --remote-control and still puts its pid on the request.
TEST(RemoteControlCommandLine, TakesARequestAndAWindow) {
  auto plain = parse({"--remote-control", R"({"request":"controls"})"});
  ASSERT_TRUE(std::holds_alternative<ParsedCommandLine>(plain));
  const auto& request = std::get<ParsedCommandLine>(plain).remote_control;
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(request->request, R"({"request":"controls"})");
  EXPECT_FALSE(request->window.has_value());

  auto windowed = parse({"--window", "4242", "--remote-control=resources"});
  ASSERT_TRUE(std::holds_alternative<ParsedCommandLine>(windowed));
  EXPECT_EQ(std::get<ParsedCommandLine>(windowed).remote_control->window, 4242);
  EXPECT_EQ(std::get<ParsedCommandLine>(windowed).remote_control->request, "resources");

  // Each case must be refused with exactly this message, prefixed by the program name: "abc" and
  // "0" are both refused as not a process id, and an empty request gets a different message from a
  // missing value.
  struct Case {
    std::vector<std::string> words;
    std::string error;
  } cases[] = {
      {{"--window", "42"}, "git-client: option '--window' needs '--remote-control'"},
      {{"--remote-control", "controls", "--window", "abc"},
       "git-client: invalid window 'abc'; expected a process id"},
      {{"--remote-control", "controls", "--window", "0"},
       "git-client: invalid window '0'; expected a process id"},
      {{"--remote-control", "controls", "--screen", "changes"},
       "git-client: option '--remote-control' cannot be combined with '--screen'"},
      {{"--list-resources", "--remote-control", "controls"},
       "git-client: option '--remote-control' cannot be combined with '--list-resources'"},
      {{"--stage-commit", "m", "--remote-control", "controls"},
       "git-client: option '--remote-control' cannot be combined with '--stage-commit'"},
      {{"--remote-control"}, "git-client: option '--remote-control' needs a value"},
      {{"--remote-control", ""}, "git-client: option '--remote-control' needs a request"},
  };
  for (const Case& c : cases) {
    auto outcome = parse(c.words);
    // Streaming c.words[0] shows which case failed.
    ASSERT_TRUE(std::holds_alternative<CommandLineError>(outcome)) << c.words[0];
    EXPECT_EQ(std::get<CommandLineError>(outcome).message, c.error);
  }

  // The help text must show both options with their argument names.
  const std::string help = shell::usage_text(config());
  EXPECT_NE(help.find("--remote-control REQUEST"), std::string::npos);
  EXPECT_NE(help.find("--window PID"), std::string::npos);
}

// request_line accepts either a bare request name or a JSON object and gives one compact line:
// "controls" becomes {"request":"controls"}, and a multi-line object is re-serialised with its
// escapes kept, so "two\nlines" stays on one line. A capitalised name, a JSON array and cut-off
// JSON are all refused.
TEST(RemoteControlRequestText, BecomesOneCompactLine) {
  struct Case {
    std::string text;
    std::string line;  // empty: refused
  } cases[] = {
      {"controls", R"({"request":"controls"})"},
      {"set_value", R"({"request":"set_value"})"},
      {"{\n  \"request\": \"invoke\",\n  \"text\": \"two\\nlines\"\n}",
       R"({"request":"invoke","text":"two\nlines"})"},
      {"Controls", ""},
      {"[1, 2]", ""},
      {"{\"request\":", ""},
  };
  for (const Case& c : cases) {
    auto result = shell::request_line(c.text);
    if (c.line.empty()) {
      EXPECT_TRUE(std::holds_alternative<shell::RequestError>(result)) << c.text;
    } else {
      ASSERT_TRUE(std::holds_alternative<shell::RequestLine>(result)) << c.text;
      EXPECT_EQ(std::get<shell::RequestLine>(result).line, c.line);
    }
  }
}

// Answers {"ok":true,"got":LINE}, or an error for requests naming "fail".
class JsonEcho final : public shell::LineHandler {
 public:
  // ordered_json keeps "ok" ahead of "got" or "error", which the exact strings expected in
  // PrintsTheAnswerAndExitsByIt rely on; "fail" matches anywhere in the line, including inside the
  // request name.
  std::string answer(std::string_view line) override {
    nlohmann::ordered_json out;
    if (line.find("fail") != std::string_view::npos) {
      out["ok"] = false;
      out["error"] = "refused";
    } else {
      out["ok"] = true;
      out["got"] = std::string(line);
    }
    return out.dump();
  }
  // The reply the server uses instead of answer for a line it judges too long; the size argument
  // is not used.
  std::string oversized(std::size_t) override { return R"({"ok":false,"error":"too long"})"; }
};

// A window stand-in: the endpoint served on its own thread by poll().
class ServedEndpoint : public shell::FdWatch {
 public:
  // Opens a listener in dir keyed by this process's id and hands it to an EndpointServer with
  // handler_ and this object as its fd watcher; the poll thread is started last, so server_ is
  // already set when loop first reads it.
  explicit ServedEndpoint(const fs::path& dir) {
    auto listener = shell::EndpointListener::open(dir, ::getpid());
    EXPECT_TRUE(listener.ok());
    server_ = std::make_unique<shell::EndpointServer>(std::move(listener).value(), handler_, *this);
    thread_ = std::thread([this] { loop(); });
  }
  // Stops and joins the loop before destroying the server, so the thread never uses a freed
  // server_; the loop also ends by itself once its turns run out.
  ~ServedEndpoint() override {
    stop_ = true;
    thread_.join();
    server_.reset();
  }
  // watch, forget and wake_soon record what the server asks for in fds_ and woken_, and loop acts
  // on that at the start of each turn.
  void watch(int fd, bool read, bool write) override { fds_[fd] = {read, write}; }
  void forget(int fd) override { fds_.erase(fd); }
  void wake_soon() override { woken_ = true; }

 private:
  // A turn resumes the server if it asked for that, then polls each watched fd and passes on what
  // is ready; a turn where nothing is ready waits 5 ms, so 6000 idle turns last about 30 s, well
  // beyond the client's 10 s timeout.
  void loop() {
    // Bounded: the client under test gives up long before this.
    for (int turn = 0; turn < 6000 && !stop_; ++turn) {
      if (woken_) {
        woken_ = false;
        server_->resume();
      }
      std::vector<pollfd> polled;
      for (const auto& [fd, rw] : fds_) {
        // An fd watched for neither reading nor writing is left out of the poll set.
        const short events =
            static_cast<short>((rw.first ? POLLIN : 0) | (rw.second ? POLLOUT : 0));
        if (events != 0) polled.push_back({fd, events, 0});
      }
      // On a timeout (0) or an error (-1) the turn ends, and the next one checks stop_ and woken_
      // again.
      if (::poll(polled.data(), polled.size(), 5) <= 0) continue;
      for (const pollfd& p : polled) {
        if (p.revents != 0) {
          // A hang-up or an error is passed on as readable, so the server still gets a call for
          // that fd.
          server_->ready(p.fd, (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0,
                         (p.revents & POLLOUT) != 0);
        }
      }
    }
  }

  JsonEcho handler_;
  std::unique_ptr<shell::EndpointServer> server_;
  // For each fd, whether the server wants reading and writing, as watch last set it.
  std::map<int, std::pair<bool, bool>> fds_;
  bool woken_ = false;
  // Atomic because the destructor sets it on the test thread while loop reads it on its own
  // thread.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class RemoteControlRun : public ::testing::Test {
 protected:
  // Makes the temporary runtime directory owner-only (0700) before any test uses it as
  // XDG_RUNTIME_DIR.
  RemoteControlRun() { ::chmod(runtime.path().c_str(), 0700); }

  struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
  };
  // Runs the client with a fake environment in which only XDG_RUNTIME_DIR has a value: runtime_dir
  // if given, otherwise the fixture's directory; an empty string leaves it unset. Returns the exit
  // status with what was written to out and err.
  Outcome run(const std::string& request, std::optional<pid_t> window = std::nullopt,
              std::optional<std::string> runtime_dir = {}) {
    const std::string dir = runtime_dir.value_or(runtime.str());
    auto env = [dir](const char* name) -> std::optional<std::string> {
      if (std::string_view(name) == "XDG_RUNTIME_DIR" && !dir.empty()) return dir;
      return std::nullopt;
    };
    std::ostringstream out, err;
    shell::RemoteControlOptions options;
    options.timeout = std::chrono::milliseconds(10000);
    Outcome o;
    o.status =
        shell::run_remote_control(kAppId, "git-client", {request, window}, out, err, env, options);
    o.out = out.str();
    o.err = err.str();
    return o;
  }

  // The endpoint directory for kAppId under the fixture's runtime directory; ServedEndpoint
  // listens there, and it is the path the "no endpoint in" messages name.
  fs::path endpoint_dir() {
    auto dir = shell::endpoint_directory(
        kAppId, true, [this](const char*) { return std::optional<std::string>(runtime.str()); });
    EXPECT_TRUE(dir.ok());
    return dir.value();
  }

  TempDir runtime{"remote-run"};
};

// The exit status follows the answer: 0 when "ok" is true, 1 when it is false, 2 when request_line
// refuses the text, with nothing on out and a message on err. The echoed "got" shows the client
// sends the compact line, and out ends with one newline.
TEST_F(RemoteControlRun, PrintsTheAnswerAndExitsByIt) {
  ServedEndpoint window(endpoint_dir());
  Outcome ok = run("{\n \"request\": \"controls\"\n}");
  EXPECT_EQ(ok.status, 0) << ok.err;
  EXPECT_EQ(ok.out, R"({"ok":true,"got":"{\"request\":\"controls\"}"})"
                    "\n");
  EXPECT_EQ(ok.err, "");

  // Naming this process's pid as the window reaches the same endpoint, because ServedEndpoint
  // opened its listener with getpid().
  Outcome named = run("resources", ::getpid());
  EXPECT_EQ(named.status, 0) << named.err;
  EXPECT_EQ(named.out, R"({"ok":true,"got":"{\"request\":\"resources\"}"})"
                       "\n");

  Outcome refused = run(R"({"request":"fail"})");
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, R"({"ok":false,"error":"refused"})"
                         "\n");

  Outcome bad = run("not a request");
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.out, "");
  EXPECT_TRUE(bad.err.starts_with("git-client: the request is neither a JSON object nor a request"))
      << bad.err;
}

// Each way of finding no window exits with 1 and explains on err: no XDG_RUNTIME_DIR, an endpoint
// directory that is missing or empty, and a pid that has no endpoint there.
TEST_F(RemoteControlRun, SaysClearlyWhenNoWindowListens) {
  // An empty runtime_dir makes the fake environment return nothing for XDG_RUNTIME_DIR.
  Outcome no_runtime = run("controls", std::nullopt, std::string());
  EXPECT_EQ(no_runtime.status, 1);
  EXPECT_EQ(no_runtime.err,
            "git-client: cannot look for a running window: XDG_RUNTIME_DIR is not set\n");

  // No window ever ran, or none runs now.
  const fs::path dir = runtime.path() / kAppId;
  Outcome none = run("controls");
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err, "git-client: no window is running (no endpoint in " + dir.string() + ")\n");
  // Calls endpoint_directory before the second run; that run gives the same message as the first.
  endpoint_dir();
  Outcome empty = run("controls");
  EXPECT_EQ(empty.status, 1);
  EXPECT_EQ(empty.err, "git-client: no window is running (no endpoint in " + dir.string() + ")\n");

  // No listener in dir belongs to pid 1, so the lookup by pid fails even though the directory is
  // there.
  Outcome wrong = run("controls", 1);
  EXPECT_EQ(wrong.status, 1);
  EXPECT_EQ(wrong.err, "git-client: no window with process id 1 listens in " + dir.string() + "\n");
  EXPECT_EQ(wrong.out, "");
}

}  // namespace
