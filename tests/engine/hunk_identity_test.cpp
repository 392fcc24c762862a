// Hunk actions carry the patch text they were picked from: applied while the
// file's diff is still that text, refused with "the file changed; look
// again" (changing nothing) once it is not.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "engine/index_ops.h"
#include "engine/snapshot.h"
#include "support/repo_fixture.h"

namespace {

using testing_support::TestRepo;

const char* const kBase = "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14\n15\n16\n";
// Two hunks against kBase: line 2 and line 15 changed.
const char* const kTwoHunks = "1\nTWO\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14\nFIFTEEN\n16\n";
// A third change above both: hunk 1 of the new diff is the old hunk 0.
const char* const kThreeHunks =
    "1\nTWO\n3\n4\n5\n6\n7\nEIGHT\n9\n10\n11\n12\n13\n14\nFIFTEEN\n16\n";

std::string shown_text(const TestRepo& repo, const std::string& path, bool staged) {
  const auto loaded = gitclient::load_snapshot(repo.str());
  if (!loaded) return {};
  const auto it = loaded->diffs.find(gitclient::FileDiffKey{path, staged});
  if (it == loaded->diffs.end() || it->second.text == nullptr) return {};
  return *it->second.text;
}

struct IdentityCase {
  const char* name;
  bool staged;  // which side the hunk was picked from
  std::function<gitclient::Status(const std::string&, const std::optional<std::string>&)> op;
};

void PrintTo(const IdentityCase& c, std::ostream* os) {
  *os << c.name;
}

// a.txt: kTwoHunks staged for the unstage case, in the working tree otherwise.
void setup(TestRepo& repo, bool staged) {
  repo.write("a.txt", kBase);
  repo.git({"add", "a.txt"});
  repo.git({"commit", "-q", "-m", "base"});
  repo.write("a.txt", kTwoHunks);
  if (staged) repo.git({"add", "a.txt"});
  repo.date_back_working_files();
}

// The same change made behind the window's back: another edit, staged too
// on the staged side.
void change_behind(TestRepo& repo, bool staged) {
  repo.write("a.txt", kThreeHunks);
  if (staged) repo.git({"add", "a.txt"});
}

class HunkIdentity : public ::testing::TestWithParam<IdentityCase> {};

TEST_P(HunkIdentity, AppliesWhileTheDiffIsWhatWasSeen) {
  const IdentityCase& c = GetParam();
  TestRepo repo;
  setup(repo, c.staged);
  const std::string seen = shown_text(repo, "a.txt", c.staged);
  ASSERT_NE(seen, "");
  const std::string before = repo.settled_fingerprint();
  const gitclient::Status result = c.op(repo.str(), seen);
  ASSERT_TRUE(result.ok()) << result.error().chain();
  EXPECT_NE(repo.state_fingerprint(), before);
}

TEST_P(HunkIdentity, RefusesOnceTheFileChanged) {
  const IdentityCase& c = GetParam();
  TestRepo repo;
  setup(repo, c.staged);
  const std::string seen = shown_text(repo, "a.txt", c.staged);
  change_behind(repo, c.staged);
  const std::string before = repo.settled_fingerprint();
  const gitclient::Status result = c.op(repo.str(), seen);
  ASSERT_FALSE(result.ok()) << "applied a hunk of a diff the user never saw";
  EXPECT_EQ(result.error().text(), "the file changed; look again");
  EXPECT_EQ(repo.state_fingerprint(), before);
  EXPECT_EQ(repo.read("a.txt"), kThreeHunks);
  EXPECT_FALSE(repo.exists(".git/index.lock"));
}

INSTANTIATE_TEST_SUITE_P(
    Ops, HunkIdentity,
    ::testing::Values(IdentityCase{"stage_hunk", false,
                                   [](const std::string& r, const std::optional<std::string>& s) {
                                     return gitclient::stage_hunk(r, "a.txt", 1, false, s);
                                   }},
                      IdentityCase{"unstage_hunk", true,
                                   [](const std::string& r, const std::optional<std::string>& s) {
                                     return gitclient::unstage_hunk(r, "a.txt", 1, s);
                                   }},
                      IdentityCase{"discard_hunk", false,
                                   [](const std::string& r, const std::optional<std::string>& s) {
                                     return gitclient::discard_hunk(r, "a.txt", 1, s);
                                   }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HunkIdentityUntracked, StagingTheShownNewFileWorks) {
  TestRepo repo;
  repo.write("a.txt", kBase);
  repo.git({"add", "a.txt"});
  repo.git({"commit", "-q", "-m", "base"});
  repo.write("new dir/n.txt", "n\n");
  const std::string seen = shown_text(repo, "new dir/n.txt", false);
  ASSERT_NE(seen, "");
  const gitclient::Status result =
      gitclient::stage_hunk(repo.str(), "new dir/n.txt", 0, false, seen);
  ASSERT_TRUE(result.ok()) << result.error().chain();
  EXPECT_EQ(repo.git({"status", "--porcelain=v1"}), "A  \"new dir/n.txt\"\n");
}

}  // namespace
