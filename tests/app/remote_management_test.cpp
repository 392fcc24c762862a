// Remote management from the window and through the resource actions: add
// (text "NAME\nURL"), rename, set-url, remove (destructive, armed in the
// window). Cross-checked with git remote -v and git config.
#include <gtest/gtest.h>

#include <algorithm>

#include "app_fixture.h"
#include "draw/branches_view.h"
#include "draw/window_controls.h"
#include "window_driver.h"

namespace gitclient {
namespace {

using testing::change;
using testing::WindowDriver;
using Kind = shell::DispatchOutcome::Kind;

constexpr const char* kSecretUrl = "https://alice:s3cr3t-pw@example.com/group/project.git";

const shell::Resource* find(const shell::Resource& r, const std::string& id) {
  if (r.id == id) return &r;
  for (const auto& c : r.children) {
    if (const auto* f = find(c, id)) return f;
  }
  return nullptr;
}

const shell::ActionSpec* action(const shell::Resource& r, const std::string& name) {
  for (const auto& a : r.actions) {
    if (a.name == name) return &a;
  }
  return nullptr;
}

std::string payload(const shell::ActionSpec& spec, const std::string& text) {
  auto built = spec.build_payload(shell::ActionArgs{text});
  const auto* json = std::get_if<std::string>(&built);
  return json ? *json : std::string();
}

// "git_client.remote:" and the name in hexadecimal.
std::string remote_id(const std::string& name) {
  static const char* digits = "0123456789abcdef";
  std::string out = "git_client.remote:";
  for (unsigned char c : name) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

class RemoteManagementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    repo.commit_files({{"a.txt", "one\n"}}, "first");
    repo.git({"remote", "add", "origin", "https://example.com/origin.git"});
    repo.git({"update-ref", "refs/remotes/origin/main", "HEAD"});
    repo.git({"config", "branch.main.remote", "origin"});
    repo.git({"config", "branch.main.merge", "refs/heads/main"});
    app = testing::app_for_repo(repo);
    ASSERT_TRUE(app);
  }
  // git remote -v, and the remotes' and branches' configuration sorted (a
  // renamed remote's section moves to the end of the file, where git keeps
  // it in place).
  static std::string remotes(const testing_support::TestRepo& r) {
    std::string config = r.git({"config", "--get-regexp", R"(^(remote|branch)\.)"}, false);
    std::vector<std::string> lines;
    std::size_t at = 0;
    for (std::size_t nl; (nl = config.find('\n', at)) != std::string::npos; at = nl + 1)
      lines.push_back(config.substr(at, nl + 1 - at));
    std::sort(lines.begin(), lines.end());
    std::string out = r.git({"remote", "-v"});
    for (const std::string& l : lines) out += l;
    return out;
  }
  shell::Resource tree() const { return *app->resources(); }

  testing_support::TestRepo repo;
  std::unique_ptr<GitClientApp> app;
};

TEST_F(RemoteManagementTest, ActionsThroughResourcesAgreeWithGitRemote) {
  testing_support::TestRepo twin(false);
  std::filesystem::copy(repo.path(), twin.path(), std::filesystem::copy_options::recursive);

  const shell::Resource first = tree();
  const shell::ActionSpec* add = action(first, "add-remote");
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add->parameter->label, "NAME\nURL");
  ASSERT_EQ(change(*app, payload(*add, std::string("mirror\n") + kSecretUrl)).kind, Kind::Ok);
  EXPECT_EQ(app->state().status_notice, "Added remote mirror");
  twin.git({"remote", "add", "mirror", kSecretUrl});
  // What the window shows of it has no password.
  for (const RemoteInfo& r : app->state().snapshot.remotes) {
    EXPECT_EQ(r.url.find("s3cr3t"), std::string::npos) << r.url;
  }

  const shell::Resource second = tree();
  const shell::Resource* origin = find(second, remote_id("origin"));
  ASSERT_NE(origin, nullptr);
  const shell::ActionSpec* rename = action(*origin, "rename");
  ASSERT_NE(rename, nullptr);
  ASSERT_EQ(change(*app, payload(*rename, "upstream")).kind, Kind::Ok);
  twin.git({"remote", "rename", "origin", "upstream"});
  EXPECT_EQ(app->state().status_notice, "Renamed remote origin to upstream");

