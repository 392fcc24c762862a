// The automation endpoint's requests answered against a small application.
#include "shell/endpoint_protocol.h"

#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "fake_app.h"
#include "settings_type.h"
#include "shell/dispatch.h"
#include "shell/resource_json.h"
#include "support/repo_fixture.h"

namespace {

using Json = nlohmann::ordered_json;
using shell::AccessNode;
using shell::ActionClass;
using shell::ActionSpec;
using shell::Resource;
using shell::Role;
using shell_test::FakeApp;

// The label is the name, and the name is what invoke requests refer to as "action".
ActionSpec action(std::string name, std::string type, std::string payload, ActionClass cls) {
  ActionSpec s;
  s.name = std::move(name);
  s.label = s.name;
  s.type_name = std::move(type);
  s.payload_json = std::move(payload);
  s.action_class = cls;
  return s;
}

// FakeApp with a control list that can be acted on.
class ControlsApp : public FakeApp {
 public:
  // Builds a window root holding a button, the message input and an unnamed group with one tab.
  // Judging by the controls test, the input shows the current typed text and is focused, and the
  // tab is selected.
  AccessNode accessibility() const override {
    AccessNode root;
    root.id = "test.window";
    root.role = Role::Window;
    root.name = "Test window";
    root.description = "Testing";
    root.bounds = shell::Rect{0, 0, 640, 480};
    AccessNode button{"test.go", Role::Button, "Go",
                      "",        "",           false,
                      false,     false,        shell::Rect::from_xywh(10, 20, 80, 24),
                      {}};
    AccessNode input{"test.message",
                     Role::TextInput,
                     "Message",
                     "",
                     typed,
                     false,
                     true,
                     false,
                     shell::Rect::from_xywh(10, 60, 200, 30),
                     {}};
    AccessNode tab{"test.tab.two",
                   Role::Tab,
                   "Two",
                   "",
                   "",
                   true,
                   false,
                   false,
                   shell::Rect::from_xywh(100, 0, 50, 20),
                   {}};
    // The group's id is empty; the controls answer still lists it with "id":"".
    AccessNode tabs{"",    Role::Group, "Views",
                    "",    "",          false,
                    false, false,       shell::Rect::from_xywh(0, 0, 200, 20),
                    {tab}};
    // masked is applied after construction so tests can switch it through the member.
    input.masked = masked;
    root.children = {button, input, tabs};
    return root;
  }
  // Logs "id number" for each request (Activate shows as 0 and SetValue as 2 in the tests).
  // SetValue on the input stores the value; otherwise only the button and tab report success, so
  // activating the input is refused.
  bool perform_action(std::string_view id, const shell::ActionRequest& request) override {
    performed.push_back(std::string(id) + " " + std::to_string(static_cast<int>(request.action)));
    if (id == "test.message" && request.action == shell::SemanticAction::SetValue) {
      typed = request.value;
      return true;
    }
    return id == "test.go" || id == "test.tab.two";
  }

  std::string typed;
  bool masked = false;
  std::vector<std::string> performed;
};

// Serves the endpoint from ControlsApp. Its registry holds the settings type, so the "flag" action
// changes document_. changed() counts redraw requests, and write_screenshot records each path and
// fails with screenshot_error when that is set.
class Target final : public shell::EndpointTarget {
 public:
  explicit Target(ControlsApp& app) : app_(app) { shell_test::register_settings_type(registry_); }
  shell::App& app() override { return app_; }
  const shell::ActionRegistry& registry() override { return registry_; }
  shell::Document& document() override { return document_; }
  bool perform(std::string_view id, const shell::ActionRequest& request) override {
    return app_.perform_action(id, request);
  }
  void changed() override { ++changes; }
  shell::Expected<void> write_screenshot(const std::string& path) override {
    screenshots.push_back(path);
    if (!screenshot_error.empty()) return shell::Failure{screenshot_error};
    return {};
  }

  int changes = 0;
  std::vector<std::string> screenshots;
  std::string screenshot_error;
  // Public so tests can read the document the endpoint changed.
  shell::Document document_;

 private:
  ControlsApp& app_;
  shell::ActionRegistry registry_;
};

// make_resources builds the root test.repo:72 with a parameter action "commit" and a document
// action "flag", plus a child test.remote:6f with "fetch". The root label holds the byte \xff,
// which is not UTF-8.
class Endpoint : public ::testing::Test {
 protected:
  Endpoint() {
    app.make_resources = []() -> std::optional<Resource> {
      ActionSpec commit =
          action("commit", "test.operation", R"({"Commit":{"message":""}})", ActionClass::Change);
      commit.parameter = shell::ActionParameter{"value", "Commit message", "summary", ""};
      // This builder returns the JSON directly, without enforce_operation_type.
      commit.build_payload =
          [](const shell::ActionArgs& args) -> std::variant<std::string, shell::ActionError> {
        return nlohmann::json{{"Commit", {{"message", args.text().value_or("")}}}}.dump();
      };
      Resource remote{"test.remote", "test.remote:6f", "origin", {}, {}};
      remote = std::move(remote).with_action(
          action("fetch", "test.operation", R"({"Fetch":{"remote":"o"}})", ActionClass::Change));
      Resource root{"test.repo", "test.repo:72", "repo \xff", {}, {}};
      return std::move(root)
          .with_action(std::move(commit))
          .with_action(action("flag", shell_test::kSettingsType, R"({"SetFlag":{"on":true}})",
                              ActionClass::View))
          .with_child(std::move(remote));
    };
  }

