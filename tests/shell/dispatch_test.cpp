/*
 * Tests check how dispatch_by routes an ActionSpec. A type registered in the ActionRegistry
 * changes the Document, and every other type goes to the FakeApp, which records each call. The
 * payload is either the spec's fixed payload_json or, for parameter actions, the result of
 * build_payload on the ActionArgs text, and enforce_operation_type checks that payload's type.
 * dispatch_by_with_context adds an invocation id, and follow_lifecycle then polls the app for
 * lifecycle events, running an update and a recorded sleep between polls. Most cases build a fresh
 * app, registry and document so recorded calls stay per case.
 */
#include "shell/dispatch.h"

#include <gtest/gtest.h>

#include <set>

#include "fake_app.h"
#include "settings_type.h"

namespace {

using shell::ActionClass;
using shell::ActionSpec;
using shell::DispatchReport;
using shell_test::FakeApp;

// Name and label are fixed; only type, payload and class vary, and the class defaults to View for
// tests where routing by class does not matter.
ActionSpec spec(std::string type, std::string payload, ActionClass cls = ActionClass::View) {
  ActionSpec s;
  s.name = "act";
  s.label = "Act";
  s.type_name = std::move(type);
  s.payload_json = std::move(payload);
  s.action_class = cls;
  return s;
}

// A text-parameter action that writes {"Commit":{"message":TEXT}}.
ActionSpec commit_spec() {
  // The fixed payload carries an empty message; once build_payload is set, the tests expect the
  // built payload, not this one, to reach the app.
  ActionSpec s = spec("test.operation", R"({"Commit":{"message":""}})", ActionClass::Change);
  s.parameter = shell::ActionParameter{"value", "Commit message", "summary", ""};
  // Serializing through nlohmann::json escapes quotes in the text, and missing text becomes an
  // empty message instead of an error; enforce_operation_type then hands back the JSON string on
  // success.
  s.build_payload =
      [](const shell::ActionArgs& args) -> std::variant<std::string, shell::ActionError> {
    auto encoded = shell::EncodedPayload{
        "test.operation",
        nlohmann::json{{"Commit", {{"message", args.text().value_or("")}}}}.dump()};
    return shell::enforce_operation_type(encoded, "test.operation");
  };
  return s;
}

TEST(EnforceOperationType, PassesOnlyTheExpectedType) {
  // A matching type returns the payload text unchanged, byte for byte.
  auto ok = shell::enforce_operation_type({"git.op", R"("ShowChanges")"}, "git.op");
  ASSERT_TRUE(std::holds_alternative<std::string>(ok));
  EXPECT_EQ(std::get<std::string>(ok), R"("ShowChanges")");

  struct Case {
    shell::EncodedPayload encoded;
    std::string message;
  };
  // One case has a mismatched type with valid JSON, the other the right type with truncated JSON;
  // both must give code pexa.invalid_arguments, each with its own message naming the type.
  const Case cases[] = {
      {{"git.action", R"("ShowChanges")"},
       "payload of type \"git.action\" where \"git.op\" is expected"},
      {{"git.op", R"({"Commit":)"}, "payload of type \"git.op\" is not valid JSON"},
  };
  for (const auto& c : cases) {
    auto r = shell::enforce_operation_type(c.encoded, "git.op");
    ASSERT_TRUE(std::holds_alternative<shell::ActionError>(r));
    EXPECT_EQ(std::get<shell::ActionError>(r).code, "pexa.invalid_arguments");
    EXPECT_EQ(std::get<shell::ActionError>(r).message, c.message);
  }
}

// kSettingsType is registered, so SetFlag with on=true is applied to the document, giving
// {"settings":{"flag":true}}, and the app gets no call at all.
TEST(DispatchBy, ARegisteredTypeChangesTheDocumentAndNeverReachesTheApp) {
  FakeApp app;
  shell::ActionRegistry registry;
  shell_test::register_settings_type(registry);
  shell::Document doc;
  auto report = shell::dispatch_by(
      app, registry, doc, spec(shell_test::kSettingsType, R"({"SetFlag":{"on":true}})"), {});
  EXPECT_TRUE(report.ok());
  EXPECT_EQ(report.route, DispatchReport::Route::Document);
  EXPECT_EQ(doc.root().dump(), R"({"settings":{"flag":true}})");
  EXPECT_TRUE(app.calls.empty());
}

// The SetFlag payload lacks its "on" field, so decoding fails with pexa.invalid_payload and the
// decoder's message; the document stays empty, so no partial change is applied.
TEST(DispatchBy, APayloadThatDoesNotDecodeIsTheFrameworksError) {
  FakeApp app;
  shell::ActionRegistry registry;
  shell_test::register_settings_type(registry);
  shell::Document doc;
  auto report = shell::dispatch_by(app, registry, doc,
                                   spec(shell_test::kSettingsType, R"({"SetFlag":{}})"), {});
  ASSERT_FALSE(report.ok());
  EXPECT_EQ(report.error->code, "pexa.invalid_payload");
  EXPECT_EQ(report.error->message,
            "invalid payload for action type \"test.settings\": missing field `on`");
  EXPECT_TRUE(doc.root().empty());
  EXPECT_TRUE(app.calls.empty());
}

TEST(DispatchBy, OtherTypesGoToTheAppWithTheirClass) {
  struct Case {
    shell::DispatchOutcome outcome;
    std::optional<std::string> code;
    std::string message;
  };
  const Case cases[] = {
      {shell::DispatchOutcome::ok(), std::nullopt, ""},
      {shell::DispatchOutcome::failed("git.failed", "file is no longer unstaged"), "git.failed",
       "file is no longer unstaged"},
      {shell::DispatchOutcome::not_handled(), "pexa.not_handled",
       "no handler for action type \"test.operation\""},
  };
  // Each case gets a fresh app, registry and document, so exactly one recorded call is expected
  // per case.
  for (const auto& c : cases) {
    FakeApp app;
    app.outcome = c.outcome;
    shell::ActionRegistry registry;
    shell_test::register_settings_type(registry);
    shell::Document doc;
    auto report = shell::dispatch_by(
        app, registry, doc,
        spec("test.operation", R"({"StageFile":{"path":"a"}})", ActionClass::Change), {});
    ASSERT_EQ(app.calls.size(), 1u);
    EXPECT_EQ(app.calls[0].action_class, ActionClass::Change);
    EXPECT_EQ(app.calls[0].type_name, "test.operation");
    EXPECT_EQ(app.calls[0].payload_json, R"({"StageFile":{"path":"a"}})");
    // Without an invocation id the app's call carries no invocation.
    EXPECT_FALSE(app.calls[0].invocation) << "plain dispatch has no lifecycle";
    if (c.code) {
      ASSERT_FALSE(report.ok());
      EXPECT_EQ(report.error->code, *c.code);
      EXPECT_EQ(report.error->message, c.message);
    } else {
      EXPECT_TRUE(report.ok());
      EXPECT_EQ(report.route, DispatchReport::Route::App);
    }
    // On the App route the document is untouched, whatever the outcome.
    EXPECT_TRUE(doc.root().empty());
  }
}

TEST(DispatchBy, ParameterActionsBuildTheirPayloadFromTheText) {
  FakeApp app;
  app.outcome = shell::DispatchOutcome::ok();
  shell::ActionRegistry registry;
  shell::Document doc;
  shell::ActionArgs with_text;
  // The embedded quotes check escaping: the payload must hold them as \" inside the JSON string.
  with_text.text_value = "Fix \"quotes\"";
  EXPECT_TRUE(shell::dispatch_by(app, registry, doc, commit_spec(), with_text).ok());
  // Empty args give no text, so the builder falls back to an empty message.
  EXPECT_TRUE(shell::dispatch_by(app, registry, doc, commit_spec(), {}).ok());
  ASSERT_EQ(app.calls.size(), 2u);
  EXPECT_EQ(app.calls[0].payload_json, R"({"Commit":{"message":"Fix \"quotes\""}})");
  EXPECT_EQ(app.calls[1].payload_json, R"({"Commit":{"message":""}})");

  // A payload builder's error stops the dispatch.
  ActionSpec failing = commit_spec();
  // When the builder returns an error, dispatch stops before the app: the call count stays at 2
  // and the builder's message is the report's message.
  failing.build_payload =
      [](const shell::ActionArgs&) -> std::variant<std::string, shell::ActionError> {
    return shell::ActionError{"pexa.invalid_arguments",
                              "git commit operation could not be serialized: x"};
  };
  auto report = shell::dispatch_by(app, registry, doc, failing, with_text);
  ASSERT_FALSE(report.ok());
  EXPECT_EQ(report.error->message, "git commit operation could not be serialized: x");
  EXPECT_EQ(app.calls.size(), 2u);
}

