// The command-line hook and the screen factory, called in-process. The
// program's own binary is exercised in e2e/.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app_fixture.h"
#include "shell/command_line.h"

namespace gitclient {
namespace {

using testing_support::png_size;

// Restores the variables the factories set or read when the test ends.
class EnvGuard {
 public:
  // Saves each listed variable's value, or nullopt when it is unset, and then unsets it, so every
  // test starts with none of them set whatever environment launched the test binary.
  EnvGuard() {
    for (const char* name : kNames) {
      const char* v = std::getenv(name);
      saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
      unsetenv(name);
    }
  }
  // Puts each saved value back and unsets the ones that were absent, so a variable a test or a
  // factory set, such as GIT_CLIENT_SAMPLE, does not leak into later tests.
  ~EnvGuard() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name, value->c_str(), 1);
      } else {
        unsetenv(name);
      }
    }
  }

 private:
  // Only these five variables are saved and restored; any other variable a factory set would
  // outlive the test.
  static constexpr const char* kNames[] = {"GIT_CLIENT_REPO", "GIT_CLIENT_SAMPLE",
                                           "GIT_CLIENT_FLAP_OPEN", "GIT_CLIENT_SCREEN",
                                           "GIT_CLIENT_SPLIT"};
  // The name pointers refer to the string literals in kNames, which outlive every guard.
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

// Sets only --stage-commit and no operands, so the hook takes its repository from GIT_CLIENT_REPO.
shell::LaunchArgs stage_commit_args(const std::string& message) {
  shell::LaunchArgs args;
  args.values_["--stage-commit"] = message;
  return args;
}

// A modified tracked file and an untracked file are both committed: an empty porcelain v2 status
// means nothing is left unstaged or untracked.
TEST(StageCommitHookTest, StagesEverythingAndCommits) {
  EnvGuard env;
  testing_support::TestRepo repo;
  repo.commit_files({{"a.txt", "one\n"}}, "initial");
  repo.write("a.txt", "two\n");
  repo.write("new.txt", "new\n");
  setenv("GIT_CLIENT_REPO", repo.str().c_str(), 1);

  ::testing::internal::CaptureStdout();
  const shell::HookResult r =
      command_line_hook(testing::english(), stage_commit_args("Scripted\n\nwith a body"));
  const std::string out = ::testing::internal::GetCapturedStdout();
  // HookResult holds a HookOutcome on success and a message string on failure, so the alternative
  // is checked before std::get reads it.
  ASSERT_TRUE(std::holds_alternative<shell::HookOutcome>(r));
  EXPECT_EQ(std::get<shell::HookOutcome>(r), shell::HookOutcome::Handled);
  const std::string short_id = repo.git({"rev-parse", "--short=7", "HEAD"});
  // rev-parse output ends in a newline; substr(0, 7) keeps the seven-character id without it.
  EXPECT_EQ(out, "git_client: committed " + short_id.substr(0, 7) + " to " + repo.str() + "\n");
  EXPECT_EQ(repo.git({"status", "--porcelain=v2"}), "");
  // The message is kept as given, blank line and body included; %B output adds the final newline.
  EXPECT_EQ(repo.git({"log", "-1", "--format=%B"}), "Scripted\n\nwith a body\n");
}

// A PATH beside --stage-commit names the repository, never the one of the
// environment; a PATH without a repository is refused.
TEST(StageCommitHookTest, ThePathArgumentNamesTheRepository) {
  EnvGuard env;
  testing_support::TestRepo repo;
  repo.commit_files({{"a.txt", "one\n"}}, "initial");
  repo.write("a.txt", "two\n");
  testing_support::TestRepo other;
  const std::string other_head = other.commit_files({{"o.txt", "o\n"}}, "other");
  other.write("o.txt", "changed\n");
  setenv("GIT_CLIENT_REPO", other.str().c_str(), 1);

  shell::LaunchArgs args = stage_commit_args("by path");
  // The operand is a file inside the repository, not its top, so the repository is the one found
  // at or above it.
  args.operands_ = {repo.str() + "/a.txt"};
  ::testing::internal::CaptureStdout();
  const shell::HookResult r = command_line_hook(testing::english(), args);
  ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(std::holds_alternative<shell::HookOutcome>(r));
  EXPECT_EQ(repo.git({"log", "-1", "--format=%s"}), "by path\n");
  // The environment's repository has a change of its own, yet its HEAD is unchanged, so the
  // operand alone chose where to commit.
  EXPECT_EQ(other.head(), other_head);

  testing_support::TempDir empty;
  // An operand with no repository at or above it is refused, even though GIT_CLIENT_REPO still
  // names a valid repository.
  args.operands_ = {empty.str()};
  const shell::HookResult refused = command_line_hook(testing::english(), args);
  ASSERT_TRUE(std::holds_alternative<std::string>(refused));
  EXPECT_TRUE(std::get<std::string>(refused).starts_with("could not stage changes: "));
  EXPECT_EQ(other.head(), other_head);
}

