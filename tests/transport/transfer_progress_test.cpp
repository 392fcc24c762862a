// The progress of fetch, pull and push against lighttpd + git http-backend
// (and of a shallow clone's own fetch from a file:// remote), and what a
// cancel leaves: no pack, no reference moved here or on the server, a
// repository git fsck finds clean. A cancel asked before the transfer starts
// stops it at its first progress report, so nothing depends on timing.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "engine/remote_ops.h"
#include "engine/transfer_progress.h"
#include "http_test_support.h"

namespace {

using namespace http_test;
using gitclient::TransferPhase;
using gitclient::TransferProgress;

// Content that does not compress: the pack is as big as it is.
std::string incompressible(std::size_t size, unsigned seed) {
  // A fixed seed makes the bytes repeatable, and each test passes its own seed so each commits a
  // blob the other repositories do not already hold. Only the low 8 bits of each 32-bit draw are
  // kept.
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& b : bytes) b = static_cast<char>(random() & 0xff);
  return bytes;
}

// Lists every file in the pack directory, not just .pack files. Comparing the sets before and
// after shows any new pack, index or leftover file. fs::directory_iterator throws if the directory
// does not exist.
std::set<std::string> pack_files(const fs::path& repo) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(repo / ".git/objects/pack"))
    names.insert(entry.path().filename().string());
  return names;
}

// One line per reference with its object id, remote-tracking ones included, so a plain string
// comparison catches any reference that was added, removed or moved.
std::string all_refs(const fs::path& dir) {
  return git_in(dir, {"for-each-ref", "--format=%(refname) %(objectname)"});
}

void expect_fsck_clean(const fs::path& dir) {
  // EXPECT rather than ASSERT: a dirty repository fails the test with git's output, and the
  // remaining checks still run.
  RunResult r = run({"git", "fsck", "--no-progress"}, dir);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
}

class TransferProgressTest : public ::testing::Test {
 protected:
  // bare_ is built from server_.repos(), so server_ must be declared before bare_, and bare_
  // before work_. Members are built in declaration order, not in the order of this list.
  TransferProgressTest() : bare_(make_bare(server_.repos(), "project.git")) {
    seed_and_point(work_, bare_, server_.url("project.git"));
  }

  Lighttpd server_;
  fs::path bare_;
  TestRepo work_;
};

TEST_F(TransferProgressTest, FetchReportsReceivedObjectsAndBytes) {
  // 1 << 20 is 1 MiB of random bytes, so the pack carries at least that much and the
  // received_bytes check below has a floor to test against.
  commit_on_server(bare_, "big.bin", incompressible(1 << 20, 1), "big");
  TransferProgress progress;
  auto fetched = gitclient::fetch_report(work_.str(), "origin", false, &progress);
  ASSERT_TRUE(fetched.ok()) << fetched.error().chain();
  EXPECT_GT(progress.total_objects.load(), 0u);
  // Every announced object was counted as received, not only some of them.
  EXPECT_EQ(progress.received_objects.load(), progress.total_objects.load());
  EXPECT_GE(progress.received_bytes.load(), 1u << 20);
  const TransferPhase phase = progress.phase.load();
  // The last report may come while the pack is still being received or while deltas are resolved,
  // so either phase is accepted.
  EXPECT_TRUE(phase == TransferPhase::Receiving || phase == TransferPhase::Resolving);
  // work_.git keeps git's trailing newline and git_in does not, hence the added "\n".
  EXPECT_EQ(work_.git({"rev-parse", "origin/main"}), git_in(bare_, {"rev-parse", "main"}) + "\n");
}

