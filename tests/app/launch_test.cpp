/*
 * Tests how the app starts and how it syncs its settings. The default factory reads environment
 * variables for sample mode, repository, screen, split layout and flap, and it reads the working
 * directory. When no repository is found it falls back to an empty "open a repository" state, from
 * which a path typed into the input can open one. On its first update the app either writes its
 * diff settings into the shell document or reads them from it. The `start` helper changes the
 * process-wide working directory around the factory call and then restores it.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <sstream>

#include "app/settings.h"
#include "app_fixture.h"
#include "shell/command_line.h"

namespace gitclient {
namespace {

using testing::env_of;

// Runs the default factory in `cwd` with the given environment.
std::unique_ptr<GitClientApp> start(std::map<std::string, std::string> vars,
                                    const std::filesystem::path& cwd) {
  // Save the process-wide working directory and put it back afterwards, so later tests do not
  // inherit the repository or temporary directory chosen here.
  const auto old = std::filesystem::current_path();
  std::filesystem::current_path(cwd);
  auto app = build_default_app(testing::english(), env_of(std::move(vars)));
  std::filesystem::current_path(old);
  return app;
}

// Only "0" and the empty string turn sample mode off; every other value turns it on, "false"
// included. In sample mode the snapshot is named "renderer" and no root is set, even though
// GIT_CLIENT_REPO names a real repository with a commit.
TEST(LaunchTest, SampleVariable) {
  testing_support::TestRepo repo;
  repo.commit_files({{"a.txt", "x\n"}}, "initial");
  struct Case {
    const char* value;
    bool sample;
  };
  // Each case is paired with its own value in the failure output, so a failing case can be
  // identified among the five runs.
  for (const Case c : {Case{"0", false}, Case{"", false}, Case{"1", true}, Case{"yes", true},
                       Case{"false", true}}) {
    auto app =
        start({{"GIT_CLIENT_SAMPLE", c.value}, {"GIT_CLIENT_REPO", repo.str()}}, repo.path());
    EXPECT_EQ(app->state().snapshot.name == "renderer", c.sample) << c.value;
    EXPECT_EQ(!app->state().root.has_value(), c.sample) << c.value;
  }
}

// Screen names match only in their exact lowercase form: "history" picks History and "panels"
// picks Branches. "History", "branches" and "panels" followed by an extra byte all fall back to
// Changes. GIT_CLIENT_SPLIT turns split on for any set value, even "0" or empty.
// GIT_CLIENT_FLAP_OPEN gives an explicit Open choice only for a value other than "0" or empty.
TEST(LaunchTest, ScreenSplitAndFlapVariables) {
  testing_support::TestRepo repo;
  struct Case {
    std::map<std::string, std::string> env;
    Screen screen;
    bool split;
    shell::FlapChoice flap;
  };
  const Case cases[] = {
      {{{"GIT_CLIENT_SCREEN", "history"}}, Screen::History, false, shell::FlapChoice::None},
      {{{"GIT_CLIENT_SCREEN", "History"}}, Screen::Changes, false, shell::FlapChoice::None},
      {{{"GIT_CLIENT_SCREEN", "panels"}}, Screen::Branches, false, shell::FlapChoice::None},
      {{{"GIT_CLIENT_SCREEN", "branches"}}, Screen::Changes, false, shell::FlapChoice::None},
      {{{"GIT_CLIENT_SPLIT", "0"}}, Screen::Changes, true, shell::FlapChoice::None},
      {{{"GIT_CLIENT_SPLIT", ""}}, Screen::Changes, true, shell::FlapChoice::None},
      {{{"GIT_CLIENT_FLAP_OPEN", "0"}}, Screen::Changes, false, shell::FlapChoice::None},
      {{{"GIT_CLIENT_FLAP_OPEN", ""}}, Screen::Changes, false, shell::FlapChoice::None},
      {{{"GIT_CLIENT_FLAP_OPEN", "yes"}}, Screen::Changes, false, shell::FlapChoice::Open},
      {{{"GIT_CLIENT_SCREEN", "panels\xFF"}}, Screen::Changes, false, shell::FlapChoice::None},
  };
  for (const auto& c : cases) {
    auto env = c.env;
    // Sample mode is forced so that each result depends on the variable under test rather than on
    // loading the empty test repository.
    env["GIT_CLIENT_SAMPLE"] = "1";
    auto app = start(env, repo.path());
    EXPECT_EQ(app->state().screen, c.screen);
    EXPECT_EQ(app->state().view.split, c.split);
    // settings_fixed_at_start is expected to equal split because, among these cases, only the
    // GIT_CLIENT_SPLIT ones set it.
    EXPECT_EQ(app->state().settings_fixed_at_start, c.split);
    EXPECT_EQ(app->state().flap.explicit_choice(), c.flap);
  }
}

// A GIT_CLIENT_REPO that names a subdirectory resolves to the repository's top level with a
// trailing slash. Starting outside any repository with no variables gives the empty state: no
// root, the path input prefilled with the working directory, and a start resource.
TEST(LaunchTest, SubdirectoryRootAndEmptyState) {
  testing_support::TestRepo repo;
  repo.commit_files({{"src/a.txt", "x\n"}}, "initial");
  auto app = start({{"GIT_CLIENT_REPO", (repo.path() / "src").string()}}, repo.path());
  EXPECT_EQ(app->state().root, repo.str() + "/");
  EXPECT_FALSE(app->state().no_repository);

  testing_support::TempDir nowhere;
  auto empty = start({}, nowhere.path());
  EXPECT_TRUE(empty->state().no_repository);
  EXPECT_FALSE(empty->state().root);
  EXPECT_EQ(empty->state().path_input.text(), nowhere.str());
  // The empty state's root offers the repository actions only.
  const auto start_root = empty->resources();
  ASSERT_TRUE(start_root);
  EXPECT_EQ(start_root->kind, "git_client.start");
  EXPECT_EQ(empty->accessibility().description, "Open a repository");
}

// The input text is trimmed before opening, which is why the padded path yields an error naming
// the bare path. A failed open keeps the empty state and sets status_error. A successful open
// clears that error, sets the root with a trailing slash and loads the snapshot, here with its
// single commit.
TEST(LaunchTest, OpeningFromThePathInput) {
  testing_support::TempDir nowhere;
  auto app = start({}, nowhere.path());
  app->state().path_input.set_text("  " + nowhere.str() + "  ");
  app->open_repository_from_input();
  EXPECT_EQ(app->state().status_error, "No git repository at " + nowhere.str());
  EXPECT_TRUE(app->state().no_repository);

  testing_support::TestRepo repo;
  repo.commit_files({{"a.txt", "x\n"}}, "initial");
  app->state().path_input.set_text(repo.str());
  app->open_repository_from_input();
  EXPECT_FALSE(app->state().no_repository);
  EXPECT_FALSE(app->state().status_error);
  EXPECT_EQ(app->state().root, repo.str() + "/");
  EXPECT_EQ(app->state().snapshot.commits.size(), 1u);
}

// --help describes every option it lists, the program's own included: each
// option line has text in the description column.
TEST(LaunchTest, HelpDescribesEveryOption) {
  const shell::LaunchConfig config = make_launch_config(testing::english());
  const std::string help = shell::usage_text(config);
  std::size_t options = 0;
  std::istringstream lines(help);
  std::string line;
  std::string pending;  // an option whose description goes on the next line
  while (std::getline(lines, line)) {
    // Only lines beginning with two spaces and "--" count as options.
    if (line.rfind("  --", 0) == 0) {
      EXPECT_TRUE(pending.empty()) << pending << " has no description";
      ++options;
      // The description column starts at 28.
      const bool described = line.size() > 28 && line[27] == ' ' && line[28] != ' ';
      if (!described) pending = line;
    } else if (!pending.empty()) {
      // A continuation line must start with at least 28 spaces and carry text after them.
      EXPECT_EQ(line.rfind(std::string(28, ' '), 0), 0u) << pending << " has no description";
      EXPECT_GT(line.size(), 28u) << pending << " has no description";
      pending.clear();
    }
  }
  // This catches an undescribed option on the very last line, which the loop would otherwise never
  // check.
  EXPECT_TRUE(pending.empty()) << pending;
  EXPECT_GE(options, 12u);
  // Spot checks that options taking an argument show it, and that the short help flag is listed
  // even though the loop does not count it.
  for (const char* option : {"--stage-commit MESSAGE", "--shots-narrow FILE.png", "-h"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
}

// Three stores are checked. An empty store receives the app defaults; ordered_json keeps insertion
// order, so the dump can be compared as one string. With GIT_CLIENT_SPLIT set, the app's values
// overwrite stored ones, so a stored wrap_lines of true becomes false. With no environment
// override, the app takes the stored layout and highlighting.
TEST(SettingsSyncTest, FirstUpdateStoresOrReadsSettings) {
  using json = nlohmann::ordered_json;
  {
    auto app = testing::sample_app();
    shell::Document doc;
    shell::UpdateContext ctx{doc, shell::Clock::now()};
    app->update(ctx);
    EXPECT_EQ(
        doc.root()["settings"].dump(),
        R"({"diff_layout":"unified","show_whitespace":false,"syntax_highlight":true,"wrap_lines":false,"tab_width":4,"theme":"system"})");
  }
  {
    auto app = testing::sample_app(env_of({{"GIT_CLIENT_SPLIT", "0"}}));
    shell::Document doc;
    doc.root() = json::parse(R"({"settings":{"wrap_lines":true}})");
    shell::UpdateContext ctx{doc, shell::Clock::now()};
    app->update(ctx);
    EXPECT_EQ(doc.root()["settings"]["diff_layout"], "split");
    EXPECT_EQ(doc.root()["settings"]["wrap_lines"], false);
  }
  {
    auto app = testing::sample_app();
    shell::Document doc;
    doc.root() = json::parse(R"({"settings":{"diff_layout":"split","syntax_highlight":false}})");
    shell::UpdateContext ctx{doc, shell::Clock::now()};
    app->update(ctx);
    EXPECT_TRUE(app->state().view.split);
    EXPECT_FALSE(app->state().view.syntax_highlight);
    // Later updates mirror the store; a window-side flip not stored is undone.
    app->flip_diff_layout();
    auto recorded = app->take_pending_invocation();
    ASSERT_TRUE(recorded);
    EXPECT_EQ(recorded->app_id, "org.pexa.Git");
    EXPECT_EQ(recorded->display_name, "Git");
    EXPECT_EQ(recorded->type_name, "git_client.action");
    EXPECT_EQ(recorded->payload_json, R"({"SetDiffLayout":{"layout":"unified"}})");
    // The recorded invocation is handed over once; a second take finds nothing.
    EXPECT_FALSE(app->take_pending_invocation());
    // The store still says split, so this update turns the view back to split.
    app->update(ctx);
    EXPECT_TRUE(app->state().view.split);
  }
}

}  // namespace
}  // namespace gitclient