// With nothing to stage, a new commit is still made, and its parent is the previous HEAD.
TEST(StageCommitHookTest, CleanTreeMakesAnEmptyCommit) {
  EnvGuard env;
  testing_support::TestRepo repo;
  const std::string before = repo.commit_files({{"a.txt", "one\n"}}, "initial");
  setenv("GIT_CLIENT_REPO", repo.str().c_str(), 1);
  ::testing::internal::CaptureStdout();
  const shell::HookResult r = command_line_hook(testing::english(), stage_commit_args("empty"));
  ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(std::holds_alternative<shell::HookOutcome>(r));
  EXPECT_NE(repo.head(), before);
  // rev-parse prints the id with a newline, hence before + "\n".
  EXPECT_EQ(repo.git({"rev-parse", "HEAD^"}), before + "\n");
}

TEST(StageCommitHookTest, Failures) {
  EnvGuard env;
  testing_support::TempDir nowhere;
  setenv("GIT_CLIENT_REPO", nowhere.str().c_str(), 1);
  shell::HookResult r = command_line_hook(testing::english(), stage_commit_args("x"));
  ASSERT_TRUE(std::holds_alternative<std::string>(r));
  // The message names the directory where the search for a repository began.
  EXPECT_EQ(std::get<std::string>(r),
            "could not stage changes: no git repository at or above " + nowhere.str());

  // An empty message fails after staging; the staged change stays staged.
  testing_support::TestRepo repo;
  repo.commit_files({{"a.txt", "one\n"}}, "initial");
  repo.write("a.txt", "two\n");
  setenv("GIT_CLIENT_REPO", repo.str().c_str(), 1);
  // The empty message is refused only after staging has run, so a.txt is left in the index.
  r = command_line_hook(testing::english(), stage_commit_args(""));
  ASSERT_TRUE(std::holds_alternative<std::string>(r));
  EXPECT_EQ(std::get<std::string>(r), "could not create commit: empty commit message");
  EXPECT_EQ(repo.git({"diff", "--cached", "--name-only"}), "a.txt\n");
}

TEST(ShotsNarrowHookTest, WritesANarrowFrame) {
  EnvGuard env;
  testing_support::TempDir dir;
  const std::string path = dir.str() + "/history.png";
  shell::LaunchArgs args;
  args.values_["--shots-narrow"] = path;
  args.screen_ = "history";
  ::testing::internal::CaptureStdout();
  shell::HookResult r = command_line_hook(testing::english(), args);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "git_client: wrote shot to " + path + "\n");
  ASSERT_TRUE(std::holds_alternative<shell::HookOutcome>(r));
  EXPECT_EQ(std::get<shell::HookOutcome>(r), shell::HookOutcome::Handled);
  // png_size reads the width and height from the written file: 680 by 860 pixels.
  EXPECT_EQ(png_size(path), (std::pair<uint32_t, uint32_t>{680, 860}));
  // Without a repository named the sample is shown, with the flap open.
  EXPECT_STREQ(std::getenv("GIT_CLIENT_SAMPLE"), "1");
  EXPECT_STREQ(std::getenv("GIT_CLIENT_FLAP_OPEN"), "1");

  // With the shell's own screenshot still to do, the hook lets it run.
  args.screenshot_ = dir.str() + "/wide.png";
  ::testing::internal::CaptureStdout();
  // The same arguments plus the shell's own screenshot path make the hook return NotHandled, so
  // the shell continues to that screenshot.
  r = command_line_hook(testing::english(), args);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(std::get<shell::HookOutcome>(r), shell::HookOutcome::NotHandled);
}