  // Answers `line`, checking that the answer is one line of JSON.
  Json ask(const std::string& line) {
    // Each answer must be one line of JSON; Json is ordered_json, so begin() is the first key in
    // the text and "ok" has to come first.
    const std::string answer = service.answer(line);
    EXPECT_EQ(answer.find('\n'), std::string::npos) << answer;
    Json j = Json::parse(answer, nullptr, false);
    EXPECT_TRUE(j.is_object()) << answer;
    // An unparsable answer becomes an empty object, so later lookups give null instead of
    // throwing.
    if (!j.is_object()) return Json::object();
    EXPECT_EQ(j.begin().key(), "ok") << answer;
    return j;
  }

  // Declaration order is construction order: target keeps a reference to app and service is built
  // from target, so this order must stay.
  ControlsApp app;
  Target target{app};
  shell::EndpointService service{target};
};

TEST_F(Endpoint, RefusesWhatIsNotARequest) {
  // 1 MiB of '[' nests far too deep; the endpoint is expected to report it as not valid JSON.
  const std::string deep(1 << 20, '[');
  // Errors are matched by prefix, since the parse errors carry the parser's detail after the fixed
  // text.
  struct Case {
    std::string line;
    std::string error;
  } cases[] = {
      {"not json", "the request is not valid JSON: "},
      {R"({"request":"resources")", "the request is not valid JSON: "},
      {"{\"request\":\"res\xff\"}", "the request is not valid JSON: "},
      {deep, "the request is not valid JSON: "},
      {"[1,2]", "a request is a JSON object with a \"request\" member"},
      {"\"resources\"", "a request is a JSON object with a \"request\" member"},
      {"{}", "the request needs a \"request\" member"},
      {R"({"request":5})", "\"request\" must be a string"},
      {R"({"request":"launch"})",
       "unknown request \"launch\"; known requests: resources, invoke, poll, controls, activate, "
       "set_value, screenshot"},
      {R"({"request":"invoke","action":"commit"})", "the request needs a \"id\" member"},
      {R"({"request":"invoke","id":"test.repo:72","action":"commit","text":3})",
       "\"text\" must be a string"},
      {R"({"request":"invoke","id":"nowhere","action":"commit"})",
       "no resource with id \"nowhere\""},
      {R"({"request":"invoke","id":"test.repo:72","action":"push"})",
       "resource \"test.repo:72\" has no action \"push\""},
      {R"({"request":"invoke","id":"test.remote:6f","action":"fetch","text":"x"})",
       "action \"fetch\" takes no text"},
      {R"({"request":"poll","invocation":"00"})", "unknown invocation \"00\""},
      {R"({"request":"activate","id":"test.gone"})", "no control with id \"test.gone\""},
      {R"({"request":"set_value","id":"test.message"})", "the request needs a \"value\" member"},
      {R"({"request":"screenshot","path":"shot.png"})",
       "the screenshot path must be an absolute path"},
      {R"({"request":"screenshot","path":""})", "the screenshot path must be an absolute path"},
  };
  // Every case must answer ok=false; the first 80 bytes of the line label failures, so the deep
  // case does not flood the output.
  for (const Case& c : cases) {
    Json answer = ask(c.line);
    EXPECT_EQ(answer["ok"], false) << c.line.substr(0, 80);
    const std::string error = answer.value("error", "");
    EXPECT_TRUE(error.starts_with(c.error)) << c.line.substr(0, 80) << " -> " << error;
  }
  // No refused request may reach the app or the screenshot writer.
  EXPECT_TRUE(app.calls.empty()) << "nothing was dispatched";
  EXPECT_TRUE(target.screenshots.empty());
  // oversized(limit) gives the answer for a request longer than the limit, naming that limit in
  // bytes.
  EXPECT_EQ(Json::parse(service.oversized(1048576))["error"],
            "the request is longer than 1048576 bytes");
}

// The resources answer must equal resource_tree_json of the same tree.
TEST_F(Endpoint, ResourcesAreTheListedTree) {
  const std::string answer = service.answer(R"({"request":"resources"})");
  const Json j = Json::parse(answer, nullptr, false);
  ASSERT_TRUE(j.is_object()) << answer;
  EXPECT_EQ(j["ok"], true);
  EXPECT_EQ(j["resources"],
            Json::parse(shell::resource_tree_json(app.resources()), nullptr, false));
  // The \xff byte in the label comes back as U+FFFD, encoded as EF BF BD.
  EXPECT_EQ(j["resources"]["label"], "repo \xef\xbf\xbd") << "bytes that are not UTF-8 replaced";
}

// Invoke dispatches with an invocation id, unlike plain dispatch_by. The newline in "a\nb" arrives
// escaped inside the built payload, and with no scripted lifecycle the answer is "completed" at
// once.
TEST_F(Endpoint, InvokeDispatchesLikeTheCommandLine) {
  app.outcome = shell::DispatchOutcome::ok();
  Json done = ask(R"({"request":"invoke","id":"test.repo:72","action":"commit","text":"a\nb"})");
  EXPECT_EQ(done, Json::parse(R"({"ok":true,"state":"completed"})"));
  ASSERT_EQ(app.calls.size(), 1u);
  EXPECT_EQ(app.calls[0].type_name, "test.operation");
  EXPECT_EQ(app.calls[0].payload_json, R"({"Commit":{"message":"a\nb"}})");
  EXPECT_TRUE(app.calls[0].invocation.has_value()) << "dispatched with a lifecycle";
  EXPECT_EQ(target.changes, 1) << "the window redraws after the request";

  // A document type changes the document the window keeps.
  EXPECT_EQ(ask(R"({"request":"invoke","id":"test.repo:72","action":"flag"})")["state"],
            "completed");
  EXPECT_EQ(target.document_.root()["settings"]["flag"], true);

  // An app failure answers ok=false with the app's message as "error" and its code as "code".
  app.outcome = shell::DispatchOutcome::failed("git.refused", "nothing to commit");
  Json failed = ask(R"({"request":"invoke","id":"test.repo:72","action":"commit"})");
  EXPECT_EQ(failed,
            Json::parse(R"({"ok":false,"error":"nothing to commit","code":"git.refused"})"));
}

// The invoke consumes the progress event, so it answers "running" with that message and a 32-hex
// invocation equal to the id the app was given; the service is then following it.
TEST_F(Endpoint, RemoteOperationAnswersAtOnceAndIsPolled) {
  app.outcome = shell::DispatchOutcome::ok();
  app.lifecycle = {shell_test::progress_event("git.remote", "Working with remote\u2026"),
                   std::nullopt, std::nullopt, shell_test::completed_event()};
  Json started = ask(R"({"request":"invoke","id":"test.remote:6f","action":"fetch"})");
  EXPECT_EQ(started["ok"], true);
  EXPECT_EQ(started["state"], "running");
  EXPECT_EQ(started["message"], "Working with remote\u2026");
  const std::string invocation = started.value("invocation", "");
  ASSERT_EQ(invocation.size(), 32u);
  EXPECT_EQ(invocation, shell::invocation_id_hex(*app.calls.at(0).invocation));
  EXPECT_TRUE(service.following());

  // The script still holds two empty entries and completed. Poll one answers running and keeps the
  // last progress message, poll two is still running, and poll three completes and triggers one
  // redraw.
  const std::string poll = R"({"request":"poll","invocation":")" + invocation + "\"}";
  EXPECT_EQ(ask(poll),
            Json::parse(R"({"ok":true,"state":"running","message":"Working with remote…"})"));
  EXPECT_EQ(ask(poll)["state"], "running");
  const int changes_before = target.changes;
  EXPECT_EQ(ask(poll), Json::parse(R"({"ok":true,"state":"completed"})"));
  EXPECT_EQ(target.changes, changes_before + 1) << "the window redraws when it ends";
  EXPECT_FALSE(service.following());
  // Remembered: asking again gives the same answer without asking the app.
  const auto polls = app.polled.size();
  EXPECT_EQ(ask(poll)["state"], "completed");
  EXPECT_EQ(app.polled.size(), polls);
}