// dispatch_by_with_context passes the given id through as the app call's invocation.
TEST(DispatchByWithContext, HandsTheInvocationToTheLifecycleDispatch) {
  FakeApp app;
  app.outcome = shell::DispatchOutcome::ok();
  shell::ActionRegistry registry;
  shell::Document doc;
  const auto id = shell::new_invocation_id();
  auto report = shell::dispatch_by_with_context(
      app, registry, doc,
      spec("test.operation", R"({"Fetch":{"remote":"origin"}})", ActionClass::Change), {}, id);
  EXPECT_TRUE(report.ok());
  ASSERT_EQ(app.calls.size(), 1u);
  EXPECT_EQ(app.calls[0].invocation, id);
}

// Each of 100 ids must hex-encode to 32 lowercase hex characters, and the set must end with 100
// entries, so no two ids repeat.
TEST(InvocationId, IsRandom) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    std::string hex = shell::invocation_id_hex(shell::new_invocation_id());
    EXPECT_EQ(hex.size(), 32u);
    EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos);
    seen.insert(hex);
  }
  EXPECT_EQ(seen.size(), 100u);
}

// Captures waits and progress instead of sleeping for real; the lambdas capture this, so a
// Recorded must outlive every follow_lifecycle call that uses them.
struct Recorded {
  std::vector<std::chrono::milliseconds> sleeps;
  std::vector<std::pair<std::string, std::string>> progress;
  shell::LifecycleWait wait() {
    shell::LifecycleWait w;
    w.sleep = [this](std::chrono::milliseconds d) { sleeps.push_back(d); };
    return w;
  }
  shell::ProgressCallback callback() {
    return [this](std::string_view kind, std::string_view message) {
      progress.emplace_back(kind, message);
    };
  }
};

