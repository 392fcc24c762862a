// The window's shortcuts, each pressed on a repository with a modified and
// an untracked file, and what git or the window says afterwards.
#include <gtest/gtest.h>

#include <functional>

#include "app_fixture.h"
#include "window_driver.h"

namespace gitclient {
namespace {

using testing::WindowDriver;

TEST(ShortcutsTest, EachKeyDoesWhatItsTooltipSays) {
  struct Case {
    const char* name;
    struct Press {
      shell::Key key = shell::Key::None;
      std::string text;  // with the key None
      shell::Modifiers modifiers;
    };
    std::vector<Press> presses;
    // Checks the outcome.
    std::function<void(const GitClientApp&, const testing_support::TestRepo&)> check;
    bool staged_first = false;  // a.txt staged and selected before the keys
  };
  const shell::Modifiers ctrl{.ctrl = true};
  const shell::Modifiers ctrl_shift{.shift = true, .ctrl = true};
  auto status = [](const testing_support::TestRepo& r) {
    return r.git({"status", "--porcelain=v2"});
  };
  // The first fields of the status line of `path` ("1 M." for a staged
  // modification, "1 .M" unstaged, "? " untracked), empty without one.
  auto state_of = [&](const testing_support::TestRepo& r, const std::string& path) {
    const std::string text = status(r);
    std::size_t start = 0;
    while (start < text.size()) {
      const std::size_t end = text.find('\n', start);
      const std::string line = text.substr(start, end - start);
      if (line.size() > path.size() && line.ends_with(" " + path)) {
        return line.substr(0, line[0] == '?' ? 2 : 4);
      }
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return std::string();
  };
  const Case cases[] = {
      {"Ctrl+2",
       {{shell::Key::None, "2", ctrl}},
       [](const GitClientApp& a, auto&) { EXPECT_EQ(a.state().screen, Screen::History); }},
      {"Ctrl+3",
       {{shell::Key::None, "3", ctrl}},
       [](const GitClientApp& a, auto&) { EXPECT_EQ(a.state().screen, Screen::Branches); }},
      {"Ctrl+3 then Ctrl+1",
       {{shell::Key::None, "3", ctrl}, {shell::Key::None, "1", ctrl}},
       [](const GitClientApp& a, auto&) { EXPECT_EQ(a.state().screen, Screen::Changes); }},
      {"Ctrl+S stages the selected file",
       {{shell::Key::None, "s", ctrl}},
       [&](const GitClientApp&, const auto& r) {
         EXPECT_EQ(state_of(r, "a.txt"), "1 M.");
         EXPECT_EQ(state_of(r, "new.txt"), "? ");
       }},
      {"Ctrl+U unstages the selected staged file",
       {{shell::Key::None, "u", ctrl}},
       [&](const GitClientApp&, const auto& r) { EXPECT_EQ(state_of(r, "a.txt"), "1 .M"); },
       true},
      {"Ctrl+Shift+S stages everything",
       {{shell::Key::None, "s", ctrl_shift}},
       [&](const GitClientApp&, const auto& r) {
         EXPECT_EQ(state_of(r, "a.txt"), "1 M.");
         EXPECT_EQ(state_of(r, "new.txt"), "1 A.");
       }},
      {"Delete once arms the discard",
       {{shell::Key::Delete, "", {}}},
       [&](const GitClientApp& a, const auto& r) {
         EXPECT_EQ(state_of(r, "a.txt"), "1 .M");
         EXPECT_TRUE(a.state().pending.is_discard_file());
       }},
      {"Delete twice discards the file's changes",
       {{shell::Key::Delete, "", {}}, {shell::Key::Delete, "", {}}},
       [&](const GitClientApp&, const auto& r) {
         EXPECT_EQ(state_of(r, "a.txt"), "");
         EXPECT_EQ(r.git({"diff", "--", "a.txt"}), "");
       }},
      {"F5 shows a change made outside",
       {{shell::Key::F5, "", {}}},
       [](const GitClientApp& a, auto&) {
         const auto& unstaged = a.state().snapshot.unstaged;
         EXPECT_TRUE(std::any_of(unstaged.begin(), unstaged.end(),
                                 [](const ChangeEntry& e) { return e.path == "b.txt"; }));
       }},
      {"Ctrl+Q asks to quit",
       {{shell::Key::None, "q", ctrl}},
       [](const GitClientApp& a, auto&) { EXPECT_TRUE(a.quit_requested()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::TestRepo repo;
    repo.commit_files({{"a.txt", "one\n"}, {"b.txt", "two\n"}}, "initial");
    repo.write("a.txt", "changed\n");
    repo.write("new.txt", "new\n");
    if (c.staged_first) repo.git({"add", "a.txt"});
    auto app = testing::app_for_repo(repo);
    ASSERT_TRUE(app);
    WindowDriver w(*app, 1280, 800);
    w.frame();
    if (c.staged_first) {
      app->select_change(ChangeArea::Staged, 0);
      w.frame();
    }
    ASSERT_NE(app->state().selected_change(), nullptr);
    ASSERT_EQ(app->state().selected_change()->path, "a.txt");
    ASSERT_EQ(*app->state().selected_area,
              c.staged_first ? ChangeArea::Staged : ChangeArea::Unstaged);
    EXPECT_FALSE(app->quit_requested());
    repo.write("b.txt", "changed outside\n");  // only F5 (or the watcher) sees it
    for (const Case::Press& p : c.presses) {
      shell::Event e;
      e.kind = shell::EventKind::KeyPress;
      e.key = p.key;
      e.text = p.text;
      e.modifiers = p.modifiers;
      EXPECT_TRUE(w.send(e));
      w.frame();
    }
    c.check(*app, repo);
  }
}

}  // namespace
}  // namespace gitclient
