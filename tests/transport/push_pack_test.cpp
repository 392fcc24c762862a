// The own push against lighttpd + git http-backend: the pack is written from
// the repository's stored entries (deltas reused) and git on the receiving
// side finds the history whole and equal; a push on top of what the remote
// has sends only the new objects.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "engine/push_pack.h"
#include "engine/remote_ops.h"
#include "engine/repository.h"
#include "engine/send_pack.h"
#include "http_test_support.h"
#include "support/git_handles.h"

namespace {

using namespace http_test;

// A text of `lines` distinct lines, version `v` changing every tenth one.
std::string long_text(int lines, int v) {
  std::ostringstream out;
  for (int i = 0; i < lines; ++i) {
    out << "line " << i << " of the long file" << (i % 10 == v % 10 ? " v" + std::to_string(v) : "")
        << "\n";
  }
  return out.str();
}

std::set<std::string> lines_of(const std::string& text) {
  std::set<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.insert(line);
  return out;
}

class PushPackTest : public ::testing::Test {
 protected:
  PushPackTest() : bare_(make_bare(server_.repos(), "target.git")) {
    for (int v = 0; v < 6; ++v) {
      work_.commit_files({{"long.txt", long_text(400, v)}, {"n.txt", std::to_string(v) + "\n"}},
                         "version " + std::to_string(v));
    }
    work_.git({"tag", "-a", "-m", "first release", "v1"});
    // Stored as a clone's would be: packed, with deltas.
    work_.git({"repack", "-adfq"});
    // And a loose commit on top.
    work_.commit_files({{"long.txt", long_text(400, 6)}}, "version 6");
    work_.git({"remote", "add", "origin", server_.url("target.git")});
  }

  Lighttpd server_;
  fs::path bare_;
  TestRepo work_;
};

TEST_F(PushPackTest, WholeHistoryArrivesAsGitHasIt) {
  // The plan reuses the stored deltas rather than compressing afresh.
  {
    auto repo = gitclient::open_repository(work_.str());
    ASSERT_TRUE(repo.ok());
    git_oid head{};
    ASSERT_EQ(git_reference_name_to_id(&head, repo->get(), "refs/heads/main"), 0);
    auto objects = gitclient::list_push_objects(repo->get(), {head}, {});
    ASSERT_TRUE(objects.ok()) << objects.error().chain();
    EXPECT_EQ(objects->send.size(), lines_of(work_.git({"rev-list", "--objects", "main"})).size());
    auto plan = gitclient::plan_push_pack(repo->get(), *objects, {});
    ASSERT_TRUE(plan.ok()) << plan.error().chain();
    EXPECT_GT(plan->reused_deltas, 0u);
  }

  auto pushed = gitclient::push_report(work_.str(), std::nullopt);
  ASSERT_TRUE(pushed.ok()) << pushed.error().chain();
  auto tags = gitclient::push_tags_report(work_.str(), std::nullopt);
  ASSERT_TRUE(tags.ok()) << tags.error().chain();

  EXPECT_EQ(run({"git", "fsck", "--no-dangling", "--strict"}, bare_).status, 0);
  EXPECT_EQ(git_in(bare_, {"log", "--format=%H %T %s", "main"}),
            trim(work_.git({"log", "--format=%H %T %s", "main"})));
  EXPECT_EQ(git_in(bare_, {"rev-parse", "v1"}), trim(work_.git({"rev-parse", "v1"})));
  EXPECT_EQ(lines_of(git_in(bare_, {"rev-list", "--objects", "--all"})),
            lines_of(trim(work_.git({"rev-list", "--objects", "--all"}))));
  EXPECT_EQ(trim(work_.git({"rev-parse", "origin/main"})), trim(work_.git({"rev-parse", "main"})));
  EXPECT_EQ(trim(work_.git({"reflog", "-1", "--format=%gs", "origin/main"})), "update by push");
}

TEST_F(PushPackTest, PushOnTopOfTheRemoteSendsOnlyWhatItLacks) {
  ASSERT_TRUE(gitclient::push_report(work_.str(), std::nullopt).ok());
  std::uintmax_t whole = 0;
  for (const auto& e : fs::recursive_directory_iterator(bare_ / "objects")) {
    if (e.is_regular_file()) whole += e.file_size();
  }

  for (const bool packed : {false, true}) {
    work_.commit_files({{"long.txt", long_text(400, packed ? 8 : 7)}}, packed ? "packed" : "loose");
    if (packed) work_.git({"repack", "-adfq"});
    auto repo = gitclient::open_repository(work_.str());
    ASSERT_TRUE(repo.ok());
    git_remote* raw = nullptr;
    ASSERT_EQ(git_remote_lookup(&raw, repo->get(), "origin"), 0);
    gitclient::RemotePtr remote(raw);
    auto sent = gitclient::send_pack(repo->get(), remote.get(), {"refs/heads/main:refs/heads/main"},
                                     std::nullopt, nullptr, nullptr);
    ASSERT_TRUE(sent.ok()) << sent.error().chain();
    // The commit, its tree and the changed file.
    EXPECT_EQ(sent->objects, 3u) << (packed ? "packed" : "loose");
    EXPECT_LT(sent->pack_bytes * 4, whole) << (packed ? "packed" : "loose");
    EXPECT_EQ(run({"git", "fsck", "--no-dangling", "--strict"}, bare_).status, 0);
    EXPECT_EQ(git_in(bare_, {"rev-parse", "main"}), trim(work_.git({"rev-parse", "main"})));
  }

  // Up to date: nothing is sent.
  auto repo = gitclient::open_repository(work_.str());
  ASSERT_TRUE(repo.ok());
  git_remote* raw = nullptr;
  ASSERT_EQ(git_remote_lookup(&raw, repo->get(), "origin"), 0);
  gitclient::RemotePtr remote(raw);
  auto again = gitclient::send_pack(repo->get(), remote.get(), {"refs/heads/main:refs/heads/main"},
                                    std::nullopt, nullptr, nullptr);
  ASSERT_TRUE(again.ok()) << again.error().chain();
  EXPECT_FALSE(again->sent_pack);
}

}  // namespace