// follow_invocations advances tracked invocations without any poll request. Here it takes the
// failed event off the app and ends following; the later poll answers with the stored failure.
TEST_F(Endpoint, FailedRemoteOperationIsCollectedWithoutPolls) {
  app.outcome = shell::DispatchOutcome::ok();
  app.lifecycle = {shell_test::progress_event("git.remote", "Working"),
                   shell_test::failed_event("git.remote_failed", "could not connect")};
  Json started = ask(R"({"request":"invoke","id":"test.remote:6f","action":"fetch"})");
  ASSERT_EQ(started["state"], "running");
  // The window follows after frames; nobody polls meanwhile.
  service.follow_invocations();
  EXPECT_TRUE(app.lifecycle.empty()) << "the outcome was taken off the application";
  EXPECT_FALSE(service.following());
  Json polled =
      ask(R"({"request":"poll","invocation":")" + started["invocation"].get<std::string>() + "\"}");
  EXPECT_EQ(polled, Json::parse(R"({"ok":false,"state":"failed","code":"git.remote_failed",
                                   "error":"could not connect"})"));
}

// A failure on the first lifecycle event is answered as a plain error, and nothing is left to
// follow.
TEST_F(Endpoint, OperationThatFailsAtOnceIsAnError) {
  app.outcome = shell::DispatchOutcome::ok();
  app.lifecycle = {
      shell_test::failed_event("git.remote_failed", "remote operation requires a repository")};
  Json answer = ask(R"({"request":"invoke","id":"test.remote:6f","action":"fetch"})");
  EXPECT_EQ(answer, Json::parse(R"({"ok":false,"error":"remote operation requires a repository",
                                   "code":"git.remote_failed"})"));
  EXPECT_FALSE(service.following());
}