  const shell::Resource third = tree();
  const shell::Resource* upstream = find(third, remote_id("upstream"));
  ASSERT_NE(upstream, nullptr);
  ASSERT_EQ(
      change(*app, payload(*action(*upstream, "set-url"), "ssh://git@example.com/u.git")).kind,
      Kind::Ok);
  twin.git({"remote", "set-url", "upstream", "ssh://git@example.com/u.git"});
  EXPECT_EQ(remotes(repo), remotes(twin));
  EXPECT_EQ(repo.git({"for-each-ref", "refs/remotes"}), twin.git({"for-each-ref", "refs/remotes"}));

  // Refused as git refuses: an existing name, a name git rejects; the
  // password stays out of the message.
  const auto again = change(*app, payload(*add, std::string("mirror\n") + kSecretUrl));
  ASSERT_EQ(again.kind, Kind::Failed);
  EXPECT_EQ(again.error.message, "git remote add mirror: remote mirror already exists");
  EXPECT_EQ(change(*app, payload(*add, std::string("a b\n") + kSecretUrl)).kind, Kind::Failed);
  EXPECT_EQ(change(*app, payload(*add, "lonely")).kind, Kind::Failed);
  const auto missing = change(*app, R"({"RenameRemote":{"name":"nope","new_name":"x"}})");
  ASSERT_EQ(missing.kind, Kind::Failed);
  EXPECT_EQ(missing.error.message, "git remote rename nope x: No such remote: 'nope'");

  // "remove" is destructive and forgets the upstream configuration too.
  const shell::Resource fourth = tree();
  ASSERT_NE(find(fourth, remote_id("upstream")), nullptr);
  const shell::ActionSpec* remove = action(*find(fourth, remote_id("upstream")), "remove");
  ASSERT_NE(remove, nullptr);
  EXPECT_TRUE(remove->is_destructive);
  ASSERT_EQ(change(*app, remove->payload_json).kind, Kind::Ok);
  twin.git({"remote", "remove", "upstream"});
  EXPECT_EQ(remotes(repo), remotes(twin));
  EXPECT_EQ(repo.git({"for-each-ref", "refs/remotes"}), "");
  EXPECT_EQ(find(tree(), remote_id("upstream")), nullptr);
}

TEST_F(RemoteManagementTest, ControlsOnTheRemotesCard) {
  WindowDriver w(*app, 1280, 800);
  w.frame();
  w.click("git.screen.branches");
  w.frame();
  ASSERT_NE(w.control(ID_ADD_REMOTE), nullptr);
  EXPECT_TRUE(w.control(ID_ADD_REMOTE)->disabled);

  // Add: name, Enter moves on to the URL, Enter adds.
  w.click(ID_REMOTE_NAME);
  w.type("fork");
  w.key(shell::Key::Enter);
  w.type("https://example.com/fork.git");
  w.frame();
  EXPECT_FALSE(w.control(ID_ADD_REMOTE)->disabled);
  w.key(shell::Key::Enter);
  w.frame();
  EXPECT_EQ(repo.git({"config", "remote.fork.url"}), "https://example.com/fork.git\n");
  EXPECT_EQ(app->state().remote_name_input.text(), "");

  // Rename takes the name typed in the name field.
  ASSERT_NE(w.control("git.remote.rename:fork"), nullptr);
  w.click(ID_REMOTE_NAME);
  w.type("mine");
  w.click("git.remote.rename:fork");
  w.frame();
  EXPECT_EQ(repo.git({"remote"}), "mine\norigin\n");

  // Set URL takes the URL field; the button adds nothing without a name.
  w.click(ID_REMOTE_URL);
  w.type("https://example.com/mine.git");
  w.click("git.remote.set-url:mine");
  w.frame();
  EXPECT_EQ(repo.git({"config", "remote.mine.url"}), "https://example.com/mine.git\n");

  // Remove: armed by the first click.
  const std::string remove = "git.remote.remove:origin";
  ASSERT_NE(w.control(remove), nullptr);
  w.click(remove);
  w.frame();
  EXPECT_EQ(repo.git({"remote"}), "mine\norigin\n");
  EXPECT_EQ(w.control(remove)->name, "Remove remote origin? Click again to remove");
  w.click(remove);
  w.frame();
  EXPECT_EQ(repo.git({"remote"}), "mine\n");
  EXPECT_EQ(repo.git({"config", "--get-regexp", "^branch\\."}, false), "");
  EXPECT_EQ(w.control(remove), nullptr);
}