// Fetch and pull cancelled: the repository is as it was.
TEST_F(TransferProgressTest, CancelledFetchAndPullKeepNoPackAndMoveNoReference) {
  commit_on_server(bare_, "big.bin", incompressible(1 << 20, 2), "big");
  // Both commands run through the same checks; pull has to fail at its fetch step.
  const struct {
    const char* name;
    bool pull;
  } cases[] = {{"fetch", false}, {"pull", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string refs_before = all_refs(work_.path());
    const std::set<std::string> packs_before = pack_files(work_.path());
    // --branch also prints the ahead/behind counts against the upstream, so a moved tracking
    // reference would show here as well.
    const std::string status_before = work_.git({"status", "--porcelain=v2", "--branch"});
    TransferProgress progress;
    // The flag is set before the call, so the run never gets past its first report.
    progress.cancel = true;
    auto result = c.pull ? gitclient::pull_report(work_.str(), "origin",
                                                  gitclient::PullChoice::Configured, &progress)
                         : gitclient::fetch_report(work_.str(), "origin", false, &progress);
    ASSERT_FALSE(result.ok());
    // Pull reports the same message as fetch, because its fetch step is the one that stops.
    EXPECT_EQ(result.error().chain(), "git fetch origin: cancelled");
    EXPECT_EQ(all_refs(work_.path()), refs_before);
    EXPECT_EQ(pack_files(work_.path()), packs_before);
    EXPECT_EQ(work_.git({"status", "--porcelain=v2", "--branch"}), status_before);
    expect_fsck_clean(work_.path());
  }
  // Nothing stays in the way of the next fetch, which brings everything.
  ASSERT_TRUE(gitclient::fetch_report(work_.str(), "origin").ok());
  // After both cancels, a plain fetch still brings the server's main.
  EXPECT_EQ(work_.git({"rev-parse", "origin/main"}), git_in(bare_, {"rev-parse", "main"}) + "\n");
}

TEST_F(TransferProgressTest, PushReportsWrittenObjectsAndACancelMovesNothingOnTheServer) {
  work_.commit_files({{"big.bin", incompressible(1 << 20, 3)}}, "big");
  // Snapshots of both sides: a cancelled push must leave the server and the local remote-tracking
  // references alike.
  const std::string server_before = all_refs(bare_);
  const std::string local_before = all_refs(work_.path());
  TransferProgress cancelled;
  cancelled.cancel = true;
  auto refused = gitclient::push_report(work_.str(), "origin", &cancelled);
  ASSERT_FALSE(refused.ok());
  // The push message names the branch that is pushed, main.
  EXPECT_EQ(refused.error().chain(), "git push origin main: cancelled");
  EXPECT_EQ(all_refs(bare_), server_before);
  EXPECT_EQ(all_refs(work_.path()), local_before);
  // The fsck runs on the server, where a cancelled push could have left a partial pack.
  expect_fsck_clean(bare_);

  TransferProgress progress;
  auto pushed = gitclient::push_report(work_.str(), "origin", &progress);
  ASSERT_TRUE(pushed.ok()) << pushed.error().chain();
  // Push ends in the Writing phase, but it counts into the same received_* fields that fetch uses,
  // as the next checks show.
  EXPECT_EQ(progress.phase.load(), TransferPhase::Writing);
  EXPECT_GT(progress.total_objects.load(), 0u);
  EXPECT_EQ(progress.received_objects.load(), progress.total_objects.load());
  EXPECT_GE(progress.received_bytes.load(), 1u << 20);
  // git_in has no trailing newline; substr(0, 40) cuts the 40-character hex object id out of
  // work_.git's output.
  EXPECT_EQ(git_in(bare_, {"rev-parse", "main"}), work_.git({"rev-parse", "main"}).substr(0, 40));
}

// A shallow clone's fetch runs through the system's own negotiation: it
// reports and stops the same way.
TEST(ShallowTransferProgressTest, CancelledShallowFetchKeepsNoPackAndMovesNoReference) {
  TempDir server("gc-shallow-progress");
  const fs::path bare = make_bare(server.path(), "project.git");
  TestRepo seed;
  seed.commit_files({{"a.txt", "a\n"}}, "one");
  seed.commit_files({{"b.txt", "b\n"}}, "two");
  // Two commits, so the depth-1 clone below leaves the first one out and writes a .git/shallow
  // file.
  seed.git({"push", "-q", bare.string(), "main:main"});
  TestRepo clone(false);
  RunResult r =
      run({"git", "clone", "-q", "--depth", "1", "file://" + bare.string(), clone.str() + "/."});
  ASSERT_EQ(r.status, 0) << r.err;
  // A new commit after the clone gives the fetch something to bring.
  commit_on_server(bare, "big.bin", incompressible(1 << 20, 4), "big");

  const std::string refs_before = all_refs(clone.path());
  const std::set<std::string> packs_before = pack_files(clone.path());
  // A cancelled fetch must not rewrite the shallow boundary either.
  const std::string shallow_before = clone.read(".git/shallow");
  TransferProgress cancelled;
  cancelled.cancel = true;
  auto refused = gitclient::fetch_report(clone.str(), "origin", false, &cancelled);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().chain(), "git fetch origin: cancelled");
  EXPECT_EQ(all_refs(clone.path()), refs_before);
  EXPECT_EQ(pack_files(clone.path()), packs_before);
  EXPECT_EQ(clone.read(".git/shallow"), shallow_before);
  expect_fsck_clean(clone.path());

  TransferProgress progress;
  // After the cancel, a normal fetch from the same clone still works.
  auto fetched = gitclient::fetch_report(clone.str(), "origin", false, &progress);
  ASSERT_TRUE(fetched.ok()) << fetched.error().chain();
  EXPECT_GT(progress.total_objects.load(), 0u);
  EXPECT_GE(progress.received_bytes.load(), 1u << 20);
}

}  // namespace
