/*
 * Tests the headless automation paths: printing an application's resource tree as one JSON line,
 * and invoking a named action on a resource chosen by id. A Fixture connects a FakeApp, an
 * ActionRegistry that knows the settings type, a DocumentStore in a temporary directory and an
 * error stream. give_resources makes the fake's resources depend on a "flag" setting that its
 * update hook reads from the document, so a label or payload shows whether the document was loaded
 * and updated before the tree was built. An invocation either applies a document action and saves
 * the document, or dispatches an operation and polls its lifecycle, with waits recorded instead of
 * slept.
 */
#include "shell/automation.h"

#include <gtest/gtest.h>

#include <sstream>

#include <nlohmann/json.hpp>

#include "fake_app.h"
#include "settings_type.h"
#include "support/repo_fixture.h"

namespace {

namespace fs = std::filesystem;
using shell::ActionClass;
using shell::ActionSpec;
using shell::Resource;
using shell_test::FakeApp;
using testing_support::TempDir;

// Builds an ActionSpec whose label is its name; callers replace the label when it must differ.
ActionSpec action(std::string name, std::string type, std::string payload, ActionClass cls) {
  ActionSpec s;
  s.name = std::move(name);
  s.label = s.name;
  s.type_name = std::move(type);
  s.payload_json = std::move(payload);
  s.action_class = cls;
  return s;
}

// The fake's resource tree: labels follow the stored flag, as an application
// that synchronises its settings in update() would show them.
void give_resources(FakeApp& app) {
  // Shared by both lambdas: on_update writes it from the document, and make_resources reads it, so
  // the tree reflects the last update.
  auto flag = std::make_shared<bool>(false);
  app.on_update = [flag](shell::Document& doc) {
    auto& settings = doc.root()["settings"];
    // A missing or non-object settings entry, or a missing flag, is created as false, so a fresh
    // document reads as off.
    if (!settings.is_object()) settings = nlohmann::ordered_json::object();
    if (!settings.contains("flag")) settings["flag"] = false;
    *flag = settings["flag"].get<bool>();
  };
  app.make_resources = [flag]() -> std::optional<Resource> {
    // The payload asks for the opposite of the current flag: with flag false it is
    // {"SetFlag":{"on":true}}, so each toggle flips the stored value.
    ActionSpec toggle = action(
        "toggle", shell_test::kSettingsType,
        std::string(R"({"SetFlag":{"on":)") + (*flag ? "false" : "true") + "}}", ActionClass::View);
    toggle.label = *flag ? "Turn flag off" : "Turn flag on";
    ActionSpec commit =
        action("commit", "test.operation", R"({"Commit":{"message":""}})", ActionClass::Change);
    // The commit action takes a text argument; build_payload puts it into the message, and an
    // absent text becomes an empty message.
    commit.parameter = shell::ActionParameter{"value", "Commit message", "summary", ""};
    commit.build_payload =
        [](const shell::ActionArgs& args) -> std::variant<std::string, shell::ActionError> {
      // dump() escapes inner quotes, which is why the commit test expects \" inside the payload.
      return nlohmann::json{{"Commit", {{"message", args.text().value_or("")}}}}.dump();
    };
    // The remote sits under a collection, not under the root, and the root's actions are not
    // reachable through the remote's id.
    Resource remote{"test.remote", "test.remote:6f726967696e", "origin", {}, {}};
    remote = std::move(remote).with_action(
        action("fetch", "test.operation", R"({"Fetch":{"remote":"origin"}})", ActionClass::Change));
    Resource root{"test.repo", "test.repo:72", "repo", {}, {}};
    return std::move(root)
        .with_action(std::move(toggle))
        .with_action(std::move(commit))
        .with_child(Resource{"test.collection", "test.remotes", "Remotes", {}, {}}.with_child(
            std::move(remote)));
  };
}

// Members are initialised in declaration order, so dir exists before store opens inside it, and
// notices exists before the store's callback can append to it.
struct Fixture {
  TempDir dir{"gc-automation"};
  std::vector<std::string> notices;
  std::unique_ptr<shell::persist::DocumentStore> store = shell::persist::open_in(
      dir.path(), "so.example.app", [this](std::string_view l) { notices.emplace_back(l); });
  FakeApp app;
  shell::ActionRegistry registry;
  std::ostringstream err;
  std::vector<std::chrono::milliseconds> sleeps;

