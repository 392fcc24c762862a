// The command-line modes through the real program: the scripted commit, the
// narrow shot and the shell's full-size screenshot.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/repo_fixture.h"

namespace {

using testing_support::png_size;

using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::TestRepo;

// Runs the program with a clean GIT_CLIENT_* environment plus `vars`.
RunResult run_client(const std::vector<std::string>& vars, const std::vector<std::string>& args,
                     const std::string& cwd = {}) {
  // The `env -u` entries drop any GIT_CLIENT_* variable inherited from the test runner, so each
  // run sees only what `vars` sets. `QT_QPA_PLATFORM=offscreen` lets the program draw without a
  // display.
  std::vector<std::string> argv = {"env",
                                   "-u",
                                   "GIT_CLIENT_REPO",
                                   "-u",
                                   "GIT_CLIENT_SAMPLE",
                                   "-u",
                                   "GIT_CLIENT_SCREEN",
                                   "-u",
                                   "GIT_CLIENT_SPLIT",
                                   "-u",
                                   "GIT_CLIENT_FLAP_OPEN",
                                   "QT_QPA_PLATFORM=offscreen"};
  // The entries in `vars` come after the unsets. A GIT_CLIENT_* variable named here is therefore
  // set again for the child.
  argv.insert(argv.end(), vars.begin(), vars.end());
  // env runs the first word that is neither an option nor a NAME=VALUE pair. The binary path must
  // therefore follow every assignment, and the program's own arguments follow it.
  argv.push_back(GIT_CLIENT_BINARY);
  argv.insert(argv.end(), args.begin(), args.end());
  return testing_support::run(argv, cwd);
}

// One tracked file is modified and one file is new. `--stage-commit` must stage both, commit them,
// and print the seven-character id of the new HEAD.
TEST(BinaryModesTest, StageCommitCommitsAndPrintsTheShortId) {
  TestRepo repo;
  repo.commit_files({{"a.txt", "one\n"}}, "initial");
  repo.write("a.txt", "two\n");
  repo.write("b.txt", "new\n");
  const RunResult r =
      run_client({"GIT_CLIENT_REPO=" + repo.str()}, {"--stage-commit", "From the command line"});
  ASSERT_EQ(r.status, 0) << r.err;
  // `rev-parse` output ends in a newline, so `substr(0, 7)` keeps only the id.
  const std::string short_id = repo.git({"rev-parse", "--short=7", "HEAD"}).substr(0, 7);
  EXPECT_EQ(r.out, "git_client: committed " + short_id + " to " + repo.str() + "\n");
  EXPECT_EQ(repo.git({"log", "-1", "--format=%s"}), "From the command line\n");
  // Empty porcelain output means nothing is left modified or untracked. Both the change and the
  // new file went into the commit.
  EXPECT_EQ(repo.git({"status", "--porcelain=v2"}), "");
  EXPECT_EQ(repo.git({"show", "--name-only", "--format=", "HEAD"}), "a.txt\nb.txt\n");
}

TEST(BinaryModesTest, StageCommitUsesTheCurrentDirectoryWithoutGitClientRepo) {
  TestRepo repo;
  repo.commit_files({{"a.txt", "one\n"}}, "initial");
  repo.write("a.txt", "two\n");
  // This uses the `--stage-commit=TEXT` form. GIT_CLIENT_REPO is not set, so the repository comes
  // from the working directory passed as `cwd`.
  const RunResult r = run_client({}, {"--stage-commit=Here"}, repo.str());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(repo.git({"log", "-1", "--format=%s"}), "Here\n");
}

// `name` becomes the test's name. `repository` decides whether a commit and an unstaged change are
// set up. `error_start` is the expected beginning of stderr.
struct FailureCase {
  const char* name;
  bool repository;
  const char* message;
  const char* error_start;
};

class StageCommitFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(StageCommitFailureTest, ExitsNonZeroWithTheStep) {
  const FailureCase& c = GetParam();
  TestRepo repo(c.repository);
  if (c.repository) {
    repo.commit_files({{"a.txt", "one\n"}}, "initial");
    repo.write("a.txt", "two\n");
  }
  const RunResult r = run_client({"GIT_CLIENT_REPO=" + repo.str()}, {"--stage-commit", c.message});
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.out, "");
  // `rfind(s, 0) == 0` matches only at position 0, so this is a prefix check on stderr.
  EXPECT_EQ(r.err.rfind(c.error_start, 0), 0u) << r.err;
  if (c.repository) {
    // In the empty-message case, staging already succeeded before the commit step failed. The
    // index keeps a.txt staged; it is not rolled back.
    EXPECT_EQ(repo.git({"diff", "--cached", "--name-only"}), "a.txt\n");
  }
}

