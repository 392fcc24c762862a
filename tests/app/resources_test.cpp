/*
 * Tests the resource tree the app publishes for a repository: the root node, its fixed children
 * and the resources for changed files, branches, stashes and commits, each with its ordered action
 * list. The first test builds a real repository with git. The others use the sample app and adjust
 * its state before asking for the tree. Resources are found by walking the tree for an exact id,
 * and expected ids are compared as literal strings. Actions are checked by name order, payload
 * JSON, action class and, for parameterised ones, how build_payload turns text into a payload or
 * an error.
 */
#include <gtest/gtest.h>

#include "app_fixture.h"

namespace gitclient {
namespace {

// Depth-first and pre-order: a node is tested before its children, so the first match in that
// order is returned, or nullptr if no node has the id.
const shell::Resource* find(const shell::Resource& r, const std::string& id) {
  if (r.id == id) return &r;
  for (const auto& c : r.children) {
    if (const auto* f = find(c, id)) return f;
  }
  return nullptr;
}

// Keeps the order of r.actions, so comparisons with a vector also check the order in which actions
// are offered.
std::vector<std::string> names(const shell::Resource& r) {
  std::vector<std::string> out;
  for (const auto& a : r.actions) out.push_back(a.name);
  return out;
}

// Sets up one file of each kind: "a b" (a name with a space) changed and not staged, c.txt staged,
// a second local branch topic, and a remote-tracking ref created from HEAD so that a remote branch
// exists without a real remote.
TEST(ResourcesTest, RepositoryTreeFromARealRepository) {
  testing_support::TestRepo repo;
  repo.commit_files({{"a b", "x\n"}, {"c.txt", "y\n"}}, "initial");
  repo.git({"branch", "topic"});
  repo.git({"update-ref", "refs/remotes/origin/main", "HEAD"});
  repo.write("a b", "changed\n");
  repo.write("c.txt", "staged\n");
  repo.git({"add", "c.txt"});
  auto app = testing::app_for_repo(repo);
  auto tree = app->resources();
  ASSERT_TRUE(tree);
  EXPECT_EQ(tree->kind, "git_client.repo");
  EXPECT_EQ(tree->label, repo.path().filename().string());
  // Seven fixed children under the root. Only the first id and the sixth label are pinned here.
  ASSERT_EQ(tree->children.size(), 7u);
  EXPECT_EQ(tree->children[0].id, "git_client.changes");
  EXPECT_EQ(tree->children[5].label, "Remotes");

  const auto* unstaged = find(*tree, "git_client.diff:unstaged:612062");
  ASSERT_NE(unstaged, nullptr);
  EXPECT_EQ(unstaged->label, "a b — unstaged");
  EXPECT_EQ(names(*unstaged), (std::vector<std::string>{"open", "stage", "discard", "stage-lines",
                                                        "discard-lines", "blame", "file-history"}));
  // Index 2 is "discard", the one action on an unstaged file that is flagged destructive.
  EXPECT_TRUE(unstaged->actions[2].is_destructive);
  const auto* staged = find(*tree, "git_client.diff:staged:632e747874");
  ASSERT_NE(staged, nullptr);
  EXPECT_EQ(names(*staged), (std::vector<std::string>{"open", "unstage", "unstage-lines", "blame",
                                                      "file-history"}));
  EXPECT_EQ(staged->actions[0].payload_json, R"({"OpenChange":{"area":"staged","path":"c.txt"}})");
  // Opening a change is a View action, unlike the Change actions dispatched elsewhere.
  EXPECT_EQ(staged->actions[0].action_class, shell::ActionClass::View);

  // The branch marked current offers no actions. The local topic branch can also be deleted, and
  // the remote-tracking ref only offers checkout, merge and rebase-onto.
  EXPECT_TRUE(names(*find(*tree, "git_client.branch:6d61696e")).empty());  // current
  EXPECT_EQ(
      names(*find(*tree, "git_client.branch:746f706963")),
      (std::vector<std::string>{"checkout", "delete", "force-delete", "merge", "rebase-onto"}));
  EXPECT_EQ(names(*find(*tree, "git_client.branch:6f726967696e2f6d61696e")),
            (std::vector<std::string>{"checkout", "merge", "rebase-onto"}));
  const std::string head = repo.head();
  // A commit resource is labelled with its message, here "initial".
  EXPECT_EQ(find(*tree, "git_client.commit:" + head)->label, "initial");
}

TEST(ResourcesTest, RootActionsFollowTheSettings) {
  // split = true means the diff is shown side by side, so the first action's label and payload
  // name the other layout, unified.
  auto app = testing::sample_app();
  app->state().view.split = true;
  auto tree = app->resources();
  ASSERT_TRUE(tree);
  EXPECT_EQ(tree->id,
            "git_client.repo:" + std::string("2f7661722f776f726b73706163652f72656e6465726572"));
  const auto& first = tree->actions.at(0);
  EXPECT_EQ(first.label, "Diff layout: unified");
  EXPECT_EQ(first.payload_json, R"({"SetDiffLayout":{"layout":"unified"}})");
  EXPECT_EQ(first.type_name, "git_client.action");
  EXPECT_EQ(names(*tree), (std::vector<std::string>{"diff-layout",
                                                    "syntax-highlight",
                                                    "show-whitespace",
                                                    "wrap-lines",
                                                    "show-changes",
                                                    "show-history",
                                                    "show-branches",
                                                    "stage-all",
                                                    "unstage-all",
                                                    "stage-tracked",
                                                    "stage-untracked",
                                                    "commit",
                                                    "create-branch",
                                                    "save-stash",
                                                    "save-stash-untracked",
                                                    "create-tag",
                                                    "open",
                                                    "clone",
                                                    "init",
                                                    "refresh",
                                                    "add-remote",
                                                    "fetch-all",
                                                    "fetch-all-prune",
                                                    "theme-system",
                                                    "theme-light",
                                                    "theme-dark",
                                                    "theme-high-contrast"}));
  // Index 11 in the list above is "commit". Its payload starts with an empty message, and its
  // parameter describes the text that build_payload inserts.
  const auto& commit = tree->actions.at(11);
  EXPECT_EQ(commit.payload_json, R"({"Commit":{"message":""}})");
  ASSERT_TRUE(commit.parameter);
  EXPECT_EQ(commit.parameter->key, "value");
  EXPECT_EQ(commit.parameter->example, "summary");
  EXPECT_EQ(commit.parameter->description, "Create a commit from the currently staged changes");
  auto built = commit.build_payload(shell::ActionArgs{std::string("Fix it")});
  EXPECT_EQ(std::get<std::string>(built), R"({"Commit":{"message":"Fix it"}})");
  // A lone 0xFF byte is invalid UTF-8, so serialising the message fails. build_payload then
  // returns an ActionError instead of a string. rfind(prefix, 0) == 0 checks only that the message
  // starts with the prefix.
  auto broken = commit.build_payload(shell::ActionArgs{std::string("bad \xFF")});
  ASSERT_TRUE(std::holds_alternative<shell::ActionError>(broken));
  EXPECT_EQ(std::get<shell::ActionError>(broken).code, "pexa.invalid_arguments");
  EXPECT_EQ(std::get<shell::ActionError>(broken).message.rfind(
                "git commit operation could not be serialized: ", 0),
            0u);
  // The stash resource of the sample and a commit with a file child.
  EXPECT_EQ(find(*tree, "git_client.stash:1")->actions.at(0).payload_json,
            R"({"ApplyStash":{"index":1}})");
  EXPECT_EQ(find(*tree, "git_client.commit:a1b2c3d")->children.size(), 1u);
}

TEST(ResourcesTest, BlankNameGivesRepositoryLabel) {
  // A name of only spaces with an empty path falls back to the label "Repository". The id stays a
  // fixed string that differs from the sample's.
  auto app = testing::sample_app();
  app->state().snapshot.name = "   ";
  app->state().snapshot.path.clear();
  auto tree = app->resources();
  EXPECT_EQ(tree->label, "Repository");
  EXPECT_EQ(tree->id, "git_client.repo:202020");
}

}  // namespace
}  // namespace gitclient