// The root node is reported apart as "window" and its children under "controls". Bounds become
// doubles; "selected" always appears, while an empty value and a false focused or masked are left
// out, and "children" appears only on the group.
TEST_F(Endpoint, ControlsListTheAutomationTree) {
  app.typed = "draft";
  Json j = ask(R"({"request":"controls"})");
  EXPECT_EQ(j["ok"], true);
  EXPECT_EQ(j["window"], Json::parse(R"({"id":"test.window","role":"window","name":"Test window",
      "description":"Testing","bounds":{"x":0.0,"y":0.0,"width":640.0,"height":480.0}})"));
  const Json expected = Json::parse(R"([
    {"id":"test.go","role":"button","name":"Go","selected":false,
     "bounds":{"x":10.0,"y":20.0,"width":80.0,"height":24.0}},
    {"id":"test.message","role":"text_input","name":"Message","selected":false,
     "bounds":{"x":10.0,"y":60.0,"width":200.0,"height":30.0},"value":"draft","focused":true},
    {"id":"","role":"group","name":"Views","selected":false,
     "bounds":{"x":0.0,"y":0.0,"width":200.0,"height":20.0},
     "children":[{"id":"test.tab.two","role":"tab","name":"Two","selected":true,
                  "bounds":{"x":100.0,"y":0.0,"width":50.0,"height":20.0}}]}])");
  EXPECT_EQ(j["controls"], expected);
}

// A password field's text stays out of the tree even when a node carries it.
TEST_F(Endpoint, ControlsNeverPublishAMaskedInputsText) {
  app.typed = "s3cret-token";
  app.masked = true;
  Json j = ask(R"({"request":"controls"})");
  const Json& input = j["controls"][1];
  EXPECT_EQ(input["id"], "test.message");
  EXPECT_EQ(input["masked"], true);
  EXPECT_FALSE(input.contains("value"));
  EXPECT_EQ(j.dump().find("s3cret"), std::string::npos);
  // Setting its value still works: scripts may fill a password field.
  EXPECT_EQ(ask(R"({"request":"set_value","id":"test.message","value":"other"})")["ok"], true);
  EXPECT_EQ(app.typed, "other");
}

// A successful activate answers just {"ok":true}. Activating the input is refused with "did not
// respond", yet all three requests count as changes.
TEST_F(Endpoint, ActivateAndSetValueActOnControls) {
  EXPECT_EQ(ask(R"({"request":"activate","id":"test.tab.two"})"), Json::parse(R"({"ok":true})"));
  EXPECT_EQ(ask(R"({"request":"set_value","id":"test.message","value":"hello"})")["ok"], true);
  EXPECT_EQ(app.typed, "hello");
  Json refused = ask(R"({"request":"activate","id":"test.message"})");
  EXPECT_EQ(refused["error"], "the control \"test.message\" did not respond");
  EXPECT_EQ(app.performed,
            (std::vector<std::string>{"test.tab.two 0", "test.message 2", "test.message 0"}));
  EXPECT_EQ(target.changes, 3);
}

// A written screenshot echoes its path. A failure from the target becomes the answer's error text,
// and both paths are still passed to the target.
TEST_F(Endpoint, ScreenshotWritesWhereAsked) {
  EXPECT_EQ(ask(R"({"request":"screenshot","path":"/tmp/frame.png"})"),
            Json::parse(R"({"ok":true,"path":"/tmp/frame.png"})"));
  target.screenshot_error = "cannot write /nowhere/frame.png: No such file or directory";
  EXPECT_EQ(ask(R"({"request":"screenshot","path":"/nowhere/frame.png"})")["error"],
            target.screenshot_error);
  EXPECT_EQ(target.screenshots, (std::vector<std::string>{"/tmp/frame.png", "/nowhere/frame.png"}));
}

}  // namespace
