// Stage and discard on tracked paths whose leading directory has been
// replaced by a symbolic link, cross-checked with git: nothing is read or
// written through the link.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/index_ops.h"
#include "engine/line_ops.h"
#include "support/repo_fixture.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::TestRepo;

std::string index_and_status(const TestRepo& repo) {
  return "index:\n" + repo.git({"ls-files", "-s", "-z"}) + "\nstatus:\n" +
         repo.git({"status", "--porcelain=v2", "-z", "--untracked-files=all"});
}

// dir/b.txt and dir/c.txt tracked; then dir is replaced by a link to a
// directory holding a b.txt of its own, outside the repository or inside.
struct LinkedRepo {
  TempDir outside{"gc-outside"};
  TestRepo repo;
  explicit LinkedRepo(bool link_inside) : inside(link_inside) {
    repo.write("a.txt", "a\n");
    repo.write("dir/b.txt", "one\ntwo\nthree\n");
    repo.write("dir/c.txt", "see\n");
    repo.git({"add", "-A"});
    repo.git({"commit", "-q", "-m", "base"});
    fs::remove_all(repo.path() / "dir");
    const fs::path target = link_inside ? repo.path() / "elsewhere" : outside.path();
    fs::create_directories(target);
    testing_support::write_bytes(target / "b.txt", "one\nTWO\nthree\n");
    // Inside: a relative link, so that two such repositories stage the same link.
    fs::create_symlink(link_inside ? fs::path("elsewhere") : target, repo.path() / "dir");
  }
  fs::path target() const {
    return repo.path() / (inside ? fs::path("elsewhere") : outside.path());
  }
  bool inside;
};

using Op = std::function<gitclient::Status(const std::string&)>;
struct RefusedCase {
  const char* name;
  Op op;
  std::vector<std::string> git;  // git's own command, refused just the same (empty: none)
};

class BeyondSymlink : public ::testing::TestWithParam<std::tuple<RefusedCase, bool>> {};

TEST_P(BeyondSymlink, RefusesAndChangesNothing) {
  const auto& [c, inside] = GetParam();
  LinkedRepo l(inside);
  const std::string before = l.repo.state_fingerprint();
  const std::string target_before = testing_support::read_bytes(l.target() / "b.txt");

  const gitclient::Status result = c.op(l.repo.str());
  ASSERT_FALSE(result.ok()) << "the operation went through the link";
  EXPECT_NE(result.error().chain().find("beyond a symbolic link"), std::string::npos)
      << result.error().chain();
  EXPECT_EQ(l.repo.state_fingerprint(), before);
  EXPECT_EQ(testing_support::read_bytes(l.target() / "b.txt"), target_before);
  EXPECT_TRUE(fs::is_symlink(l.repo.path() / "dir"));
  if (!c.git.empty()) {
    const auto git = l.repo.git_result(c.git);
    EXPECT_NE(git.status, 0) << "git accepts it: " << git.out;
    EXPECT_NE(git.err.find("beyond a symbolic link"), std::string::npos) << git.err;
    EXPECT_EQ(l.repo.state_fingerprint(), before);
  }
}

const RefusedCase kRefused[] = {
    {"stage_file",
     [](const std::string& r) { return gitclient::stage_file(r, "dir/b.txt"); },
     {"add", "--", "dir/b.txt"}},
    {"stage_deleted_file",
     [](const std::string& r) { return gitclient::stage_file(r, "dir/c.txt"); },
     {"add", "-A", "--", "dir/c.txt"}},
    {"stage_hunk",
     [](const std::string& r) { return gitclient::stage_hunk(r, "dir/b.txt", 0); },
     {}},
    {"discard_hunk",
     [](const std::string& r) { return gitclient::discard_hunk(r, "dir/b.txt", 0); },
     {}},
    // Staging lines.
    {"stage_lines",
     [](const std::string& r) {
       return gitclient::stage_lines(r, "dir/b.txt", *gitclient::parse_line_selection("+2"));
     },
     {}},
    {"discard_lines",
     [](const std::string& r) {
       return gitclient::discard_lines(r, "dir/b.txt", *gitclient::parse_line_selection("-1"));
     },
     {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, BeyondSymlink,
                         ::testing::Combine(::testing::ValuesIn(kRefused), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "_inside" : "_outside");
                         });

class DiscardThroughSymlink : public ::testing::TestWithParam<bool> {};

// Like `git restore`: the link gives way to a real directory holding the
// index version; the link's target is left as it was.
TEST_P(DiscardThroughSymlink, ReplacesTheLinkLikeGitRestore) {
  LinkedRepo ours(GetParam());
  LinkedRepo theirs(GetParam());
  const std::string target_before = testing_support::read_bytes(ours.target() / "b.txt");

  const gitclient::Status result = gitclient::discard_file(ours.repo.str(), "dir/b.txt");
  ASSERT_TRUE(result.ok()) << result.error().chain();
  theirs.repo.git({"restore", "--", "dir/b.txt"});

  EXPECT_EQ(testing_support::read_bytes(ours.target() / "b.txt"), target_before);
  EXPECT_FALSE(fs::is_symlink(ours.repo.path() / "dir"));
  EXPECT_EQ(ours.repo.read("dir/b.txt"), "one\ntwo\nthree\n");
  EXPECT_EQ(index_and_status(ours.repo), index_and_status(theirs.repo));
}

INSTANTIATE_TEST_SUITE_P(Cases, DiscardThroughSymlink, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "inside" : "outside"; });

// `git add -A` stages the link and the deletions behind it without reading
// through the link; stage-all agrees.
TEST(StageAllWithSymlinkedDir, AgreesWithGitAddAll) {
  LinkedRepo ours(true);
  LinkedRepo theirs(true);
  const gitclient::Status result = gitclient::stage_all(ours.repo.str());
  ASSERT_TRUE(result.ok()) << result.error().chain();
  theirs.repo.git({"add", "-A"});
  EXPECT_EQ(ours.repo.git({"ls-files", "-s"}), theirs.repo.git({"ls-files", "-s"}));
}

}  // namespace
