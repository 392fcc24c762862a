// Filter drivers (`filter=<driver>` in .gitattributes with
// `filter.<driver>.clean/smudge/required` in the configuration) run on
// stage, discard and checkout as git runs them; a required driver that
// cannot run refuses the operation. Every case is cross-checked with git.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/branch_ops.h"
#include "engine/filter_driver.h"
#include "engine/index_ops.h"
#include "engine/snapshot.h"
#include "engine/stash_ops.h"
#include "support/repo_fixture.h"

namespace {

using testing_support::TestRepo;

struct Driver {
  std::string clean;
  std::string smudge;
  std::string process;
  bool required = false;
};

// A committed .gitattributes sending *.txt through driver "conv", and the
// driver's configuration.
void configure(TestRepo& repo, const Driver& driver) {
  repo.commit_files({{".gitattributes", "*.txt filter=conv\n"}}, "attributes");
  if (!driver.clean.empty()) repo.git({"config", "filter.conv.clean", driver.clean});
  if (!driver.smudge.empty()) repo.git({"config", "filter.conv.smudge", driver.smudge});
  if (!driver.process.empty()) repo.git({"config", "filter.conv.process", driver.process});
  if (driver.required) repo.git({"config", "filter.conv.required", "true"});
}

const Driver kUpper{"tr a-z A-Z", "tr A-Z a-z", "", true};

// A long-running filter process (git's protocol, version 2) that upper-cases
// on clean and lower-cases on smudge, serving any number of files.
constexpr const char* kProcessFilter = R"(import sys
inp, out = sys.stdin.buffer, sys.stdout.buffer
def read():
    head = inp.read(4)
    if len(head) < 4:
        sys.exit(0)
    n = int(head, 16)
    return None if n == 0 else inp.read(n - 4)
def until_flush():
    packets = []
    while True:
        p = read()
        if p is None:
            return packets
        packets.append(p)
def write(data):
    out.write(b'%04x' % (len(data) + 4) + data)
def flush():
    out.write(b'0000')
until_flush()
write(b'git-filter-server\n'); write(b'version=2\n'); flush()
until_flush()
write(b'capability=clean\n'); write(b'capability=smudge\n'); flush(); out.flush()
while True:
    command = until_flush()
    content = b''.join(until_flush())
    clean = b'command=clean\n' in command
    if sys.argv[1:] == ['error']:
        write(b'status=error\n'); flush(); out.flush()
        continue
    write(b'status=success\n'); flush()
    for at in range(0, len(content), 65516):
        chunk = content[at:at + 65516]
        write(chunk.upper() if clean else chunk.lower())
    flush(); flush(); out.flush()
)";

// The same process answering status=error for every file.
constexpr const char* kErrorProcess = "python3 .git/filter.py error";

// Driver "conv" as the process above, written into the repository's .git.
Driver process_driver(TestRepo& repo, bool required) {
  repo.write(".git/filter.py", kProcessFilter);
  return Driver{"", "", "python3 .git/filter.py", required};
}

TEST(FilterDriver, StageStoresWhatTheCleanFilterGivesLikeGitAdd) {
  TestRepo ours, theirs;
  for (TestRepo* repo : {&ours, &theirs}) {
    configure(*repo, kUpper);
    repo->write("secret.txt", "password\n");
    repo->write("plain.md", "as is\n");
  }
  for (const char* file : {"secret.txt", "plain.md"}) {
    const gitclient::Status staged = gitclient::stage_file(ours.str(), file);
    ASSERT_TRUE(staged.ok()) << staged.error().chain();
  }
  theirs.git({"add", "secret.txt", "plain.md"});
  EXPECT_EQ(ours.git({"cat-file", "-p", ":secret.txt"}), "PASSWORD\n");
  EXPECT_EQ(ours.git({"ls-files", "-s"}), theirs.git({"ls-files", "-s"}));
  // The working file still matches its (cleaned) index version.
  EXPECT_EQ(ours.git({"status", "--porcelain=v2"}), theirs.git({"status", "--porcelain=v2"}));
  const auto loaded = gitclient::load_snapshot(ours.str());
  ASSERT_TRUE(loaded.has_value());
  EXPECT_TRUE(loaded->snapshot.unstaged.empty());
}