// The lambda turns each case's `name` into the test name, giving
// Steps/StageCommitFailureTest.ExitsNonZeroWithTheStep/NoRepository and similar names.
INSTANTIATE_TEST_SUITE_P(
    Steps, StageCommitFailureTest,
    ::testing::Values(FailureCase{"NoRepository", false, "msg",
                                  "could not stage changes: no git repository at or above"},
                      FailureCase{"EmptyMessage", true, "",
                                  "could not create commit: empty commit message"}),
    [](const auto& info) { return std::string(info.param.name); });

// The instance id of the repository resource that --list-resources prints.
std::string repository_id(const std::vector<std::string>& vars, const std::string& cwd) {
  // An empty string is returned when the listing has no repository entry, for example when no
  // repository was found.
  const RunResult r = run_client(vars, {"--list-resources"}, cwd);
  const std::string key = "\"id\":\"git_client.repo:";
  const auto at = r.out.find(key);
  if (at == std::string::npos) return {};
  // The offset 6 skips `"id":"`. The next quote found from there closes the value, so the returned
  // id keeps its `git_client.repo:` prefix.
  const auto end = r.out.find('"', at + 6);
  return r.out.substr(at + 6, end - at - 6);
}

// A GIT_CLIENT_REPO that is set but unusable stops a script instead of
// letting it act on the repository of the current directory.
TEST(BinaryModesTest, UnusableGitClientRepoIsAnErrorForScripts) {
  // The temporary XDG_CONFIG_HOME keeps the program's settings document out of the user's
  // configuration.
  TempDir config;
  const std::string xdg = "XDG_CONFIG_HOME=" + config.str();
  TestRepo here;  // the current directory: a repository with a change
  here.commit_files({{"a.txt", "one\n"}}, "initial");
  here.write("a.txt", "two\n");
  // GIT_CLIENT_REPO is unset here, so the id names the repository of the working directory. The
  // later `--invoke` calls reuse it.
  const std::string id = repository_id({xdg}, here.str());
  ASSERT_FALSE(id.empty());
  TempDir plain;
  struct Case {
    std::string value;
    std::string error;
  } cases[] = {
      {"\xFF\xFE", "GIT_CLIENT_REPO is not valid UTF-8"},
      {"", "GIT_CLIENT_REPO is set but empty"},
      {plain.str() + "/missing",
       "GIT_CLIENT_REPO names a path that does not exist: " + plain.str() + "/missing"},
      {plain.str(), "no git repository at or above " + plain.str()},
  };
  // Each bad value is tried with both entry points. `--stage-commit` prefixes the reason with
  // "could not stage changes: ", while `--invoke` prints the bare reason. Both exit with status 1.
  for (const Case& c : cases) {
    const std::string var = "GIT_CLIENT_REPO=" + c.value;
    RunResult r = run_client({xdg, var}, {"--stage-commit", "scripted"}, here.str());
    EXPECT_EQ(r.status, 1) << c.error;
    EXPECT_EQ(r.err, "could not stage changes: " + c.error + "\n");
    r = run_client({xdg, var}, {"--invoke", id, "stage-all"}, here.str());
    EXPECT_EQ(r.status, 1) << c.error;
    EXPECT_EQ(r.err, c.error + "\n");
  }
  // " M" (worktree-only change) shows that no run staged anything in the working directory's
  // repository despite the bad variable. The commit count of 1 shows that none committed either.
  EXPECT_EQ(here.git({"status", "--porcelain"}), " M a.txt\n") << "the current directory untouched";
  EXPECT_EQ(here.git({"rev-list", "--count", "HEAD"}), "1\n");

  // Unset, the current directory is the repository, as before.
  const RunResult r = run_client({xdg}, {"--invoke", id, "stage-all"}, here.str());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(here.git({"status", "--porcelain"}), "M  a.txt\n");
}