TEST(ShotsNarrowHookTest, UnwritablePathIsAnError) {
  EnvGuard env;
  shell::LaunchArgs args;
  args.values_["--shots-narrow"] = "/nonexistent-dir/shot.png";
  // The directory does not exist, so writing fails and the hook returns a message instead of an
  // outcome.
  const shell::HookResult r = command_line_hook(testing::english(), args);
  EXPECT_TRUE(std::holds_alternative<std::string>(r));
}

// A name passed to build_for_screen and the Screen that the built app must show for it.
struct ScreenCase {
  const char* name;
  Screen screen;
};

class BuildForScreenTest : public ::testing::TestWithParam<ScreenCase> {};

// Every case uses the sample, so no root is opened and the snapshot's name is the sample's
// "renderer".
TEST_P(BuildForScreenTest, NamesAreComparedExactly) {
  EnvGuard env;
  auto app = build_for_screen(testing::english(), false, std::string(GetParam().name), std::nullopt,
                              /*sample=*/true);
  EXPECT_EQ(app->state().screen, GetParam().screen);
  EXPECT_FALSE(app->state().root);
  EXPECT_EQ(app->state().snapshot.name, "renderer");  // the sample
}

// Exact lowercase names select their screen; a capitalized name and an unknown name both fall back
// to Changes.
INSTANTIATE_TEST_SUITE_P(Names, BuildForScreenTest,
                         ::testing::Values(ScreenCase{"history", Screen::History},
                                           ScreenCase{"History", Screen::Changes},
                                           ScreenCase{"branches", Screen::Branches},
                                           ScreenCase{"changes", Screen::Changes},
                                           ScreenCase{"other", Screen::Changes}));

// Some names adjust more than the screen: split view with settings fixed and no explicit flap
// choice, a prefilled commit message, a pending file discard, and the empty no-repository state
// with the flap explicitly open.
TEST(BuildForScreenTest, Adjustments) {
  EnvGuard env;
  auto split = build_for_screen(testing::english(), false, std::string("split"), std::nullopt,
                                /*sample=*/true);
  EXPECT_TRUE(split->state().view.split);
  EXPECT_TRUE(split->state().settings_fixed_at_start);
  EXPECT_EQ(split->state().flap.explicit_choice(), shell::FlapChoice::None);

  auto commit = build_for_screen(testing::english(), false, std::string("commit"), std::nullopt,
                                 /*sample=*/true);
  EXPECT_EQ(commit->state().commit_input.text(), "Flush the blur pass before presenting");

  auto discard = build_for_screen(testing::english(), false, std::string("discard"), std::nullopt,
                                  /*sample=*/true);
  EXPECT_TRUE(discard->state().pending.is_discard_file());

  // Called with three arguments; the path and the sample flag take their defaults here.
  auto empty = build_for_screen(testing::english(), true, std::string("empty"));
  EXPECT_TRUE(empty->state().no_repository);
  EXPECT_EQ(empty->state().flap.explicit_choice(), shell::FlapChoice::Open);
}

// A history screenshot is one frame: the selected commit's files are read
// before it, never shown as still loading.
TEST(BuildForScreenTest, HistoryShowsTheSelectedCommitsFiles) {
  EnvGuard env;
  testing_support::TestRepo repo;
  repo.commit_files({{"a.txt", "one\n"}}, "first");
  repo.commit_files({{"b.txt", "two\n"}, {"a.txt", "uno\n"}}, "second");
  // SCOPED_TRACE labels any failure with the screen name being checked.
  for (const char* screen : {"history", "search"}) {
    SCOPED_TRACE(screen);
    auto app = build_for_screen(testing::english(), false, std::string(screen), repo.str(), false);
    const auto& contents = app->state().commit_contents;
    // HEAD is the "second" commit, which changed a.txt and added b.txt, so both are listed, sorted
    // by path.
    EXPECT_EQ(contents.commit_id, repo.head());
    EXPECT_FALSE(contents.loading);
    ASSERT_TRUE(contents.files.has_value());
    std::vector<std::string> paths;
    for (const auto& entry : *contents.files) paths.push_back(entry.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"a.txt", "b.txt"}));
  }
}