  Fixture() {
    give_resources(app);
    shell_test::register_settings_type(registry);
  }
  shell::LifecycleWait wait() {
    shell::LifecycleWait w;
    // Each requested wait is recorded instead of performed, so lifecycle tests finish at once and
    // can count the waits.
    w.sleep = [this](std::chrono::milliseconds d) { sleeps.push_back(d); };
    return w;
  }
  // Returns run_invoke's exit status; any message goes to err, not to a returned value.
  int invoke(std::string id, std::string name, std::optional<std::string> text = std::nullopt) {
    return shell::run_invoke(app, registry, *store,
                             shell::InvokeRequest{std::move(id), std::move(name), std::move(text)},
                             err, wait());
  }
  // The file the store is expected to write for this app id; tests check it is absent to show
  // nothing was saved.
  fs::path file() const { return dir.path() / "so.example.app" / "document.json"; }
};

TEST(ListResources, UpdatesFirstThenPrintsTheTree) {
  Fixture f;
  shell::Document stored;
  // The stored flag is true, so the "Turn flag off" label below proves update ran before the
  // resources were built.
  stored.root()["settings"]["flag"] = true;
  ASSERT_TRUE(f.store->save(stored));

  std::ostringstream out;
  EXPECT_EQ(shell::run_list_resources(f.app, *f.store, out), 0);
  EXPECT_EQ(f.app.updates, 1);
  const std::string text = out.str();
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  // The only newline is the final character, so the whole tree is printed on one line.
  EXPECT_EQ(text.find('\n'), text.size() - 1) << "one compact line";
  auto json = nlohmann::ordered_json::parse(text);
  EXPECT_EQ(json["id"], "test.repo:72");
  EXPECT_EQ(json["actions"][0]["label"], "Turn flag off") << "labels follow the stored settings";
  EXPECT_EQ(json["actions"][0]["payload"],
            nlohmann::ordered_json::parse(R"({"SetFlag":{"on":false}})"));
}

TEST(ListResources, NoResourcesPrintNull) {
  Fixture f;
  // Without a resource factory the tree is absent and prints as JSON null.
  f.app.make_resources = nullptr;
  std::ostringstream out;
  EXPECT_EQ(shell::run_list_resources(f.app, *f.store, out), 0);
  EXPECT_EQ(out.str(), "null\n");
}

TEST(Invoke, MissingResourceOrActionFailsWithOneLine) {
  struct Case {
    std::string id;
    std::string action;
    std::optional<std::string> text;
    std::string message;
  };
  // Cases: an unknown id, an unknown action on the root, a root action asked of the remote, and
  // text given to an action without a parameter; each must fail before any dispatch or save.
  const Case cases[] = {
      {"test.repo:ff", "toggle", std::nullopt, "no resource with id \"test.repo:ff\"\n"},
      {"test.repo:72", "explode", std::nullopt,
       "resource \"test.repo:72\" has no action \"explode\"\n"},
      {"test.remote:6f726967696e", "toggle", std::nullopt,
       "resource \"test.remote:6f726967696e\" has no action \"toggle\"\n"},
      {"test.repo:72", "toggle", "text", "action \"toggle\" takes no text\n"},
  };
  for (const auto& c : cases) {
    // A fresh Fixture per case keeps err and the directory from carrying over between cases.
    Fixture f;
    EXPECT_EQ(f.invoke(c.id, c.action, c.text), 1);
    EXPECT_EQ(f.err.str(), c.message);
    EXPECT_TRUE(f.app.calls.empty());
    EXPECT_FALSE(fs::exists(f.file())) << "a failed invocation saves nothing";
  }
}

TEST(Invoke, ADocumentActionIsAppliedAndSaved) {
  Fixture f;
  EXPECT_EQ(f.invoke("test.repo:72", "toggle"), 0);
  EXPECT_EQ(f.err.str(), "");
  EXPECT_TRUE(f.app.calls.empty());
  auto stored = f.store->load();
  // The flag started false, so the first toggle stores true.
  EXPECT_EQ(stored.root().dump(), R"({"settings":{"flag":true}})");

  // The next run reads the stored value, so the action now turns it off.
  Fixture again;
  // A new store over the first run's directory makes the second run load what the first saved.
  again.store = shell::persist::open_in(f.dir.path(), "so.example.app");
  EXPECT_EQ(again.invoke("test.repo:72", "toggle"), 0);
  EXPECT_EQ(again.store->load().root().dump(), R"({"settings":{"flag":false}})");
}

TEST(Invoke, ASettingsDocumentThatCannotBeSavedIsOnlyAWarning) {
  // The action ran; only keeping its setting for later runs failed.
  Fixture f;
  // A store built without a directory and with a reason: saving fails with that reason, which
  // follows the warning prefix while the status stays 0.
  f.store = std::make_unique<shell::persist::DocumentStore>(
      std::nullopt, "settings cannot be saved: no home directory is known");
  EXPECT_EQ(f.invoke("test.repo:72", "toggle"), 0);
  EXPECT_EQ(f.err.str(),
            "warning: could not save the settings document: settings cannot be saved: no home "
            "directory is known\n");
}

TEST(Invoke, TextBecomesTheParameterOfTheDispatchedOperation) {
  Fixture f;
  f.app.outcome = shell::DispatchOutcome::ok();
  EXPECT_EQ(f.invoke("test.repo:72", "commit", "Fix the \"parser\""), 0);
  ASSERT_EQ(f.app.calls.size(), 1u);
  EXPECT_EQ(f.app.calls[0].type_name, "test.operation");
  EXPECT_EQ(f.app.calls[0].action_class, ActionClass::Change);
  EXPECT_EQ(f.app.calls[0].payload_json, R"({"Commit":{"message":"Fix the \"parser\""}})");
  ASSERT_TRUE(f.app.calls[0].invocation) << "dispatched with a lifecycle";
  // It finished at dispatch: one poll, no waiting.
  EXPECT_EQ(f.app.polled, std::vector<shell::InvocationId>{*f.app.calls[0].invocation});
  EXPECT_TRUE(f.sleeps.empty());
  EXPECT_EQ(f.err.str(), "");
}

