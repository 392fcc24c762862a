// The local subtransport: how a local remote URL names its repository (as
// git reads it), and git upload-pack run as a bounded child process.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "http_test_support.h"
#include "transport/child_process.h"
#include "transport/local_transport.h"
#include "transport/pkt_line.h"

namespace {

using namespace http_test;
using gitclient::ChildLimits;
using gitclient::ChildProcess;
using gitclient::LocalSubtransport;
using gitclient::PktKind;
using gitclient::PktReader;
using gitclient::ServerMessages;
using gitclient::Service;

// What git fetches from for each form (checked against git fetch): the
// host of a file:// URL is not looked at, its path is percent-decoded, a
// relative path starts at the working tree.
TEST(LocalRemotePathTest, NamesTheRepositoryAsGitDoes) {
  struct Case {
    std::string url;
    std::string path;  // or the failure
    bool ok;
  };
  const Case cases[] = {
      {"file:///srv/repo.git", "/srv/repo.git", true},
      {"file://somehost/srv/repo", "/srv/repo", true},
      {"file://srv/repo", "/repo", true},
      {"file:///srv/r%65po", "/srv/repo", true},
      {"file:///srv/a%zzb", "/srv/a%zzb", true},
      {"/srv/repo", "/srv/repo", true},
      {"../repo", "/work/tree/../repo", true},
      {"file://nohost", "no path specified; see 'git help pull' for valid url syntax", false},
      {"-u", "strange pathname '-u' blocked", false},
  };
  for (const Case& c : cases) {
    auto path = gitclient::local_remote_path(c.url, "/work/tree/");
    ASSERT_EQ(path.ok(), c.ok) << c.url;
    EXPECT_EQ(path.ok() ? *path : path.error().chain(), c.path) << c.url;
  }
}

// A variable asking for protocol version 2 stays out of git upload-pack's
// environment: the exchange is version 0, which the shallow fetch speaks.
TEST(LocalSubtransportTest, AdvertisesProtocolVersionZeroWhateverTheEnvironmentSays) {
  TestRepo seed;
  seed.commit_files({{"f.txt", "1\n"}}, "c1");
  ScopedEnv protocol("GIT_PROTOCOL", std::string("version=2"));
  LocalSubtransport local("/");
  auto stream = local.action("file://" + seed.str(), Service::UploadPackLs);
  ASSERT_TRUE(stream.ok()) << stream.error().chain();
  PktReader reader(**stream);
  auto first = reader.next();
  ASSERT_TRUE(first.ok()) << first.error().chain();
  ASSERT_EQ(first->kind, PktKind::Data);
  EXPECT_EQ(std::string(first->data.substr(0, 41)), seed.head() + " ");
  ASSERT_TRUE(gitclient::write_all(**stream, gitclient::PKT_FLUSH).ok());
  EXPECT_TRUE(local.close().ok());
}

// git upload-pack failing: its exit status is the failure, its standard
// error goes to the server messages.
TEST(ChildProcessTest, FailingProgramGivesItsStatusAndItsStandardError) {
  TempDir dir{"gc-local"};
  const std::string missing = (dir.path() / "missing").string();
  auto messages = std::make_shared<ServerMessages>();
  auto child = ChildProcess::start("git", {"upload-pack", "--", missing}, {}, {}, messages);
  ASSERT_TRUE(child.ok()) << child.error().chain();
  char buffer[64];
  auto read = (*child)->read(buffer, sizeof buffer);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().chain(), "git upload-pack exited with status 128");
  ASSERT_FALSE(messages->lines().empty());
  EXPECT_EQ(messages->lines().front(),
            "fatal: '" + missing + "' does not appear to be a git repository");
}

// A program that never answers: the read ends at its limit, close stops it.
TEST(ChildProcessTest, SilentProgramTimesOutAndCloseStopsIt) {
  ChildLimits limits;
  limits.read = std::chrono::milliseconds(100);
  limits.close = std::chrono::milliseconds(100);
  auto child = ChildProcess::start("sleep", {"60"}, {}, limits);
  ASSERT_TRUE(child.ok()) << child.error().chain();
  char buffer[16];
  auto read = (*child)->read(buffer, sizeof buffer);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().chain(), "read from sleep 60 timed out");
  (*child)->close();
  auto after = (*child)->read(buffer, sizeof buffer);
  ASSERT_TRUE(after.ok());
  EXPECT_EQ(*after, 0u);
  EXPECT_FALSE((*child)->write("x", 1).ok());
}

}  // namespace
