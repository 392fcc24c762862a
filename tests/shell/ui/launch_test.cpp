/*
 * Each test runs shell::run_or_exit with a LaunchConfig whose factories, window setup and hook
 * record how often and with what they were called, capturing exit status, stdout and stderr.
 * Together they check help and version output, command-line errors (status 2, one line on stderr),
 * a command-line hook that runs before any app is built, headless screenshots with chosen screen,
 * theme and size, and an automation command. XDG_CONFIG_HOME points at a temporary directory, so
 * stored settings land only there.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <cstdlib>

#include "shell/launch.h"
#include "shell/persist.h"
#include "support/repo_fixture.h"
#include "test_app.h"
#include "ui_test_support.h"

namespace {

using shell::HookOutcome;
using shell::HookResult;

// status stays -1 until run_or_exit returns.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

class Launch : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ui_test::use_offscreen_platform(); }

  Launch() {
    // The third argument, 1, overwrites any existing value, so persistence opened via app_id
    // writes under config_dir; the screenshot test relies on that location.
    setenv("XDG_CONFIG_HOME", config_dir.str().c_str(), 1);
    config.app_id = "org.example.launch-test";
    config.program_name = "launch-test";
    config.version = "1.2.3";
    // Declaring --greet as taking a value lets both "--greet world" and "--greet=fail" parse.
    config.value_options = {"--greet"};
    config.screen_names = {"main", "other"};
    // Counts default builds; help, version and command-line errors must leave this at 0.
    config.default_factory = [this] {
      ++default_built;
      return std::make_unique<ui_test::TestApp>();
    };
    // Records the requested screen, or "" when none was given.
    config.screen_factory = [this](const shell::LaunchArgs& args) {
      screen_built = args.screen().value_or("");
      return std::make_unique<ui_test::TestApp>();
    };
    config.window_setup = [this](shell::AppHost& host) {
      host.set_window_title("Launch test");
      ++setups;
    };
    config.default_window_size = [] { return shell::Size{320, 240}; };
    config.persistence_opener = [](const std::string& id) { return shell::persist::open(id); };
  }

  Outcome launch(std::vector<std::string> words) {
    // The program name becomes argv[0]; argv points into the strings in words, which stay alive
    // for the whole call.
    words.insert(words.begin(), "launch-test");
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    Outcome o;
    // argc counts the program name and arguments but not the terminating nullptr.
    o.status = shell::run_or_exit(config, static_cast<int>(words.size()), argv.data());
    o.out = ::testing::internal::GetCapturedStdout();
    o.err = ::testing::internal::GetCapturedStderr();
    return o;
  }

  testing_support::TempDir config_dir{"ui-launch"};
  testing_support::TempDir out_dir{"ui-shots"};
  shell::LaunchConfig config;
  int default_built = 0;
  std::optional<std::string> screen_built;
  int setups = 0;
};

TEST_F(Launch, HelpVersionAndCommandLineErrors) {
  Outcome help = launch({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--screenshot"), std::string::npos);
  Outcome version = launch({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "launch-test 1.2.3\n");
  // Each of these fails in parsing: an unknown option, an undeclared screen, a zero width, an
  // unknown theme.
  for (const auto& bad : std::vector<std::vector<std::string>>{
           {"--bogus"}, {"--screen", "nowhere"}, {"--size", "0x10"}, {"--theme", "purple"}}) {
    Outcome o = launch(bad);
    EXPECT_EQ(o.status, 2) << bad[0];
    // Exactly one newline means a single line of error text per failure.
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
  }
  EXPECT_EQ(default_built, 0);
}

TEST_F(Launch, TheHookComesFirst) {
  std::optional<std::string> greeted;
  // A returned string is a failure: status 1, with the string and a newline on stderr; Handled
  // ends the launch with status 0 and builds nothing.
  config.command_line_hook = [&](const shell::LaunchArgs& args) -> HookResult {
    greeted = args.value("--greet");
    if (greeted == "fail") return std::string("could not greet: no one there");
    if (greeted) return HookOutcome::Handled;
    return HookOutcome::NotHandled;
  };
  Outcome handled = launch({"--greet", "world"});
  EXPECT_EQ(handled.status, 0);
  EXPECT_EQ(greeted, "world");
  Outcome failed = launch({"--greet=fail"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.err, "could not greet: no one there\n");
  EXPECT_EQ(default_built, 0);
  // Not handled: the shell goes on with its own work.
  const std::string shot = out_dir.str() + "/after-hook.png";
  // Without --greet the hook returns NotHandled, so the shell goes on, builds the default app and
  // writes the shot.
  EXPECT_EQ(launch({"--screenshot", shot}).status, 0);
  EXPECT_EQ(default_built, 1);
}

TEST_F(Launch, ScreenshotsRenderOneFrameHeadless) {
  const std::string light = out_dir.str() + "/light.png";
  Outcome o = launch({"--screenshot", light});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(default_built, 1);
  EXPECT_EQ(setups, 1);  // window setup ran against a headless host
  QImage img(QString::fromStdString(light));
  ASSERT_FALSE(img.isNull());
  // With no --size, the screenshot uses default_window_size, 320x240.
  EXPECT_EQ(img.size(), QSize(320, 240));  // the default window size
  const auto surface = shell::Theme::light().colors.surface;
  EXPECT_EQ(img.pixelColor(300, 230), QColor(surface.r, surface.g, surface.b));

  const std::string dark = out_dir.str() + "/dark.png";
  // --screen goes to screen_factory instead of default_factory, and --size overrides the default
  // window size.
  EXPECT_EQ(
      launch({"--screen", "other", "--theme", "dark", "--size", "200x150", "--screenshot", dark})
          .status,
      0);
  EXPECT_EQ(screen_built, "other");
  QImage d(QString::fromStdString(dark));
  EXPECT_EQ(d.size(), QSize(200, 150));
  const auto dark_surface = shell::Theme::dark().colors.surface;
  EXPECT_EQ(d.pixelColor(190, 10), QColor(dark_surface.r, dark_surface.g, dark_surface.b));

  Outcome unwritable = launch({"--screenshot", "/nonexistent-dir/shot.png"});
  // An unwritable target gives status 1 and names the path on stderr.
  EXPECT_EQ(unwritable.status, 1);
  EXPECT_NE(unwritable.err.find("/nonexistent-dir/shot.png"), std::string::npos);
  // Screenshots leave the stored settings alone.
  EXPECT_FALSE(std::filesystem::exists(config_dir.path() / config.app_id / "document.json"));
}

TEST_F(Launch, AutomationRunsWithoutAWindow) {
  Outcome o = launch({"--list-resources"});
  // The command's output includes the app's resource name, and window_setup still ran once.
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("test.app"), std::string::npos);
  EXPECT_EQ(setups, 1);
}

}  // namespace