TEST(FilterDriver, StageAllRunsTheCleanFilter) {
  TestRepo ours, theirs;
  for (TestRepo* repo : {&ours, &theirs}) {
    configure(*repo, kUpper);
    repo->write("a.txt", "alpha\n");
    repo->write("dir/b.txt", "beta\n");
  }
  const gitclient::Status staged = gitclient::stage_all(ours.str());
  ASSERT_TRUE(staged.ok()) << staged.error().chain();
  theirs.git({"add", "-A"});
  EXPECT_EQ(ours.git({"cat-file", "-p", ":dir/b.txt"}), "BETA\n");
  EXPECT_EQ(ours.git({"ls-files", "-s"}), theirs.git({"ls-files", "-s"}));
}

// %f becomes the path as one shell word, whatever the name holds.
TEST(FilterDriver, PercentFIsThePathQuoted) {
  TestRepo ours, theirs;
  const std::string name = "it's $(touch pwned); `id` \"x\".txt";
  const Driver path_echo{"cat; printf '[%%s]' %f", "", "", true};
  for (TestRepo* repo : {&ours, &theirs}) {
    configure(*repo, path_echo);
    repo->write(name, "content\n");
  }
  const gitclient::Status staged = gitclient::stage_file(ours.str(), name);
  ASSERT_TRUE(staged.ok()) << staged.error().chain();
  theirs.git({"add", "--", name});
  EXPECT_EQ(ours.git({"cat-file", "-p", ":" + name}), "content\n[" + name + "]");
  EXPECT_EQ(ours.git({"ls-files", "-s"}), theirs.git({"ls-files", "-s"}));
  EXPECT_FALSE(ours.exists("pwned"));
  EXPECT_EQ(gitclient::expand_filter_command("a %f %% %x", "b'c"), "a 'b'\\''c' % %x");
}

TEST(FilterDriver, DiscardWritesWhatTheSmudgeFilterGivesLikeGitRestore) {
  TestRepo ours, theirs;
  for (TestRepo* repo : {&ours, &theirs}) {
    configure(*repo, kUpper);
    repo->commit_files({{"a.txt", "hello\n"}}, "a");
    repo->git({"cat-file", "-p", "HEAD:a.txt"});
    repo->write("a.txt", "edited\n");
  }
  const gitclient::Status discarded = gitclient::discard_file(ours.str(), "a.txt");
  ASSERT_TRUE(discarded.ok()) << discarded.error().chain();
  theirs.git({"restore", "a.txt"});
  EXPECT_EQ(theirs.read("a.txt"), "hello\n");
  EXPECT_EQ(ours.read("a.txt"), theirs.read("a.txt"));
  EXPECT_EQ(ours.git({"show", "HEAD:a.txt"}), "HELLO\n");
  EXPECT_EQ(ours.git({"status", "--porcelain=v2"}), "");
}

struct StageCase {
  const char* name;
  Driver driver;
  bool refused;  // git add refuses it just the same
};

void PrintTo(const StageCase& c, std::ostream* os) {
  *os << c.name;
}

class FilterDriverStage : public ::testing::TestWithParam<StageCase> {};

