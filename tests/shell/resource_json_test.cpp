/*
 * Checks how a resource tree is written out as JSON and how resources and actions are looked up in
 * it. sample_tree builds a repo root with two actions, a changes collection holding one diff entry
 * with a view action and a destructive change action, and an empty tags collection. The tests
 * serialise that tree, or none, with resource_tree_json and compare it with a fixed string, which
 * pins the field order, the compact form, the payloads written as JSON values, and what happens to
 * bad payloads and bad text. find_resource and find_action are then run over the same tree.
 */
#include "shell/resource_json.h"

#include <gtest/gtest.h>

#include "shell/resource_tree.h"

namespace {

using shell::ActionClass;
using shell::ActionSpec;
using shell::Resource;

// Sets the five fields every action has; the caller adds a parameter or the destructive flag
// afterwards.
ActionSpec action(std::string name, std::string label, std::string type, std::string payload,
                  ActionClass cls) {
  ActionSpec s;
  s.name = std::move(name);
  s.label = std::move(label);
  s.type_name = std::move(type);
  s.payload_json = std::move(payload);
  s.action_class = cls;
  return s;
}

// Actions and children come out in the order they are added here, and the expected JSON lists them
// in that order.
Resource sample_tree() {
  ActionSpec commit = action("commit", "Commit staged changes", "git_client.operation",
                             R"({"Commit":{"message":""}})", ActionClass::Change);
  // Only key, label and example appear in the JSON below; the fourth field does not.
  commit.parameter = shell::ActionParameter{"value", "Commit message", "summary",
                                            "Create a commit from the currently staged changes"};
  Resource change{"git_client.diff", "git_client.diff:unstaged:612062", "a b — unstaged", {}, {}};
  // with_action and with_child take the resource as an rvalue and return the result, so each chain
  // starts from a moved value and is assigned back.
  change = std::move(change)
               .with_action(action("open", "Open diff", "git_client.operation",
                                   R"({"OpenChange":{"area":"unstaged","path":"a b"}})",
                                   ActionClass::View))
               .with_action(action("discard", "Discard file changes", "git_client.operation",
                                   R"({"DiscardFile":{"path":"a b"}})", ActionClass::Change)
                                .destructive());
  Resource changes{"git_client.collection", "git_client.changes", "Changes", {}, {}};
  Resource root{"git_client.repo", "git_client.repo:2f72", "repo", {}, {}};
  return std::move(root)
      .with_action(action("diff-layout", "Diff layout: side-by-side", "git_client.action",
                          R"({"SetDiffLayout":{"layout":"split"}})", ActionClass::View))
      .with_action(std::move(commit))
      .with_child(std::move(changes).with_child(std::move(change)))
      .with_child(Resource{"git_client.collection", "git_client.tags", "Tags", {}, {}});
}

// A missing root is written as the JSON literal null.
TEST(ResourceJson, NoRootIsNull) {
  EXPECT_EQ(shell::resource_tree_json(std::nullopt), "null");
}

// Each resource writes kind, id, label, actions and children in that order, with empty arrays
// rather than missing keys; each action writes name, label, type, payload, class and destructive,
// plus parameter only when one is set. payload_json is parsed and embedded as a value, not quoted.
TEST(ResourceJson, CompactWithFieldsInOrderAndPayloadsAsValues) {
  const std::string expected =
      R"({"kind":"git_client.repo","id":"git_client.repo:2f72","label":"repo","actions":[)"
      R"({"name":"diff-layout","label":"Diff layout: side-by-side","type":"git_client.action",)"
      R"("payload":{"SetDiffLayout":{"layout":"split"}},"class":"view","destructive":false},)"
      R"({"name":"commit","label":"Commit staged changes","type":"git_client.operation",)"
      R"("payload":{"Commit":{"message":""}},"class":"change","destructive":false,)"
      R"("parameter":{"key":"value","label":"Commit message","example":"summary"}}],)"
      R"("children":[{"kind":"git_client.collection","id":"git_client.changes","label":"Changes",)"
      R"("actions":[],"children":[{"kind":"git_client.diff","id":"git_client.diff:unstaged:612062",)"
      R"("label":"a b — unstaged","actions":[)"
      R"({"name":"open","label":"Open diff","type":"git_client.operation",)"
      R"("payload":{"OpenChange":{"area":"unstaged","path":"a b"}},"class":"view","destructive":false},)"
      R"({"name":"discard","label":"Discard file changes","type":"git_client.operation",)"
      R"("payload":{"DiscardFile":{"path":"a b"}},"class":"change","destructive":true}],)"
      R"("children":[]}]},)"
      R"({"kind":"git_client.collection","id":"git_client.tags","label":"Tags","actions":[],"children":[]}]})";
  EXPECT_EQ(shell::resource_tree_json(sample_tree()), expected);
}

// The action whose payload is not valid JSON is left out while the valid one remains, and the
// invalid byte in the label comes out as the Unicode replacement character.
TEST(ResourceJson, BadPayloadsAndBadTextDoNotSpoilTheListing) {
  Resource root{"k", "id", "bad \xFF label", {}, {}};
  root = std::move(root)
             .with_action(action("broken", "Broken", "t", "{not json", ActionClass::View))
             .with_action(action("fine", "Fine", "t", "1", ActionClass::View));
  EXPECT_EQ(shell::resource_tree_json(root),
            "{\"kind\":\"k\",\"id\":\"id\",\"label\":\"bad \xEF\xBF\xBD label\",\"actions\":["
            "{\"name\":\"fine\",\"label\":\"Fine\",\"type\":\"t\",\"payload\":1,\"class\":\"view\","
            "\"destructive\":false}],\"children\":[]}");
}

// find_resource matches whole ids only, so a prefix of an id gives null; it finds the root itself
// as well as a grandchild. find_action gives null for a name the resource does not carry.
TEST(ResourceTree, FindsDepthFirstAndByActionName) {
  const Resource root = sample_tree();
  EXPECT_EQ(shell::find_resource(root, "git_client.repo:2f72"), &root);
  const Resource* change = shell::find_resource(root, "git_client.diff:unstaged:612062");
  ASSERT_NE(change, nullptr);
  EXPECT_EQ(change->label, "a b — unstaged");
  EXPECT_EQ(shell::find_resource(root, "git_client.diff:unstaged"), nullptr);
  ASSERT_NE(shell::find_action(*change, "discard"), nullptr);
  EXPECT_TRUE(shell::find_action(*change, "discard")->is_destructive);
  EXPECT_EQ(shell::find_action(*change, "stage"), nullptr);
}

}  // namespace
