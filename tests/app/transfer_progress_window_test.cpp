// Progress of transfers in the window: a fetch or push started from the
// branches screen shows its phase, objects, bytes and rate in a band with
// Cancel (a click or Escape), and the cancelled transfer, run for real
// against lighttpd + git http-backend, leaves every reference where it was.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "app_fixture.h"
#include "engine/remote_job.h"
#include "transport/http_test_support.h"
#include "window_driver.h"

namespace gitclient {
namespace {

using http_test::git_in;
using http_test::Lighttpd;
using testing::WindowDriver;

std::string incompressible(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& b : bytes) b = static_cast<char>(random() & 0xff);
  return bytes;
}

std::string all_refs(const std::filesystem::path& dir) {
  return git_in(dir, {"for-each-ref", "--format=%(refname) %(objectname)"});
}

std::set<std::string> pack_files(const std::filesystem::path& repo) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(repo / ".git/objects/pack"))
    names.insert(entry.path().filename().string());
  return names;
}

TEST(TransferProgressWindowTest, BandShowsProgressAndCancelStopsFetchAndPush) {
  Lighttpd server;
  const auto bare = http_test::make_bare(server.repos(), "project.git");
  testing_support::TestRepo repo;
  http_test::seed_and_point(repo, bare, server.url("project.git"));
  http_test::commit_on_server(bare, "server.bin", incompressible(1 << 20, 5), "on the server");
  repo.commit_files({{"local.bin", incompressible(1 << 20, 6)}}, "local work");

  auto app = testing::app_for_repo(repo);
  std::vector<RemoteJob> held;
  app->set_remote_spawner([&](RemoteJob job) {
    held.push_back(std::move(job));
    return Status{};
  });
  WindowDriver w(*app, 1280, 800);
  w.frame();
  w.click("git.screen.branches");
  w.frame();

  const struct {
    const char* button;
    bool escape;  // cancelled by Escape, else by a click on Cancel
    const char* failure;
  } cases[] = {{"git.remote.fetch", false, "git fetch origin: cancelled"},
               {"git.remote.push", true, "git push origin main: cancelled"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    const std::string local_before = all_refs(repo.path());
    const std::string server_before = all_refs(bare);
    const std::set<std::string> packs_before = pack_files(repo.path());
    held.clear();
    w.click(c.button);
    ASSERT_EQ(held.size(), 1u);
    ASSERT_NE(held[0].clone_progress, nullptr);
    w.frame();
    const shell::AccessNode* progress = w.control("git.transfer.progress");
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(progress->value, "Connecting…");

    // What the worker reports, two seconds in on the window's clock.
    TransferProgress& p = *held[0].clone_progress;
    p.phase = TransferPhase::Writing;
    p.total_objects = 200;
    p.received_objects = 50;
    p.received_bytes = 2 * 1024 * 1024;
    w.wait(2);
    w.frame();
    progress = w.control("git.transfer.progress");
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(progress->value, "Writing objects: 50/200 (25%), 2.0 MiB | 1.0 MiB/s");
    const shell::AccessNode* cancel = w.control("git.transfer.cancel");
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->name, "Cancel the remote operation");
    EXPECT_EQ(cancel->description, "Escape");

    ASSERT_FALSE(p.cancel.load());
    if (c.escape) {
      w.key(shell::Key::Escape);
    } else {
      w.click("git.transfer.cancel");
    }
    EXPECT_TRUE(p.cancel.load());

    // The worker's body, run here: the transfer stops at its first report.
    run_remote_job(std::move(held[0]));
    w.frame();
    EXPECT_EQ(w.control("git.transfer.progress"), nullptr);
    EXPECT_EQ(app->state().status_error, std::optional<std::string>(c.failure));
    EXPECT_EQ(all_refs(repo.path()), local_before);
    EXPECT_EQ(all_refs(bare), server_before);
    EXPECT_EQ(pack_files(repo.path()), packs_before);
    EXPECT_EQ(testing_support::run({"git", "fsck", "--no-progress"}, repo.path()).status, 0);
  }
}

}  // namespace
}  // namespace gitclient
