// Context menus through the window: a right-click on a change, branch,
// stash or tag row, or the Menu key and Shift+F10 on the selected row, opens
// the item's actions from the resource tree; the chosen one runs through
// dispatch (a destructive one on its second activation). Cross-checked with git.
#include <gtest/gtest.h>

#include "app_fixture.h"
#include "draw/context_menu.h"
#include "window_driver.h"

namespace gitclient {
namespace {

using testing::WindowDriver;

// main with a second branch "topic", a tag "v1", a stash of a change to
// a.txt, and b.txt changed in the working tree.
void prepare(testing_support::TestRepo& repo) {
  repo.commit_files({{"a.txt", "one\n"}, {"b.txt", "two\n"}}, "initial");
  repo.git({"branch", "topic"});
  repo.git({"tag", "v1"});
  repo.write("a.txt", "stashed\n");
  repo.git({"stash", "push", "-q", "-m", "saved work"});
  repo.write("b.txt", "changed\n");
}

class ContextMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    prepare(repo);
    app = testing::app_for_repo(repo);
    ASSERT_TRUE(app);
  }
  std::string status() const { return repo.git({"status", "--porcelain=v2"}); }
  // A secondary press (and release) on the control `id` as last drawn.
  static void right_click(WindowDriver& w, std::string_view id) {
    const shell::AccessNode* n = w.control(id);
    ASSERT_NE(n, nullptr) << "no control " << id;
    shell::Event e;
    e.kind = shell::EventKind::PointerPress;
    e.button = shell::MouseButton::Secondary;
    e.position = w.device(n->bounds.center());
    w.send(e);
    e.kind = shell::EventKind::PointerRelease;
    w.send(e);
  }
  static std::string entry(std::string_view action) {
    return std::string(CONTEXT_MENU_ENTRY_PREFIX) + std::string(action);
  }
  testing_support::TestRepo repo;
  std::unique_ptr<GitClientApp> app;
};

TEST_F(ContextMenuTest, RightClickRunsTheRowsActionThroughDispatch) {
  struct Case {
    const char* screen;
    const char* row;
    const char* action;
    bool destructive;
    std::vector<std::string> git;  // what git is asked afterwards
    const char* expected;          // ... and is to answer (a line it contains)
  };
  const Case cases[] = {
      {"git.screen.changes",
       "git.change.open:Unstaged:b.txt",
       "stage",
       false,
       {"status", "--porcelain=v2"},
       "1 M. N... 100644 100644 100644"},
      {"git.screen.branches",
       "git.branch.checkout:topic",
       "checkout",
       false,
       {"symbolic-ref", "--short", "HEAD"},
       "topic"},
      {"git.screen.branches",
       "git.stash.view:0",
       "apply",
       false,
       {"status", "--porcelain=v2"},
       " .M N... 100644 100644 100644"},
      {"git.screen.branches", "git.tag.delete:v1", "delete", true, {"tag", "-l"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    testing_support::TestRepo repo;  // each case on a repository of its own
    prepare(repo);
    auto app = testing::app_for_repo(repo);
    ASSERT_TRUE(app);
    WindowDriver w(*app, 1280, 800);
    w.frame();
    w.click(c.screen);
    w.frame();
    right_click(w, c.row);
    w.frame();
    const shell::AccessNode* menu = w.control(ID_CONTEXT_MENU);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->role, shell::Role::Menu);
    ASSERT_FALSE(menu->children.empty());
    for (const shell::AccessNode& item : menu->children) {
      EXPECT_EQ(item.role, shell::Role::MenuItem);
      EXPECT_FALSE(item.name.empty());
    }
    const shell::AccessNode* item = w.control(entry(c.action));
    ASSERT_NE(item, nullptr);
    const std::string before = repo.git(c.git);
    if (c.destructive) {
      // The first activation arms the entry and changes nothing.
      w.click(entry(c.action));
      w.frame();
      ASSERT_NE(w.control(entry(c.action)), nullptr);
      EXPECT_NE(w.control(entry(c.action))->name.find("press again to confirm"), std::string::npos);
      EXPECT_EQ(repo.git(c.git), before);
    }
    w.click(entry(c.action));
    w.frame();
    EXPECT_EQ(w.control(ID_CONTEXT_MENU), nullptr);
    const std::string after = repo.git(c.git);
    if (*c.expected == '\0') {
      EXPECT_EQ(after, "");
    } else {
      EXPECT_NE(after.find(c.expected), std::string::npos) << after;
    }
  }
}

TEST_F(ContextMenuTest, EscapeAndAClickBesideCloseWithoutActing) {
  WindowDriver w(*app, 1280, 800);
  w.frame();
  const std::string before = status();
  right_click(w, "git.change.open:Unstaged:b.txt");
  w.frame();
  ASSERT_NE(w.control(ID_CONTEXT_MENU), nullptr);
  w.key(shell::Key::Escape);
  w.frame();
  EXPECT_EQ(w.control(ID_CONTEXT_MENU), nullptr);
  right_click(w, "git.change.open:Unstaged:b.txt");
  w.frame();
  ASSERT_NE(w.control(ID_CONTEXT_MENU), nullptr);
  // A click beside the menu only closes it.
  const shell::Rect panel = w.control(ID_CONTEXT_MENU)->bounds;
  w.click(shell::Point{panel.right + 20, panel.bottom + 20});
  w.frame();
  EXPECT_EQ(w.control(ID_CONTEXT_MENU), nullptr);
  EXPECT_EQ(status(), before);
}

TEST_F(ContextMenuTest, KeyboardOnlyOpensMovesAndRuns) {
  WindowDriver w(*app, 1280, 800);
  w.frame();
  ASSERT_NE(app->state().selected_change(), nullptr);
  // Both keys open the selected change's menu on its first entry.
  for (const auto& [key, shift] : {std::pair{shell::Key::Menu, false}, {shell::Key::F10, true}}) {
    w.key(key, shell::Modifiers{.shift = shift});
    w.frame();
    const shell::AccessNode* menu = w.control(ID_CONTEXT_MENU);
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->children.front().focused);
    w.key(shell::Key::Escape);
    w.frame();
    EXPECT_EQ(w.control(ID_CONTEXT_MENU), nullptr);
  }
  // F10 alone opens nothing.
  w.key(shell::Key::F10);
  w.frame();
  EXPECT_EQ(w.control(ID_CONTEXT_MENU), nullptr);

  w.key(shell::Key::F10, shell::Modifiers{.shift = true});
  w.frame();
  // Down to "Stage file", its shortcut shown beside it, then Enter.
  for (int i = 0; i < 5 && !w.control(entry("stage"))->focused; ++i) {
    w.key(shell::Key::ArrowDown);
    w.frame();
  }
  ASSERT_TRUE(w.control(entry("stage"))->focused);
  EXPECT_EQ(w.control(entry("stage"))->description, "Ctrl+S");
  w.key(shell::Key::Enter);
  w.frame();
  EXPECT_EQ(w.control(ID_CONTEXT_MENU), nullptr);
  EXPECT_NE(status().find("1 M. N... 100644 100644 100644"), std::string::npos) << status();

  // A first letter runs the only entry it begins: "u" for "Unstage file".
  w.key(shell::Key::Menu);
  w.frame();
  w.type("u");
  w.frame();
  EXPECT_EQ(w.control(ID_CONTEXT_MENU), nullptr);
  EXPECT_NE(status().find("1 .M N... 100644 100644 100644"), std::string::npos) << status();
}