// With no scripted lifecycle the app is polled once for this id and the result is NotTracked, with
// no sleep and no update.
TEST(FollowLifecycle, AnOperationThatFinishedAtDispatchIsNotFollowed) {
  FakeApp app;
  shell::Document doc;
  Recorded rec;
  auto id = shell::new_invocation_id();
  auto result = shell::follow_lifecycle(app, doc, id, rec.callback(), rec.wait());
  EXPECT_EQ(result.kind, shell::LifecycleResult::Kind::NotTracked);
  EXPECT_EQ(app.polled, std::vector<shell::InvocationId>{id});
  EXPECT_TRUE(rec.sleeps.empty());
  EXPECT_EQ(app.updates, 0);
}

TEST(FollowLifecycle, PollsWithUpdatesUntilCompletedOrFailed) {
  using shell_test::completed_event;
  using shell_test::failed_event;
  using shell_test::progress_event;
  // script feeds successive polls. updates is the number of entries before the terminal event, and
  // each of those polls is followed by one update and one 20 ms sleep.
  struct Case {
    std::deque<std::optional<shell::LifecycleEvent>> script;
    shell::LifecycleResult::Kind kind;
    std::string code;
    std::string message;
    int updates;
  };
  // First case: progress plus two empty polls come before completed, so 3 updates and sleeps of
  // 20, 20, 20 ms; the second case has 2; a failure on the first poll has 0.
  const Case cases[] = {
      {{progress_event("git.remote", "Working with remote…"), std::nullopt, std::nullopt,
        completed_event()},
       shell::LifecycleResult::Kind::Completed,
       "",
       "",
       3},
      {{progress_event("git.remote", "Working with remote…"), std::nullopt,
        failed_event("git.remote_failed", "authentication failed")},
       shell::LifecycleResult::Kind::Failed,
       "git.remote_failed",
       "authentication failed",
       2},
      {{failed_event("git.remote_failed", "at once")},
       shell::LifecycleResult::Kind::Failed,
       "git.remote_failed",
       "at once",
       0},
  };
  for (const auto& c : cases) {
    FakeApp app;
    app.lifecycle = c.script;
    shell::Document doc;
    Recorded rec;
    auto result =
        shell::follow_lifecycle(app, doc, shell::new_invocation_id(), rec.callback(), rec.wait());
    EXPECT_EQ(result.kind, c.kind);
    EXPECT_EQ(result.error.code, c.code);
    EXPECT_EQ(result.error.message, c.message);
    // Sleeps must match updates one for one, each 20 ms.
    EXPECT_EQ(app.updates, c.updates) << "the app runs update between polls";
    EXPECT_EQ(rec.sleeps,
              std::vector<std::chrono::milliseconds>(c.updates, std::chrono::milliseconds(20)));
    // Only a first entry of kind Progress counts, and it must reach the callback exactly once with
    // its kind and message.
    const bool had_progress =
        c.script.front() && c.script.front()->kind == shell::LifecycleEvent::Kind::Progress;
    EXPECT_EQ(rec.progress.size(), had_progress ? 1u : 0u);
    if (had_progress) {
      EXPECT_EQ(rec.progress[0].first, "git.remote");
      EXPECT_EQ(rec.progress[0].second, "Working with remote…");
    }
  }
}

}  // namespace
