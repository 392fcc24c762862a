// The colour theme chosen in the window: the View menu's theme entries by
// keyboard, pointer and automation, shown from the next frame, stored as the
// "theme" setting and read again by the next start; --theme keeps the theme
// it names; the resource actions through --invoke.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "app/settings.h"
#include "app/theme_setting.h"
#include "app_fixture.h"
#include "draw/view_menu.h"
#include "shell/automation.h"
#include "window_driver.h"

namespace gitclient {
namespace {

using shell::Key;

// The mean brightness (0 to 255) of a frame.
double brightness(const shell::Image& image) {
  double sum = 0;
  for (const shell::Color& c : image.pixels) sum += (c.r + c.g + c.b) / 3.0;
  return image.pixels.empty() ? 0 : sum / static_cast<double>(image.pixels.size());
}

std::string stored_theme(shell::State& state) {
  const auto& settings = state.document().root()["settings"];
  return settings.contains("theme") && settings["theme"].is_string()
             ? settings["theme"].get<std::string>()
             : "(none)";
}

TEST(ThemeWindowTest, TheViewMenuChoosesTheThemeAtOnceAndTheNextStartKeepsIt) {
  testing_support::TestRepo repo;
  repo.commit_files({{"a.txt", "one\n"}}, "initial");
  repo.write("a.txt", "one\ntwo\n");
  auto app = testing::app_for_repo(repo);
  ASSERT_NE(app, nullptr);
  testing::WindowDriver w(*app, 1280, 800);  // the desktop's theme: light
  register_actions(w.action_registry());
  const double light = brightness(w.frame());
  EXPECT_EQ(app->state().view.theme, ThemeChoice::System);

  // Keyboard: "v" opens the menu; the theme entries follow the two settings.
  EXPECT_TRUE(w.type("v"));
  w.frame();
  const shell::AccessNode* system = w.control(ID_VIEW_THEME_SYSTEM);
  ASSERT_NE(system, nullptr);
  EXPECT_EQ(system->name, "System theme");
  EXPECT_TRUE(system->selected);
  ASSERT_NE(w.control(ID_VIEW_THEME_DARK), nullptr);
  EXPECT_EQ(w.control(ID_VIEW_THEME_DARK)->name, "Dark theme");
  for (int i = 0; i < 4; ++i) w.key(Key::ArrowDown);  // wrap, whitespace, system, light, dark
  w.key(Key::Enter);
  const double dark = brightness(w.frame());
  EXPECT_EQ(app->state().view.theme, ThemeChoice::Dark);
  EXPECT_EQ(stored_theme(w.shell_state()), "dark");
  EXPECT_TRUE(w.control(ID_VIEW_THEME_DARK)->selected);
  EXPECT_FALSE(w.control(ID_VIEW_THEME_SYSTEM)->selected);
  EXPECT_LT(dark, light - 60);

  // Pointer: the open menu's light entry.
  w.click(ID_VIEW_THEME_LIGHT);
  EXPECT_NEAR(brightness(w.frame()), light, 1.0);
  EXPECT_EQ(stored_theme(w.shell_state()), "light");
  w.key(Key::Escape);
  // Automation reaches the entries with the menu closed; the recorded action
  // goes to the store as the window's host sends it.
  EXPECT_TRUE(app->perform_action(ID_VIEW_THEME_DARK, shell::ActionRequest{}));
  const auto recorded = app->take_pending_invocation();
  ASSERT_TRUE(recorded);
  EXPECT_EQ(recorded->payload_json, R"({"SetTheme":{"theme":"dark"}})");
  apply_action(w.shell_state().document(), parse_action(recorded->payload_json).value());
  EXPECT_NEAR(brightness(w.frame()), dark, 1.0);
  EXPECT_EQ(stored_theme(w.shell_state()), "dark");

  // The next start reads the setting; with --theme the named theme stays.
  const nlohmann::ordered_json document = w.shell_state().document().root();
  for (const bool fixed : {false, true}) {
    auto next = testing::app_for_repo(repo);
    if (fixed) next->fix_theme();
    testing::WindowDriver again(*next, 1280, 800);
    again.shell_state().document().root() = document;
    again.frame();
    EXPECT_EQ(next->state().view.theme, ThemeChoice::Dark);
    EXPECT_NEAR(brightness(again.frame()), fixed ? light : dark, 1.0) << fixed;
  }
  // Nothing of this touched the repository.
  EXPECT_EQ(repo.git({"status", "--porcelain"}), " M a.txt\n");
}

// The resource actions, one per theme, through --invoke: the store's setting
// changes, the labels follow the language, a theme of another name is refused.
TEST(ThemeInvokeTest, EachThemeIsAResourceActionThatStoresTheSetting) {
  testing_support::TestRepo repo;
  repo.commit_files({{"a.txt", "one\n"}}, "initial");
  auto app = testing::app_for_repo(repo);
  ASSERT_NE(app, nullptr);
  const shell::Resource tree = app->resources().value();
  struct Case {
    const char* action;
    const char* payload;
    const char* label;
    const char* stored;
  };
  const Case cases[] = {
      {"theme-dark", R"({"SetTheme":{"theme":"dark"}})", "Use the dark theme", "dark"},
      {"theme-high-contrast", R"({"SetTheme":{"theme":"high-contrast"}})",
       "Use the high-contrast theme", "high-contrast"},
      {"theme-light", R"({"SetTheme":{"theme":"light"}})", "Use the light theme", "light"},
      {"theme-system", R"({"SetTheme":{"theme":"system"}})", "Use the system theme", "system"},
  };
  const std::filesystem::path file = repo.path() / ".git" / "q_settings.json";
  shell::persist::DocumentStore store(file);
  shell::ActionRegistry registry;
  register_actions(registry);
  for (const Case& c : cases) {
    const auto action =
        std::find_if(tree.actions.begin(), tree.actions.end(),
                     [&](const shell::ActionSpec& a) { return a.name == c.action; });
    ASSERT_NE(action, tree.actions.end()) << c.action;
    EXPECT_EQ(action->payload_json, c.payload);
    EXPECT_EQ(action->label, c.label);
    EXPECT_EQ(action->action_class, shell::ActionClass::View);
    std::ostringstream err;
    EXPECT_EQ(shell::run_invoke(*app, registry, store,
                                shell::InvokeRequest{tree.id, c.action, std::nullopt}, err),
              0)
        << err.str();
    EXPECT_EQ(store.load().root()["settings"]["theme"], c.stored) << c.action;
  }
  EXPECT_FALSE(parse_action(R"({"SetTheme":{"theme":"pink"}})").ok());

  // The labels in the user's language.
  auto loaded = load_snapshot(repo.str());
  ASSERT_TRUE(loaded);
  GitClientApp german(std::move(*loaded),
                      install_catalogue(testing::env_of({{"LANG", "de_DE.UTF-8"}})).value(),
                      testing::env_of({}));
  german.set_root(repo.str() + "/");
  const shell::Resource tree_de = german.resources().value();
  const auto dark = std::find_if(tree_de.actions.begin(), tree_de.actions.end(),
                                 [](const shell::ActionSpec& a) { return a.name == "theme-dark"; });
  ASSERT_NE(dark, tree_de.actions.end());
  EXPECT_EQ(dark->label, "Dunkles Farbschema verwenden");
}

}  // namespace
}  // namespace gitclient