TEST(BuildForScreenTest, NamedRepositoryIsNeverReplacedBySample) {
  EnvGuard env;
  // The named path has no repository, yet no sample is substituted: GIT_CLIENT_SAMPLE stays unset
  // and the empty state shows.
  setenv("GIT_CLIENT_REPO", "/nonexistent/repository", 1);
  auto app = build_for_screen(testing::english(), false, std::nullopt);
  EXPECT_EQ(std::getenv("GIT_CLIENT_SAMPLE"), nullptr);
  EXPECT_TRUE(app->state().no_repository);
  EXPECT_EQ(app->state().path_input.text(), std::filesystem::current_path().string());
}

// Without --sample or GIT_CLIENT_SAMPLE a screen shows what a plain launch
// would open: the named path, else the current directory's repository.
TEST(BuildForScreenTest, ScreenOpensTheRepositoryOfAPlainLaunch) {
  EnvGuard env;
  testing_support::TestRepo repo;
  repo.commit_files({{"notes/a.txt", "a\n"}}, "first");
  // A file two levels down names the repository; root is its top with a trailing slash.
  auto named = build_for_screen(testing::english(), false, std::string("history"),
                                repo.str() + "/notes/a.txt", false);
  EXPECT_FALSE(named->state().no_repository);
  ASSERT_TRUE(named->state().root);
  EXPECT_EQ(*named->state().root, repo.str() + "/");
  EXPECT_EQ(named->state().screen, Screen::History);

  const auto before = std::filesystem::current_path();
  // The current directory is moved into notes/ so that the repository is found from it, and it is
  // restored right after the call so later checks and tests run from the original directory.
  std::filesystem::current_path(repo.path() / "notes");
  auto plain =
      build_for_screen(testing::english(), false, std::string("branches"), std::nullopt, false);
  std::filesystem::current_path(before);
  EXPECT_FALSE(plain->state().no_repository);
  // "renderer" is the sample's snapshot name, so a different name means the real repository was
  // opened.
  EXPECT_NE(plain->state().snapshot.name, "renderer");
  EXPECT_EQ(std::getenv("GIT_CLIENT_SAMPLE"), nullptr);

  // The sample flag overrides an explicitly given repository path.
  auto sample = build_for_screen(testing::english(), false, std::string("branches"), repo.str(),
                                 /*sample=*/true);
  EXPECT_EQ(sample->state().snapshot.name, "renderer");
}

}  // namespace
}  // namespace gitclient

namespace gitclient {
namespace {

// `git-client PATH` as the shell parses it: the window's factory opens the
// repository at or above PATH, ahead of GIT_CLIENT_REPO; --sample wins.
TEST(LaunchFactoryTest, ThePathArgumentNamesTheRepository) {
  EnvGuard env;
  testing_support::TestRepo repo;
  repo.commit_files({{"docs/readme.txt", "r\n"}}, "first");
  testing_support::TestRepo other;
  other.commit_files({{"o.txt", "o\n"}}, "other");
  setenv("GIT_CLIENT_REPO", other.str().c_str(), 1);
  // The path word is parsed as the shell parses it, then handed to the config's launch_factory, as
  // a real launch would do.
  const shell::LaunchConfig config = make_launch_config(testing::english());
  const std::vector<std::string> words = {repo.str() + "/docs"};
  auto parsed = shell::parse_command_line(config, std::span<const std::string>(words));
  ASSERT_TRUE(std::holds_alternative<shell::ParsedCommandLine>(parsed));
  const shell::LaunchArgs& args = std::get<shell::ParsedCommandLine>(parsed).args;
  auto app = config.launch_factory(args);
  // launch_factory returns the app through its base type; the cast reaches GitClientApp's state.
  auto* git_app = dynamic_cast<GitClientApp*>(app.get());
  ASSERT_NE(git_app, nullptr);
  ASSERT_TRUE(git_app->state().root);
  // The operand's repository is opened rather than the one GIT_CLIENT_REPO names.
  EXPECT_EQ(*git_app->state().root, repo.str() + "/");

  // No repository there: the empty state keeps the path and says why.
  auto missing = build_launch_app(testing::english(), std::string("/nonexistent/place"), false);
  EXPECT_TRUE(missing->state().no_repository);
  EXPECT_EQ(missing->state().path_input.text(), "/nonexistent/place");
  EXPECT_EQ(missing->state().status_error, "No git repository at /nonexistent/place");

  // The sample flag wins over a path that does hold a repository.
  auto sample = build_launch_app(testing::english(), repo.str(), /*sample=*/true);
  EXPECT_EQ(sample->state().snapshot.name, "renderer");
}

}  // namespace
}  // namespace gitclient