// The configuration home is a regular file, so saving settings fails. The invoked action still
// exits 0, and the failure appears only as a stderr warning.
TEST(BinaryModesTest, InvokeSucceedsWhenOnlyTheSettingsCannotBeSaved) {
  TestRepo repo;
  repo.commit_files({{"a.txt", "one\n"}}, "initial");
  TempDir dir;
  // A configuration home that is a file: the settings document cannot be made.
  testing_support::write_bytes(dir.path() / "not-a-dir", "x");
  const std::vector<std::string> vars = {"XDG_CONFIG_HOME=" + dir.str() + "/not-a-dir",
                                         "GIT_CLIENT_REPO=" + repo.str()};
  // The working directory holds no repository. The resource id can only come from GIT_CLIENT_REPO.
  const std::string id = repository_id(vars, dir.str());
  ASSERT_FALSE(id.empty());
  const RunResult r = run_client(vars, {"--invoke", id, "diff-layout"}, dir.str());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.rfind("warning: could not save the settings document: ", 0), 0u) << r.err;
}

// The second `--invoke` makes option parsing fail with status 2 before any action runs.
TEST(BinaryModesTest, InvokeTwiceIsRefusedAndNothingRuns) {
  TestRepo repo;
  repo.commit_files({{"a.txt", "one\n"}}, "initial");
  repo.write("a.txt", "two\n");
  TempDir config;
  const std::vector<std::string> vars = {"XDG_CONFIG_HOME=" + config.str(),
                                         "GIT_CLIENT_REPO=" + repo.str()};
  const std::string id = repository_id(vars, repo.str());
  const RunResult r =
      run_client(vars, {"--invoke", id, "stage-all", "--invoke", id, "commit", "both"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "git-client: option '--invoke' can be given only once\n");
  // " M" means a.txt is still unstaged, so the first `stage-all` did not run either.
  EXPECT_EQ(repo.git({"status", "--porcelain"}), " M a.txt\n");
}

// `--shots-narrow` writes a PNG that is 680 wide and 860 high, whatever screen is chosen.
TEST(BinaryModesTest, ShotsNarrowWritesASixHundredEightyWideFrame) {
  TempDir dir;
  const std::string path = dir.str() + "/branches.png";
  const RunResult r = run_client({}, {"--shots-narrow", path, "--screen", "branches"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "git_client: wrote shot to " + path + "\n");
  EXPECT_EQ(png_size(path), (std::pair<uint32_t, uint32_t>{680, 860}));
}

// Without `--size`, the shell's screenshot is 1280×800. The second run shows that `--size WxH`
// sets both dimensions.
TEST(BinaryModesTest, ShellScreenshotRendersTheFullWindow) {
  TempDir dir;
  const std::string wide = dir.str() + "/wide.png";
  RunResult r =
      run_client({}, {"--screenshot", wide, "--screen", "history", "--theme", "dark"}, dir.str());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(png_size(wide), (std::pair<uint32_t, uint32_t>{1280, 800}));

  const std::string sized = dir.str() + "/sized.png";
  r = run_client({}, {"--screenshot", sized, "--size", "900x640"}, dir.str());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(png_size(sized), (std::pair<uint32_t, uint32_t>{900, 640}));

  // Both at once: the narrow shot first, then the shell's own.
  const std::string narrow = dir.str() + "/narrow.png";
  const std::string full = dir.str() + "/full.png";
  // With both flags on one run, each file gets its own size: 680×860 for the narrow shot and
  // 1280×800 for the full one.
  r = run_client({}, {"--shots-narrow", narrow, "--screenshot", full, "--screen", "commit"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(png_size(narrow), (std::pair<uint32_t, uint32_t>{680, 860}));
  EXPECT_EQ(png_size(full), (std::pair<uint32_t, uint32_t>{1280, 800}));
}

// A repository left in a merge conflict by git merge: the resource tree
// lists the conflict with its actions and the abort, and --invoke runs them.
TEST(BinaryModesTest, ListAndInvokeConflictActionsAfterGitMerge) {
  TestRepo repo;
  repo.commit_files({{"f.txt", "base\n"}, {"g.txt", "g\n"}}, "base");
  repo.git({"checkout", "-q", "-b", "side"});
  repo.commit_files({{"f.txt", "side\n"}, {"g.txt", "g side\n"}}, "side");
  repo.git({"checkout", "-q", "main"});
  repo.commit_files({{"f.txt", "main\n"}, {"g.txt", "g main\n"}}, "main");
  // The merge must stop with a nonzero status. Both files differ on each side, so git leaves them
  // conflicted and MERGE_HEAD in place.
  ASSERT_NE(repo.git_result({"merge", "-q", "side"}).status, 0);
  const std::vector<std::string> env{"GIT_CLIENT_REPO=" + repo.str()};

  const RunResult listed = run_client(env, {"--list-resources"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  for (const char* part :
       {R"("kind":"git_client.conflict")", R"("id":"git_client.conflict:662e747874")",
        R"("name":"take-ours")", R"("name":"take-theirs")", R"("name":"mark-resolved")",
        R"("name":"abort-merge")"}) {
    // The listing is JSON text. Each fragment is searched for separately rather than parsed.
    EXPECT_NE(listed.out.find(part), std::string::npos) << part;
  }

  // `mark-resolved` is refused while f.txt still holds git's conflict markers. The message may be
  // on either stream, so both are searched.
  const RunResult refused =
      run_client(env, {"--invoke", "git_client.conflict:662e747874", "mark-resolved"});
  EXPECT_NE(refused.status, 0);
  EXPECT_NE((refused.out + refused.err).find("f.txt still contains conflict markers"),
            std::string::npos)
      << refused.out << refused.err;
  const RunResult taken =
      run_client(env, {"--invoke", "git_client.conflict:662e747874", "take-theirs"});
  ASSERT_EQ(taken.status, 0) << taken.err;
  EXPECT_EQ(repo.read("f.txt"), "side\n");
  EXPECT_EQ(repo.git({"ls-files", "-u", "f.txt"}), "");

  // The root id is the repository path plus a trailing slash, with every byte written as two
  // lowercase hex digits. For '/' (0x2F), `c >> 4` is 2 and `c & 15` is 15, giving "2f".
  std::string root_id = "git_client.repo:";
  for (const unsigned char c : repo.str() + "/") {
    static const char* digits = "0123456789abcdef";
    root_id += digits[c >> 4];
    root_id += digits[c & 15];
  }
  // Aborting removes MERGE_HEAD and restores main's f.txt. It also leaves a clean status, although
  // g.txt was still conflicted.
  const RunResult aborted = run_client(env, {"--invoke", root_id, "abort-merge"});
  ASSERT_EQ(aborted.status, 0) << aborted.err;
  EXPECT_FALSE(repo.exists(".git/MERGE_HEAD"));
  EXPECT_EQ(repo.read("f.txt"), "main\n");
  EXPECT_EQ(repo.git({"status", "--porcelain=v2"}), "");
}

// Amend, undo and the hooks through the real program: --invoke and
// --stage-commit, cross-checked with git.
TEST(BinaryModesTest, InvokeAmendUndoAndHooksAsGitDoes) {
  TestRepo repo;
  repo.commit_files({{"a.txt", "one\n"}}, "initial");
  // This second commit's message has a body, so the amend below can show that the whole message,
  // not just its subject, is kept.
  repo.commit_files({{"a.txt", "two\n"}}, "second\n\nwith a body\n");
  const std::vector<std::string> env{"GIT_CLIENT_REPO=" + repo.str()};
  std::string root_id = "git_client.repo:";
  for (const unsigned char c : repo.str() + "/") {
    static const char* digits = "0123456789abcdef";
    root_id += digits[c >> 4];
    root_id += digits[c & 15];
  }
  const RunResult listed = run_client(env, {"--list-resources"});
  for (const char* part : {R"("name":"amend")", R"("name":"undo-commit")"}) {
    EXPECT_NE(listed.out.find(part), std::string::npos) << part;
  }

  // An empty text keeps HEAD's message; the staged file joins the commit.
  repo.write("b.txt", "b\n");
  repo.git({"add", "b.txt"});
  // An empty text argument keeps HEAD's message. `%B` prints that message plus a newline, hence
  // the doubled "\n" at the end.
  RunResult r = run_client(env, {"--invoke", root_id, "amend", ""});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(repo.git({"log", "-1", "--format=%B"}), "second\n\nwith a body\n\n");
  EXPECT_EQ(repo.git({"show", "--name-only", "--format=", "HEAD"}), "a.txt\nb.txt\n");
  // The count stays at 2 because amend replaces HEAD instead of adding a commit.
  EXPECT_EQ(repo.git({"rev-list", "--count", "HEAD"}), "2\n");

  r = run_client(env, {"--invoke", root_id, "amend", "reworded"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(repo.git({"log", "-1", "--format=%B"}), "reworded\n");

  // `undo-commit` drops HEAD but keeps its changes staged against "initial". This is why a.txt
  // shows as modified and b.txt as added in the index.
  r = run_client(env, {"--invoke", root_id, "undo-commit"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(repo.git({"log", "--format=%s"}), "initial\n");
  EXPECT_EQ(repo.git({"status", "--porcelain"}), "M  a.txt\nA  b.txt\n");

  // A commit-msg hook that refuses stops --invoke and --stage-commit alike.
  repo.write(".git/hooks/commit-msg", "#!/bin/sh\necho 'message needs a ticket' >&2\nexit 1\n");
  ::chmod((repo.path() / ".git/hooks/commit-msg").c_str(), 0755);
  r = run_client(env, {"--invoke", root_id, "commit", "no ticket"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE((r.out + r.err)
                .find("the commit-msg hook failed (exit status 1): message needs a "
                      "ticket"),
            std::string::npos)
      << r.out << r.err;
  r = run_client(env, {"--stage-commit", "no ticket"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("message needs a ticket"), std::string::npos) << r.err;
  // Only "initial" remains, so neither the `--invoke` commit nor the `--stage-commit` produced a
  // commit past the refusing hook.
  EXPECT_EQ(repo.git({"log", "--format=%s"}), "initial\n");
}

// Rebasing through --invoke: onto a branch (stopping on a conflict), then
// continued after the resolution; and an interactive rebase from a commit
// with its todo list as the text.
TEST(BinaryModesTest, InvokeRebaseOntoContinueAndInteractiveRebase) {
  TestRepo repo;
  repo.commit_files({{"f.txt", "base\n"}}, "base");
  repo.git({"checkout", "-q", "-b", "topic"});
  repo.commit_files({{"f.txt", "topic\n"}}, "topic one");
  repo.commit_files({{"g.txt", "g\n"}}, "topic two");
  repo.git({"checkout", "-q", "main"});
  repo.commit_files({{"f.txt", "main\n"}}, "main moves");
  repo.git({"checkout", "-q", "topic"});
  const std::vector<std::string> env{"GIT_CLIENT_REPO=" + repo.str()};
  std::string root_id = "git_client.repo:";
  for (const unsigned char c : repo.str() + "/") {
    static const char* digits = "0123456789abcdef";
    root_id += digits[c >> 4];
    root_id += digits[c & 15];
  }

  RunResult r = run_client(env, {"--invoke", "git_client.branch:6d61696e", "rebase-onto"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(repo.exists(".git/rebase-merge/git-rebase-todo"));
  EXPECT_FALSE(repo.git({"ls-files", "-u", "f.txt"}).empty());
  const RunResult listed = run_client(env, {"--list-resources"});
  for (const char* part :
       {R"("name":"continue-rebase")", R"("name":"skip-commit")", R"("name":"abort-rebase")"})
    EXPECT_NE(listed.out.find(part), std::string::npos) << part;
  // Continuing is refused while f.txt is still unmerged. It succeeds only after the file is
  // rewritten and added.
  r = run_client(env, {"--invoke", root_id, "continue-rebase"});
  EXPECT_NE(r.status, 0);
  repo.write("f.txt", "both\n");
  repo.git({"add", "f.txt"});
  r = run_client(env, {"--invoke", root_id, "continue-rebase"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(repo.exists(".git/rebase-merge"));
  EXPECT_EQ(repo.git({"log", "--format=%s"}), "topic two\ntopic one\nmain moves\nbase\n");

  // `rev-parse` prints 40 hex digits and a newline, so `substr(0, 40)` keeps the full id. HEAD~2
  // here is "main moves", the base of the two topic commits.
  const std::string base = repo.git({"rev-parse", "HEAD~2"}).substr(0, 40);
  const std::string todo = "pick " + repo.git({"rev-parse", "HEAD"}).substr(0, 40) + "\nfixup " +
                           repo.git({"rev-parse", "HEAD~1"}).substr(0, 40) + "\n";
  r = run_client(env, {"--invoke", "git_client.commit:" + base, "interactive-rebase", todo});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(repo.git({"log", "--format=%s"}), "topic two\nmain moves\nbase\n");
  EXPECT_EQ(repo.read("f.txt"), "both\n");
  EXPECT_EQ(repo.git({"status", "--porcelain=v2"}), "");
}

// Staging lines through the real program: the diff item lists the line
// actions and --invoke stages and discards the lines it names, or refuses a
// line that is not a change and leaves everything as it was.
TEST(BinaryModesTest, InvokeLineActionsAsGitAppliesThem) {
  TestRepo repo;
  repo.commit_files({{"a.txt", "one\ntwo\nthree\nfour\n"}}, "base");
  repo.write("a.txt", "one\nTWO\nthree\nFOUR\n");
  const std::vector<std::string> env{"GIT_CLIENT_REPO=" + repo.str()};
  // This id names the unstaged diff of a.txt. The line specs below use -N for line N of the old
  // side and +N for line N of the new side.
  const std::string item = "git_client.diff:unstaged:612e747874";
  const RunResult listed = run_client(env, {"--list-resources"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  for (const char* part : {R"("name":"stage-lines")", R"("name":"discard-lines")"})
    EXPECT_NE(listed.out.find(part), std::string::npos) << part;

  const RunResult refused = run_client(env, {"--invoke", item, "stage-lines", "+3"});
  EXPECT_NE(refused.status, 0);
  EXPECT_NE((refused.out + refused.err).find("line +3 of a.txt is not an added line"),
            std::string::npos)
      << refused.out << refused.err;
  EXPECT_EQ(repo.git({"diff", "--cached"}), "");

  RunResult r = run_client(env, {"--invoke", item, "stage-lines", "-2,+2"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(repo.git({"show", ":a.txt"}), "one\nTWO\nthree\nfour\n");
  // Discarding the line-4 pair restores "four" in the working tree. What remains is exactly the
  // staged change, which is why the status is "M " with nothing unstaged.
  r = run_client(env, {"--invoke", item, "discard-lines", "-4,+4"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(repo.read("a.txt"), "one\nTWO\nthree\nfour\n");
  EXPECT_EQ(repo.git({"status", "--porcelain=v1"}), "M  a.txt\n");
}

}  // namespace
