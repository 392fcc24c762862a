// The command-line modes through the real program: the scripted commit, the
// narrow shot and the shell's full-size screenshot.
#include <gtest/gtest.h>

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
  argv.insert(argv.end(), vars.begin(), vars.end());
  argv.push_back(GIT_CLIENT_BINARY);
  argv.insert(argv.end(), args.begin(), args.end());
  return testing_support::run(argv, cwd);
}

TEST(BinaryModesTest, StageCommitCommitsAndPrintsTheShortId) {
  TestRepo repo;
  repo.commit_files({{"a.txt", "one\n"}}, "initial");
  repo.write("a.txt", "two\n");
  repo.write("b.txt", "new\n");
  const RunResult r =
      run_client({"GIT_CLIENT_REPO=" + repo.str()}, {"--stage-commit", "From the command line"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string short_id = repo.git({"rev-parse", "--short=7", "HEAD"}).substr(0, 7);
  EXPECT_EQ(r.out, "git_client: committed " + short_id + " to " + repo.str() + "\n");
  EXPECT_EQ(repo.git({"log", "-1", "--format=%s"}), "From the command line\n");
  EXPECT_EQ(repo.git({"status", "--porcelain=v2"}), "");
  EXPECT_EQ(repo.git({"show", "--name-only", "--format=", "HEAD"}), "a.txt\nb.txt\n");
}

TEST(BinaryModesTest, StageCommitUsesTheCurrentDirectoryWithoutGitClientRepo) {
  TestRepo repo;
  repo.commit_files({{"a.txt", "one\n"}}, "initial");
  repo.write("a.txt", "two\n");
  const RunResult r = run_client({}, {"--stage-commit=Here"}, repo.str());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(repo.git({"log", "-1", "--format=%s"}), "Here\n");
}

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
  EXPECT_EQ(r.err.rfind(c.error_start, 0), 0u) << r.err;
  if (c.repository) {
    EXPECT_EQ(repo.git({"diff", "--cached", "--name-only"}), "a.txt\n");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Steps, StageCommitFailureTest,
    ::testing::Values(FailureCase{"NoRepository", false, "msg",
                                  "could not stage changes: no git repository at or above"},
                      FailureCase{"EmptyMessage", true, "",
                                  "could not create commit: empty commit message"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BinaryModesTest, ShotsNarrowWritesASixHundredEightyWideFrame) {
  TempDir dir;
  const std::string path = dir.str() + "/branches.png";
  const RunResult r = run_client({}, {"--shots-narrow", path, "--screen", "branches"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "git_client: wrote shot to " + path + "\n");
  EXPECT_EQ(png_size(path), (std::pair<uint32_t, uint32_t>{680, 860}));
}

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
  ASSERT_NE(repo.git_result({"merge", "-q", "side"}).status, 0);
  const std::vector<std::string> env{"GIT_CLIENT_REPO=" + repo.str()};

  const RunResult listed = run_client(env, {"--list-resources"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  for (const char* part :
       {R"("kind":"git_client.conflict")", R"("id":"git_client.conflict:662e747874")",
        R"("name":"take-ours")", R"("name":"take-theirs")", R"("name":"mark-resolved")",
        R"("name":"abort-merge")"}) {
    EXPECT_NE(listed.out.find(part), std::string::npos) << part;
  }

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

  std::string root_id = "git_client.repo:";
  for (const unsigned char c : repo.str() + "/") {
    static const char* digits = "0123456789abcdef";
    root_id += digits[c >> 4];
    root_id += digits[c & 15];
  }
  const RunResult aborted = run_client(env, {"--invoke", root_id, "abort-merge"});
  ASSERT_EQ(aborted.status, 0) << aborted.err;
  EXPECT_FALSE(repo.exists(".git/MERGE_HEAD"));
  EXPECT_EQ(repo.read("f.txt"), "main\n");
  EXPECT_EQ(repo.git({"status", "--porcelain=v2"}), "");
}

}  // namespace
