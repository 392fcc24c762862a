#include "shell/action_registry.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "settings_type.h"
#include "shell/action_history.h"

namespace {

using shell_test::kSettingsType;

TEST(HumanizeIdentifier, MakesReadableLabels) {
  struct Case {
    const char* id;
    const char* label;
  };
  const Case cases[] = {
      {"SetDiffLayout", "Set diff layout"},
      {"set_diff_layout", "Set diff layout"},
      {"set-diff-layout", "Set diff layout"},
      {"ShowChanges", "Show changes"},
      {"Fetch", "Fetch"},
      {"OpenURL", "Open URL"},
      {"HTTPRequestFailed", "HTTP request failed"},
      {"save__stash", "Save stash"},
      {"Sha256Sum", "Sha256 sum"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::humanize_identifier(c.id), c.label) << c.id;
}

TEST(ActionRegistry, AppliesARegisteredTypeToTheDocument) {
  shell::ActionRegistry registry;
  shell_test::register_settings_type(registry);
  shell::Document doc;
  doc.root()["other"] = 1;
  EXPECT_FALSE(registry.apply(kSettingsType, R"({"SetFlag":{"on":true}})", doc));
  EXPECT_EQ(doc.root().dump(), R"({"other":1,"settings":{"flag":true}})");
  EXPECT_FALSE(registry.validate(kSettingsType, R"({"SetFlag":{"on":false}})"));
  EXPECT_EQ(doc.root()["settings"]["flag"], true) << "validate applies nothing";
}

TEST(ActionRegistry, ErrorsNameTheTypeAndLeaveTheDocumentAlone) {
  shell::ActionRegistry registry;
  shell_test::register_settings_type(registry);
  shell::Document doc;
  doc.root()["settings"]["flag"] = false;

  struct Case {
    std::string type;
    std::string json;
    std::string code;
    std::string message;
  };
  const Case cases[] = {
      {"test.nobody", R"({"SetFlag":{"on":true}})", "pexa.unknown_action_type",
       "action type \"test.nobody\" is not registered"},
      {kSettingsType, R"({"SetFlag":{"on":"yes"}})", "pexa.invalid_payload",
       "invalid payload for action type \"test.settings\": missing field `on`"},
      {kSettingsType, R"({"SetFlag":)", "pexa.invalid_payload",
       "invalid payload for action type \"test.settings\": not JSON"},
  };
  for (const auto& c : cases) {
    for (bool apply : {false, true}) {
      auto error = apply ? registry.apply(c.type, c.json, doc) : registry.validate(c.type, c.json);
      ASSERT_TRUE(error) << c.json;
      EXPECT_EQ(error->code, c.code);
      EXPECT_EQ(error->message, c.message);
    }
  }
  EXPECT_EQ(doc.root().dump(), R"({"settings":{"flag":false}})");
}

TEST(ActionRegistry, ASecondRegistrationIsRefusedAndTheFirstStays) {
  shell::ActionRegistry registry;
  shell_test::register_settings_type(registry);
  auto again = registry.register_type<shell_test::SetFlag>(
      kSettingsType, shell_test::decode_set_flag,
      [](shell::Document& d, const shell_test::SetFlag&) { d.root()["hijacked"] = true; });
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text(), "action type \"test.settings\" is already registered");

  shell::Document doc;
  EXPECT_FALSE(registry.apply(kSettingsType, R"({"SetFlag":{"on":true}})", doc));
  EXPECT_EQ(doc.root().dump(), R"({"settings":{"flag":true}})");
  EXPECT_EQ(registry.type_names(), std::vector<std::string>{kSettingsType});
}

TEST(ActionHistory, RecordsUserActionsAndAppliesTheirEffect) {
  shell::ActionRegistry registry;
  shell_test::register_settings_type(registry);
  shell::ActionHistory history(3);
  shell::Document doc;

  auto action = [](std::string type, std::string payload) {
    return shell::RecordedAction{"org.example.App", "Example",
                                 shell::humanize_identifier("SetFlag"), std::move(type),
                                 std::move(payload)};
  };
  EXPECT_FALSE(shell::record_user_action(history, registry, doc,
                                         action(kSettingsType, R"({"SetFlag":{"on":true}})")));
  EXPECT_EQ(doc.root()["settings"]["flag"], true);

  // A type without a document effect is recorded as it is.
  EXPECT_FALSE(shell::record_user_action(history, registry, doc,
                                         action("test.operation", R"("ShowHistory")")));
  // A payload that does not decode is refused and not recorded.
  auto bad = shell::record_user_action(history, registry, doc, action(kSettingsType, "{}"));
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->code, "pexa.invalid_payload");
  ASSERT_EQ(history.entries().size(), 2u);
  EXPECT_EQ(history.entries()[0].label, "Set flag");

  // Bounded: the oldest entries go.
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(shell::record_user_action(history, registry, doc,
                                           action("test.operation", std::to_string(i))));
  }
  ASSERT_EQ(history.entries().size(), 3u);
  EXPECT_EQ(history.entries().front().payload_json, "0");
  EXPECT_EQ(history.entries().back().payload_json, "2");
}

}  // namespace
