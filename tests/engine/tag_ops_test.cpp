// Creating and deleting tags, cross-checked with git tag.
#include "engine/tag_ops.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/repo_fixture.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TestRepo;
using testing_support::trim_newlines;

void copy_repo(const TestRepo& from, const TestRepo& to) {
  fs::copy(from.path(), to.path(), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

// Two commits, so that HEAD~1 names a commit other than HEAD.
void two_commits(TestRepo& repo) {
  repo.commit_files({{"a.txt", "a\n"}}, "first");
  repo.commit_files({{"a.txt", "b\n"}}, "second");
}

TEST(CreateTag, LightweightOnHeadAndOnACommitLikeGitTag) {
  TestRepo ours;
  two_commits(ours);
  TestRepo theirs(false);
  copy_repo(ours, theirs);
  const std::string first = trim_newlines(ours.git({"rev-parse", "HEAD~1"}));

  // With neither a target nor a message, this makes a lightweight tag at HEAD and returns the
  // commit it points at.
  auto head = gitclient::create_tag(ours.str(), "v1", std::nullopt, std::nullopt);
  ASSERT_TRUE(head.ok()) << head.error().chain();
  EXPECT_EQ(*head, ours.head());
  auto old = gitclient::create_tag(ours.str(), "v0", first, std::nullopt);
  ASSERT_TRUE(old.ok()) << old.error().chain();
  EXPECT_EQ(*old, first);
  theirs.git({"tag", "v1"});
  theirs.git({"tag", "v0", first});

  // objecttype shows that each tag ref points straight at a commit and not at a tag object.
  EXPECT_EQ(
      ours.git({"for-each-ref", "refs/tags", "--format=%(refname) %(objecttype) %(objectname)"}),
      theirs.git({"for-each-ref", "refs/tags", "--format=%(refname) %(objecttype) %(objectname)"}));
  EXPECT_EQ(ours.git({"tag", "-n"}), theirs.git({"tag", "-n"}));
}

TEST(CreateTag, AnnotatedCarriesTaggerAndCleanedMessageLikeGitTagA) {
  TestRepo ours;
  two_commits(ours);
  TestRepo theirs(false);
  copy_repo(ours, theirs);
  // The message includes a comment line, trailing spaces and runs of blank lines, all of which the
  // engine must clean up exactly as git does for -m.
  const std::string message = "# a comment\nRelease one  \n\n\nWith notes\n\n";
  auto tagged = gitclient::create_tag(ours.str(), "v1.0", "HEAD~1", message);
  ASSERT_TRUE(tagged.ok()) << tagged.error().chain();
  theirs.git({"tag", "-a", "v1.0", "-m", message, "HEAD~1"});

  // A message makes an annotated tag, so the ref points at a tag object.
  EXPECT_EQ(ours.git({"cat-file", "-t", "v1.0"}), "tag\n");
  const std::string ours_tag = ours.git({"cat-file", "-p", "v1.0"});
  const std::string theirs_tag = theirs.git({"cat-file", "-p", "v1.0"});
  // Object, type, tag name and message agree; the tagger line differs only
  // in its time.
  auto without_tagger = [](std::string s) {
    const auto at = s.find("tagger ");
    const auto end = s.find('\n', at);
    // This keeps "tagger Name <email>" and drops the time and zone that follow. For example,
    // "tagger T <t@x> <time> <zone>" becomes "tagger T <t@x>", since the two twins tag at
    // different moments.
    const std::string who = s.substr(at, s.find('>', at) + 1 - at);
    return s.replace(at, end - at, who);
  };
  EXPECT_EQ(without_tagger(ours_tag), without_tagger(theirs_tag));
  // The identity comes from the fixture's configuration, not from git's defaults.
  EXPECT_NE(ours_tag.find("tagger Test User <test@example.com>"), std::string::npos) << ours_tag;
  EXPECT_EQ(ours.git({"tag", "-n9"}), theirs.git({"tag", "-n9"}));
  EXPECT_EQ(ours.git({"rev-parse", "v1.0^{commit}"}), theirs.git({"rev-parse", "v1.0^{commit}"}));
}

struct Refusal {
  std::string name;
  std::string tag;
  std::string reason;
};

void PrintTo(const Refusal& c, std::ostream* os) {
  *os << c.name;
}

class CreateTagRefused : public ::testing::TestWithParam<Refusal> {};

TEST_P(CreateTagRefused, LikeGitAndCreatesNothing) {
  TestRepo repo;
  two_commits(repo);
  // Created first so that the "existing" case has a name to collide with.
  repo.git({"tag", "taken"});
  const std::string refs = repo.git({"for-each-ref"});
  const auto created =
      gitclient::create_tag(repo.str(), GetParam().tag, std::nullopt, std::nullopt);
  ASSERT_FALSE(created.ok());
  EXPECT_EQ(created.error().reason(), GetParam().reason);
  EXPECT_EQ(repo.git({"for-each-ref"}), refs);
  // git also rejects every one of these names, which shows the engine refuses no more and no less
  // than git does.
  EXPECT_NE(repo.git_result({"tag", GetParam().tag}).status, 0) << "git took " << GetParam().tag;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CreateTagRefused,
    ::testing::Values(
        Refusal{"existing", "taken", "create tag taken: tag 'taken' already exists"},
        Refusal{"double_dot", "a..b", "create tag a..b: 'a..b' is not a valid tag name"},
        Refusal{"space", "a b", "create tag a b: 'a b' is not a valid tag name"},
        Refusal{"lock_suffix", "x.lock", "create tag x.lock: 'x.lock' is not a valid tag name"},
        Refusal{"leading_dash", "-x", "create tag -x: '-x' is not a valid tag name"},
        Refusal{"trailing_slash", "x/", "create tag x/: 'x/' is not a valid tag name"},
        Refusal{"at_brace", "a@{b", "create tag a@{b: 'a@{b' is not a valid tag name"}),
    [](const auto& info) { return info.param.name; });

TEST(CreateTag, MessageOfOnlyCommentsLeavesAnEmptyOneLikeGit) {
  TestRepo ours;
  two_commits(ours);
  TestRepo theirs(false);
  copy_repo(ours, theirs);
  ASSERT_TRUE(gitclient::create_tag(ours.str(), "v1", std::nullopt, "# nothing\n").ok());
  theirs.git({"tag", "-a", "v1", "-m", "# nothing\n"});
  EXPECT_EQ(ours.git({"cat-file", "-t", "v1"}), "tag\n");
  const std::string object = ours.git({"cat-file", "-p", "v1"});
  const std::string git_object = theirs.git({"cat-file", "-p", "v1"});
  // Alike but for the tagger's time.
  EXPECT_EQ(object.substr(0, object.find("tagger")),
            git_object.substr(0, git_object.find("tagger")));
  // Compares everything from the end of the tagger line onward, which is the message part that
  // remains after only comments are stripped.
  EXPECT_EQ(object.substr(object.find('\n', object.find("tagger"))),
            git_object.substr(git_object.find('\n', git_object.find("tagger"))));
}

TEST(DeleteTag, LikeGitTagD) {
  TestRepo repo;
  two_commits(repo);
  repo.git({"tag", "light"});
  repo.git({"tag", "-a", "heavy", "-m", "annotated"});
  // For an annotated tag, the ref resolves to the tag object's id, not to the commit's.
  const std::string heavy = trim_newlines(repo.git({"rev-parse", "refs/tags/heavy"}));
  auto deleted = gitclient::delete_tag(repo.str(), "heavy");
  ASSERT_TRUE(deleted.ok()) << deleted.error().chain();
  EXPECT_EQ(*deleted, heavy) << "the tag object's id, as git tag -d reports it";
  deleted = gitclient::delete_tag(repo.str(), "light");
  ASSERT_TRUE(deleted.ok());
  // A lightweight tag reports the commit it pointed at, which here is HEAD.
  EXPECT_EQ(*deleted, repo.head());
  EXPECT_EQ(repo.git({"tag", "-n"}), "");
  // Deleting the same tag a second time fails, just as git's tag -d does.
  const auto missing = gitclient::delete_tag(repo.str(), "light");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().reason(), "delete tag light: tag 'light' not found");
  EXPECT_NE(repo.git_result({"tag", "-d", "light"}).status, 0);
}

}  // namespace
