// A password written into a remote's URL is never shown: not in the snapshot
// the window draws, not in a failure message.
#include <gtest/gtest.h>

#include "engine/remote_ops.h"
#include "engine/snapshot.h"
#include "http_test_support.h"
#include "transport/http_url.h"

namespace {

using namespace http_test;
using gitclient::url_without_password;

TEST(UrlWithoutPassword, KeepsEverythingButThePassword) {
  struct Case {
    const char* url;
    const char* shown;
  };
  const Case cases[] = {
      {"https://alice:s3cret@example.com/r.git", "https://alice@example.com/r.git"},
      {"https://alice:@example.com/r.git", "https://alice@example.com/r.git"},
      {"https://:s3cret@example.com:8443/r.git", "https://@example.com:8443/r.git"},
      {"ssh://git:s3cret@[::1]:2222/r.git", "ssh://git@[::1]:2222/r.git"},
      {"https://alice@example.com/r.git", "https://alice@example.com/r.git"},
      {"https://example.com:8443/r.git", "https://example.com:8443/r.git"},
      // An '@' in the path is no user information.
      {"https://example.com/a:b@c/r.git", "https://example.com/a:b@c/r.git"},
      {"https://alice:p@ss@example.com/r.git", "https://alice@example.com/r.git"},
      {"git@example.com:r.git", "git@example.com:r.git"},
      {"/srv/git/r.git", "/srv/git/r.git"},
  };
  for (const Case& c : cases) EXPECT_EQ(url_without_password(c.url), c.shown) << c.url;
}

TEST(UrlWithoutPassword, MessagesLoseEveryUrlsPassword) {
  EXPECT_EQ(gitclient::text_without_url_passwords(
                "unable to access 'https://alice:s3cret@example.com/r.git/': redirected to "
                "http://bob:pw@mirror.example.com:8080 and ssh://git@example.com/r"),
            "unable to access 'https://alice@example.com/r.git/': redirected to "
            "http://bob@mirror.example.com:8080 and ssh://git@example.com/r");
  EXPECT_EQ(gitclient::text_without_url_passwords("no URL: a:b@c"), "no URL: a:b@c");
}

TEST(RemoteUrlPassword, SnapshotShowsTheUrlWithoutIt) {
  TestRepo repo;
  repo.commit_files({{"f", "f\n"}}, "c");
  repo.git({"remote", "add", "origin", "https://alice:s3cret@example.com/r.git"});
  repo.git({"remote", "add", "plain", "https://example.com/p.git"});
  auto loaded = gitclient::load_snapshot(repo.str());
  ASSERT_TRUE(loaded.has_value());
  ASSERT_EQ(loaded->snapshot.remotes.size(), 2u);
  EXPECT_EQ(loaded->snapshot.remotes[0].name, "origin");
  EXPECT_EQ(loaded->snapshot.remotes[0].url, "https://alice@example.com/r.git");
  EXPECT_EQ(loaded->snapshot.remotes[1].url, "https://example.com/p.git");
}

TEST(RemoteUrlPassword, FailuresNeverCarryIt) {
  const char* urls[] = {
      "http://alice:s3cret@127.0.0.1:1/r.git",
      "ssh://alice:s3cret@127.0.0.1:1/r.git",
      "nosuchscheme://alice:s3cret@127.0.0.1:1/r.git",
  };
  for (const char* url : urls) {
    SCOPED_TRACE(url);
    TestRepo repo;
    repo.commit_files({{"f", "f\n"}}, "c");
    repo.git({"remote", "add", "origin", url});
    auto fetched = gitclient::fetch(repo.str(), std::nullopt);
    ASSERT_FALSE(fetched.ok());
    EXPECT_EQ(fetched.error().chain().find("s3cret"), std::string::npos) << fetched.error().chain();
    auto pushed = gitclient::push(repo.str(), std::nullopt);
    ASSERT_FALSE(pushed.ok());
    EXPECT_EQ(pushed.error().chain().find("s3cret"), std::string::npos) << pushed.error().chain();
  }
}

}  // namespace