// A required driver that cannot run refuses and leaves the index alone (the
// content is never stored unfiltered); a driver that is not required and
// fails stores the content unchanged. Both as git add.
TEST_P(FilterDriverStage, AsGitAdd) {
  const StageCase& c = GetParam();
  TestRepo ours, theirs;
  for (TestRepo* repo : {&ours, &theirs}) {
    repo->write(".git/filter.py", kProcessFilter);
    configure(*repo, c.driver);
    repo->write("secret.txt", "password\n");
  }
  const std::string before = ours.state_fingerprint();
  const gitclient::Status staged = gitclient::stage_file(ours.str(), "secret.txt");
  const auto git_add = theirs.git_result({"add", "secret.txt"});
  EXPECT_EQ(git_add.status != 0, c.refused) << git_add.err;
  EXPECT_EQ(!staged.ok(), c.refused);
  if (c.refused) {
    EXPECT_NE(staged.error().chain().find("secret.txt: clean filter 'conv' failed"),
              std::string::npos)
        << staged.error().chain();
    EXPECT_EQ(ours.state_fingerprint(), before);
  }
  EXPECT_EQ(ours.git({"ls-files", "-s"}), theirs.git({"ls-files", "-s"}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FilterDriverStage,
    ::testing::Values(
        StageCase{"RequiredFails", {"false", "cat", "", true}, true},
        StageCase{"RequiredMissingProgram", {"no-such-filter-program", "cat", "", true}, true},
        StageCase{"RequiredWithoutCleanCommand", {"", "cat", "", true}, true},
        StageCase{"RequiredProcessOnly", {"", "", "no-such-filter-program", true}, true},
        StageCase{"NotRequiredFails", {"false", "cat", "", false}, false},
        StageCase{"NotRequiredMissingProgram", {"no-such-filter-program", "", "", false}, false},
        StageCase{"RequiredProcessAnswersError", {"", "", kErrorProcess, true}, true},
        StageCase{"NotRequiredProcessAnswersError", {"", "", kErrorProcess, false}, false}),
    [](const ::testing::TestParamInfo<StageCase>& info) { return std::string(info.param.name); });

// A required smudge filter that fails refuses the discard, and the working
// file keeps its edit (git restore fails too).
TEST(FilterDriver, DiscardRefusedWhenRequiredSmudgeFails) {
  TestRepo ours, theirs;
  for (TestRepo* repo : {&ours, &theirs}) {
    configure(*repo, Driver{"cat", "false", "", true});
    repo->commit_files({{"a.txt", "hello\n"}}, "a");
    repo->write("a.txt", "edited\n");
  }
  const std::string before = ours.state_fingerprint();
  const gitclient::Status discarded = gitclient::discard_file(ours.str(), "a.txt");
  ASSERT_FALSE(discarded.ok());
  EXPECT_NE(discarded.error().chain().find("a.txt: smudge filter 'conv' failed"), std::string::npos)
      << discarded.error().chain();
  EXPECT_EQ(ours.read("a.txt"), "edited\n");
  EXPECT_EQ(ours.state_fingerprint(), before);
  EXPECT_NE(theirs.git_result({"restore", "a.txt"}).status, 0);
}

// The long-running protocol, preferred over clean and smudge commands as
// git prefers it: stage stores and discard writes what git add and git
// restore give with the same process.
TEST(FilterDriver, ProcessFilterRunsLikeGit) {
  TestRepo ours, theirs;
  for (TestRepo* repo : {&ours, &theirs}) {
    Driver driver = process_driver(*repo, true);
    driver.clean = "cat";
    driver.smudge = "cat";
    configure(*repo, driver);
    repo->write("a.txt", "MiXed\n");
    repo->write("big.txt", std::string(200000, 'q'));
  }
  for (const char* file : {"a.txt", "big.txt"}) {
    const gitclient::Status staged = gitclient::stage_file(ours.str(), file);
    ASSERT_TRUE(staged.ok()) << staged.error().chain();
  }
  theirs.git({"add", "a.txt", "big.txt"});
  EXPECT_EQ(ours.git({"cat-file", "-p", ":a.txt"}), "MIXED\n");
  EXPECT_EQ(ours.git({"ls-files", "-s"}), theirs.git({"ls-files", "-s"}));

  for (TestRepo* repo : {&ours, &theirs}) repo->write("a.txt", "edited\n");
  const gitclient::Status discarded = gitclient::discard_file(ours.str(), "a.txt");
  ASSERT_TRUE(discarded.ok()) << discarded.error().chain();
  theirs.git({"restore", "a.txt"});
  EXPECT_EQ(theirs.read("a.txt"), "mixed\n");
  EXPECT_EQ(ours.read("a.txt"), theirs.read("a.txt"));
}

// Branch "other" changes a.txt; HEAD stays on main.
void make_other_branch(TestRepo& repo) {
  repo.commit_files({{"a.txt", "hello\n"}}, "a");
  repo.git({"checkout", "-q", "-b", "other"});
  repo.commit_files({{"a.txt", "other side\n"}}, "other");
  repo.git({"checkout", "-q", "main"});
}

TEST(FilterDriver, CheckoutWritesWhatTheSmudgeFilterGivesLikeGitCheckout) {
  TestRepo ours, theirs;
  for (TestRepo* repo : {&ours, &theirs}) {
    configure(*repo, kUpper);
    make_other_branch(*repo);
  }
  const gitclient::Status switched = gitclient::checkout_branch(ours.str(), "other");
  ASSERT_TRUE(switched.ok()) << switched.error().chain();
  theirs.git({"checkout", "-q", "other"});
  EXPECT_EQ(theirs.read("a.txt"), "other side\n");
  EXPECT_EQ(ours.read("a.txt"), theirs.read("a.txt"));
  EXPECT_EQ(ours.git({"status", "--porcelain=v2"}), "");
}

// A required smudge filter that fails refuses the checkout before any file
// is written; git stops with an error too.
TEST(FilterDriver, CheckoutRefusedWhenRequiredSmudgeFails) {
  TestRepo ours, theirs;
  for (TestRepo* repo : {&ours, &theirs}) {
    configure(*repo, Driver{"cat", "cat", "", true});
    make_other_branch(*repo);
    repo->git({"config", "filter.conv.smudge", "false"});
  }
  const std::string before = ours.state_fingerprint();
  const gitclient::Status switched = gitclient::checkout_branch(ours.str(), "other");
  ASSERT_FALSE(switched.ok());
  EXPECT_NE(switched.error().chain().find("a.txt: smudge filter 'conv' failed"), std::string::npos)
      << switched.error().chain();
  EXPECT_EQ(ours.read("a.txt"), "hello\n");
  EXPECT_EQ(ours.state_fingerprint(), before);
  EXPECT_NE(theirs.git_result({"checkout", "-q", "other"}).status, 0);
}

// Stashing resets the working tree and applying a stash writes it: with a
// required smudge filter that fails, both refuse and change nothing, rather
// than leave files emptied behind a reported success.
TEST(FilterDriver, StashRefusedWhenRequiredSmudgeFails) {
  TestRepo repo;
  configure(repo, Driver{"cat", "cat", "", true});
  repo.commit_files({{"a.txt", "hello\n"}}, "a");
  repo.write("a.txt", "stashed edit\n");
  repo.git({"stash", "-q"});
  repo.write("a.txt", "edit\n");
  repo.git({"config", "filter.conv.smudge", "false"});

  // Settled on both sides: an entry git left racily clean (its stash and
  // this write can share a timestamp) may be refreshed by any look.
  const std::string before = repo.settled_fingerprint();
  const auto saved = gitclient::save_stash(repo.str(), "wip");
  ASSERT_FALSE(saved.ok());
  EXPECT_NE(saved.error().chain().find("a.txt: smudge filter 'conv' failed"), std::string::npos)
      << saved.error().chain();
  EXPECT_EQ(repo.read("a.txt"), "edit\n");
  EXPECT_EQ(repo.settled_fingerprint(), before);

  repo.git({"checkout", "--", "a.txt"}, false);  // git cannot restore it either
  repo.write("a.txt", "hello\n");
  const std::string clean = repo.settled_fingerprint();
  const gitclient::Status applied = gitclient::apply_stash(repo.str(), 0);
  ASSERT_FALSE(applied.ok());
  EXPECT_NE(applied.error().chain().find("a.txt: smudge filter 'conv' failed"), std::string::npos)
      << applied.error().chain();
  EXPECT_EQ(repo.read("a.txt"), "hello\n");
  EXPECT_EQ(repo.settled_fingerprint(), clean);
}

}  // namespace