// The push and fetch options reach the remote worker with what they ask for.
TEST_F(RemoteManagementTest, PushAndFetchOptionsStartTheirRemoteJobs) {
  std::vector<RemoteJob> held;
  app->set_remote_spawner([&](RemoteJob job) {
    held.push_back(std::move(job));
    return Status{};
  });
  struct Case {
    std::string action;  // on the root, else on origin's item
    bool on_root;
    RemoteKind kind;
    std::optional<std::string> remote;
    bool prune;
  };
  const std::vector<Case> cases = {
      {"fetch-all", true, RemoteKind::FetchAll, std::nullopt, false},
      {"fetch-all-prune", true, RemoteKind::FetchAll, std::nullopt, true},
      {"fetch-prune", false, RemoteKind::Fetch, "origin", true},
      {"push-set-upstream", false, RemoteKind::PushSetUpstream, "origin", false},
      {"push-tags", false, RemoteKind::PushTags, "origin", false},
      {"force-push", false, RemoteKind::ForcePush, "origin", false},
  };
  unsigned char n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    const shell::Resource root = tree();
    const shell::Resource* item = c.on_root ? &root : find(root, remote_id("origin"));
    ASSERT_NE(item, nullptr);
    const shell::ActionSpec* spec = action(*item, c.action);
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(spec->is_destructive, c.action == "force-push");
    const shell::InvocationId id{++n};
    ASSERT_EQ(app->dispatch_with_lifecycle(shell::ActionClass::Change, OPERATION_TYPE,
                                           spec->payload_json, id)
                  .kind,
              Kind::Ok);
    ASSERT_EQ(held.size(), std::size_t{n});
    EXPECT_EQ(held.back().kind, c.kind);
    EXPECT_EQ(held.back().remote, c.remote);
    EXPECT_EQ(held.back().prune, c.prune);
    held.back().sender.send(RemoteOutcome());
    for (int i = 0; i < 3 && app->remote().has_value(); ++i) app->poll_lifecycle(id);
    ASSERT_FALSE(app->remote().has_value());
  }
}

// A push refused over an amended branch offers the force push, armed by a
// second click; a push refused for any other reason offers nothing.
TEST_F(RemoteManagementTest, ForcePushOfferedOnlyAfterARewrite) {
  std::vector<RemoteJob> held;
  app->set_remote_spawner([&](RemoteJob job) {
    held.push_back(std::move(job));
    return Status{};
  });
  WindowDriver w(*app, 1280, 800);
  w.frame();
  w.click("git.screen.branches");
  w.frame();
  const std::string force = "git.remote.force-push:origin";

  // The card's remote operations: every remote, one with prune.
  w.click("git.remote.fetch-all");
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held.back().kind, RemoteKind::FetchAll);
  held.back().sender.send(RemoteOutcome());
  app->poll_remote();
  w.frame();
  w.click("git.remote.fetch-prune:origin");
  ASSERT_EQ(held.size(), 2u);
  EXPECT_EQ(held.back().kind, RemoteKind::Fetch);
  EXPECT_TRUE(held.back().prune);
  held.back().sender.send(RemoteOutcome());
  app->poll_remote();
  w.frame();
  held.clear();

  // Up to date with origin/main: a failed push offers nothing.
  ASSERT_FALSE(app->start_remote(RemoteKind::Push, std::nullopt, std::nullopt));
  held.back().sender.send(RemoteOutcome("git push origin main: refused"));
  app->poll_remote();
  w.frame();
  EXPECT_EQ(w.control(force), nullptr);

  // Amended: neither contains the other.
  repo.git({"commit", "-q", "--amend", "-m", "first, amended"});
  ASSERT_FALSE(app->start_remote(RemoteKind::Push, std::nullopt, std::nullopt));
  held.back().sender.send(RemoteOutcome("git push origin main: non-fast-forward"));
  app->poll_remote();
  w.frame();
  ASSERT_NE(w.control(force), nullptr);
  w.click(force);
  w.frame();
  EXPECT_EQ(held.size(), 2u);  // armed, nothing started
  EXPECT_EQ(w.control(force)->name,
            "Force push the current branch to origin with lease? Click again to push");
  w.click(force);
  w.frame();
  ASSERT_EQ(held.size(), 3u);
  EXPECT_EQ(held.back().kind, RemoteKind::ForcePush);
  EXPECT_EQ(held.back().remote, std::optional<std::string>("origin"));
}

}  // namespace
}  // namespace gitclient