TEST_F(ContextMenuTest, TextActionsAreLeftOutAndLabelsComeFromTheCatalogue) {
  WindowDriver w(*app, 1280, 800);
  w.frame();
  w.click("git.screen.history");
  w.frame();
  ASSERT_NE(app->state().selected_commit_info(), nullptr);
  w.key(shell::Key::Menu);
  w.frame();
  const shell::AccessNode* menu = w.control(ID_CONTEXT_MENU);
  ASSERT_NE(menu, nullptr);
  // Tagging and the interactive rebase take a text: their controls ask for it.
  EXPECT_EQ(w.control(entry("create-tag")), nullptr);
  EXPECT_EQ(w.control(entry("interactive-rebase")), nullptr);
  ASSERT_NE(w.control(entry("revert")), nullptr);
  EXPECT_EQ(w.control(entry("revert"))->name, app->message("git-menu-commit-revert"));
  EXPECT_EQ(menu->name, "Actions of initial");
}

TEST_F(ContextMenuTest, AHunksMenuGivesItsLinesToTheChangesLineActions) {
  WindowDriver w(*app, 1280, 800);
  w.frame();
  ASSERT_EQ(app->state().selected_change()->path, "b.txt");
  auto open_on_hunk = [&] {
    ASSERT_FALSE(w.last().hunk_buttons.empty());
    shell::Event e;
    e.kind = shell::EventKind::PointerPress;
    e.button = shell::MouseButton::Secondary;
    e.position = w.device(w.last().hunk_buttons.front().rect.center());
    w.send(e);
    w.frame();
  };
  open_on_hunk();
  const shell::AccessNode* menu = w.control(ID_CONTEXT_MENU);
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->name, "Actions of hunk 1 of b.txt");
  ASSERT_NE(w.control(entry("stage-lines")), nullptr);
  EXPECT_EQ(w.control(entry("stage-lines"))->name, "Stage hunk");
  // Discarding is armed by the first activation only.
  const std::string before = status();
  w.click(entry("discard-lines"));
  w.frame();
  EXPECT_EQ(status(), before);
  w.key(shell::Key::Escape);
  w.frame();
  open_on_hunk();
  w.click(entry("stage-lines"));
  w.frame();
  EXPECT_NE(status().find("1 M. N... 100644 100644 100644"), std::string::npos) << status();
  EXPECT_NE(repo.git({"diff", "--cached", "--", "b.txt"}).find("+changed"), std::string::npos);
}

}  // namespace
}  // namespace gitclient
