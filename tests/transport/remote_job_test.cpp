// The remote job: choosing the remote, the one-message outcome channel, the
// worker body and its "git-remote" thread.
#include <dirent.h>

#include <gtest/gtest.h>

#include <thread>

#include "engine/remote_job.h"
#include "engine/remote_ops.h"
#include "engine/repository.h"
#include "http_test_support.h"

namespace {

using namespace http_test;
using namespace gitclient;
using State = ReceiveResult::State;

TEST(ChooseRemoteTest, PicksTheRequestedOriginOrFirst) {
  struct Case {
    std::vector<std::string> remotes;
    std::optional<std::string> requested;
    std::string chosen;  // or the error text
  };
  const Case cases[] = {
      {{}, std::nullopt, "no remotes configured"},
      {{"upstream", "origin"}, std::nullopt, "origin"},
      {{"upstream"}, std::nullopt, "upstream"},
      {{"zeta", "alpha"}, std::nullopt, "alpha"},  // the first of libgit2's (sorted) list
      {{"upstream", "origin"}, std::string("upstream"), "upstream"},
      {{"origin"}, std::string("nope"), "no remote named nope"},
      {{}, std::string("origin"), "no remote named origin"},
  };
  for (const auto& c : cases) {
    TestRepo repo;
    for (const auto& name : c.remotes)
      repo.git({"remote", "add", name, "https://example.com/" + name + ".git"});
    auto opened = open_repository(repo.str());
    ASSERT_TRUE(opened.ok());
    auto chosen = choose_remote(opened->get(), c.requested);
    EXPECT_EQ(chosen.ok() ? *chosen : chosen.error().text(), c.chosen) << c.remotes.size();
  }
}

TEST(OutcomeChannelTest, OneMessageThenClosed) {
  auto [sender, receiver] = make_outcome_channel();
  EXPECT_EQ(receiver.try_receive().state, State::Empty);
  sender.send(std::string("git fetch origin: failed"));
  auto first = receiver.try_receive();
  EXPECT_EQ(first.state, State::Message);
  EXPECT_EQ(first.message, std::optional<std::string>("git fetch origin: failed"));
  EXPECT_EQ(receiver.try_receive().state, State::Closed);
  sender.send(std::nullopt);  // a second send is ignored
  EXPECT_EQ(receiver.try_receive().state, State::Closed);
}

TEST(OutcomeChannelTest, SuccessCarriesNoText) {
  auto [sender, receiver] = make_outcome_channel();
  sender.send(std::nullopt);
  auto got = receiver.try_receive();
  EXPECT_EQ(got.state, State::Message);
  EXPECT_EQ(got.message, std::nullopt);
}

TEST(OutcomeChannelTest, SenderGoneWithoutSendingClosesTheChannel) {
  OutcomeReceiver receiver;
  {
    auto channel = make_outcome_channel();
    receiver = std::move(channel.receiver);
    EXPECT_EQ(receiver.try_receive().state, State::Empty);
  }
  EXPECT_EQ(receiver.try_receive().state, State::Closed);
}

TEST(OutcomeChannelTest, SendingToAGoneReceiverIsDropped) {
  auto channel = make_outcome_channel();
  { OutcomeReceiver gone = std::move(channel.receiver); }
  channel.sender.send(std::string("nobody listens"));              // no effect, no failure
  EXPECT_EQ(channel.receiver.try_receive().state, State::Closed);  // a moved-from receiver
}

class RemoteJobTest : public ::testing::Test {
 protected:
  RemoteJobTest() : served_("gc-served"), bare_(make_bare(served_.path(), "repo.git")) {
    TestRepo seed;
    seed.commit_files({{"f", "f\n"}}, "c");
    seed.git({"push", "-q", bare_.string(), "main:main"});
  }

  // Runs the job on this thread and returns what the receiver got.
  static ReceiveResult run_job(const std::string& path, RemoteKind kind) {
    auto [sender, receiver] = make_outcome_channel();
    run_remote_job(RemoteJob{path, std::nullopt, kind, std::move(sender)});
    return receiver.try_receive();
  }

  TempDir served_;
  fs::path bare_;
};

TEST_F(RemoteJobTest, OutcomeIsNothingOrTheWholeChain) {
  PythonServer server("git", bare_);
  TestRepo work;
  work.git({"remote", "add", "origin", server.url()});
  auto ok = run_job(work.str(), RemoteKind::Fetch);
  EXPECT_EQ(ok.state, State::Message);
  EXPECT_EQ(ok.message, std::nullopt);
  EXPECT_EQ(ok.summary, "Fetched origin: new branch main");
  EXPECT_EQ(trim(work.git({"rev-parse", "origin/main"})), git_in(bare_, {"rev-parse", "main"}));

  work.git({"remote", "set-url", "origin", "http://127.0.0.1:1/repo.git"});
  EXPECT_EQ(run_job(work.str(), RemoteKind::Push).message,
            std::optional<std::string>("no HEAD to push: reference 'refs/heads/main' not found; "
                                       "class=Reference(4); code=UnbornBranch(-9)"));
  work.commit_files({{"mine", "m\n"}}, "mine");
  const std::string refused =
      "Git HTTP request failed: Failed to connect to 127.0.0.1 port 1 after N ms: Couldn't "
      "connect to server; class=Net(12)";
  EXPECT_EQ(masked(run_job(work.str(), RemoteKind::Fetch).message.value_or("<none>")),
            "git fetch origin: " + refused);
  EXPECT_EQ(masked(run_job(work.str(), RemoteKind::Push).message.value_or("<none>")),
            "git push origin main: " + refused);

  TempDir empty("gc-norepo");
  EXPECT_EQ(run_job(empty.str(), RemoteKind::Pull).message,
            std::optional<std::string>("no git repository at or above " + empty.str()));
}

bool thread_named(const std::string& name) {
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return false;
  bool found = false;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    if (trim(read_file(fs::path("/proc/self/task") / entry->d_name / "comm")) == name) found = true;
  }
  closedir(dir);
  return found;
}

TEST_F(RemoteJobTest, WorkerRunsOnAThreadNamedGitRemote) {
  // The server takes a second before it answers, so the worker is seen running.
  PythonServer server("slow", bare_, std::nullopt, 1.0);
  TestRepo work;
  work.git({"remote", "add", "origin", server.url()});
  auto [sender, receiver] = make_outcome_channel();
  ASSERT_TRUE(
      spawn_remote_worker(RemoteJob{work.str(), std::nullopt, RemoteKind::Fetch, std::move(sender)})
          .ok());

  bool seen = false;
  ReceiveResult got;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    seen = seen || thread_named("git-remote");
    got = receiver.try_receive();
    if (got.state != State::Empty) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(seen);
  ASSERT_EQ(got.state, State::Message);
  EXPECT_EQ(got.message, std::nullopt);
  EXPECT_EQ(trim(work.git({"rev-parse", "origin/main"})), git_in(bare_, {"rev-parse", "main"}));
}

}  // namespace