TEST(Invoke, FollowsARemoteOperationToItsEnd) {
  using shell_test::completed_event;
  using shell_test::failed_event;
  using shell_test::progress_event;
  struct Case {
    std::deque<std::optional<shell::LifecycleEvent>> script;
    int status;
    std::string err;
  };
  // Each script entry is what one poll returns, with nullopt meaning no news. The failing case
  // needs four polls; its message's newline is printed as a space, and only the message, not the
  // "git.remote_failed" code, reaches err.
  const Case cases[] = {
      {{progress_event("git.remote", "Working"), std::nullopt, completed_event()}, 0, ""},
      {{progress_event("git.remote", "Working"), std::nullopt, std::nullopt,
        failed_event("git.remote_failed", "Git HTTP request timed out\nafter 60 s")},
       1,
       "Git HTTP request timed out after 60 s\n"},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.app.outcome = shell::DispatchOutcome::ok();
    f.app.lifecycle = c.script;
    EXPECT_EQ(f.invoke("test.remote:6f726967696e", "fetch"), c.status);
    EXPECT_EQ(f.err.str(), c.err);
    ASSERT_EQ(f.app.calls.size(), 1u);
    for (const auto& id : f.app.polled) EXPECT_EQ(id, *f.app.calls[0].invocation);
    // For the three-entry script: three polls and three updates, one before the resources are read
    // and one between each pair of polls.
    EXPECT_EQ(f.app.polled.size(), c.script.size());
    EXPECT_EQ(f.app.updates, static_cast<int>(c.script.size()))
        << "one update before reading resources, one between polls";
  }
}

TEST(Invoke, TheOperationsErrorIsPrintedAlone) {
  Fixture f;
  // A dispatch that fails outright prints its message alone and exits with status 1.
  f.app.outcome = shell::DispatchOutcome::failed("git.op", "there are no staged changes to commit");
  EXPECT_EQ(f.invoke("test.repo:72", "commit", "msg"), 1);
  EXPECT_EQ(f.err.str(), "there are no staged changes to commit\n");
}

TEST(RunAutomation, BuildsTheAppHeadlessAndRunsTheWindowSetup) {
  TempDir dir;
  std::string title;
  shell::LaunchConfig config;
  config.app_id = "so.example.app";
  // The factory builds the app headless; window_setup must register the settings type on the
  // host's registry, or the toggle action's type would be unknown.
  config.default_factory = [] {
    auto app = std::make_unique<FakeApp>();
    give_resources(*app);
    return app;
  };
  config.window_setup = [&title](shell::AppHost& host) {
    host.set_window_title("Example");
    title = "set";
    shell_test::register_settings_type(host.action_registry_mut());
  };
  // Points persistence at the temporary directory for whichever app id the run uses.
  config.persistence_opener = [&dir](const std::string& app_id) {
    return shell::persist::open_in(dir.path(), app_id);
  };

  std::ostringstream out, err;
  shell::AutomationRequest invoke{shell::AutomationRequest::Kind::Invoke,
                                  {"test.repo:72", "toggle", std::nullopt}};
  EXPECT_EQ(shell::run_automation(config, invoke, out, err), 0) << err.str();
  // The window setup ran even though no window is shown.
  EXPECT_EQ(title, "set");
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(shell::persist::open_in(dir.path(), "so.example.app")->load().root().dump(),
            R"({"settings":{"flag":true}})");

  shell::AutomationRequest list{shell::AutomationRequest::Kind::ListResources, {}};
  // out is reused: the invoke run wrote nothing to it, and the flag it stored is now true, so the
  // label reads "Turn flag off".
  EXPECT_EQ(shell::run_automation(config, list, out, err), 0);
  EXPECT_NE(out.str().find(R"("label":"Turn flag off")"), std::string::npos) << out.str();
}

}  // namespace
