// Credential scopes built from a real Git configuration.
#include <gtest/gtest.h>

#include <algorithm>
#include <new>

#include "http_test_support.h"
#include "support/git_error.h"
#include "support/git_handles.h"
#include "transport/credentials.h"

namespace {

using namespace http_test;
using namespace gitclient;
using Keys = std::vector<std::string>;

// Keys go from general to exact: plain "credential", then the origin, then the full URL as
// written. In the origin the host is lowercased and the default port dropped: 443 disappears for
// https, while 8080 stays for http. A URL with no path gives no third key, and the scp-like
// git@h:r.git gives no keys at all.
TEST(CredentialScopeTest, ConfigurationKeys) {
  EXPECT_EQ(credential_config_keys("https://example.com/team/r.git"),
            (Keys{"credential", "credential.https://example.com",
                  "credential.https://example.com/team/r.git"}));
  EXPECT_EQ(credential_config_keys("https://example.com"),
            (Keys{"credential", "credential.https://example.com"}));
  EXPECT_EQ(credential_config_keys("https://Example.COM:443/r"),
            (Keys{"credential", "credential.https://example.com",
                  "credential.https://Example.COM:443/r"}));
  EXPECT_EQ(credential_config_keys("http://h:8080/r"),
            (Keys{"credential", "credential.http://h:8080", "credential.http://h:8080/r"}));
  EXPECT_EQ(credential_config_keys("git@h:r.git"), Keys{});
}

class ScopeFromConfigTest : public ::testing::Test {
 protected:
  // Scopes of remote "origin" after applying `config` (key, value) pairs with git.
  Result<std::vector<CredentialScope>> scopes(
      const std::vector<std::pair<std::string, std::string>>& config) {
    return scopes_of(repo_, config);
  }
  static Result<std::vector<CredentialScope>> scopes_of(
      const TestRepo& target, const std::vector<std::pair<std::string, std::string>>& config) {
    ensure_libgit2();
    // "--add" appends, so a repeated key becomes multi-valued. The values also pile up across
    // calls made on the same repository.
    for (const auto& [k, v] : config) target.git({"config", "--add", k, v});
    git_repository* raw = nullptr;
    EXPECT_EQ(git_repository_open(&raw, target.str().c_str()), 0);
    RepositoryPtr repo(raw);
    git_remote* remote_raw = nullptr;
    EXPECT_EQ(git_remote_lookup(&remote_raw, repo.get(), "origin"), 0);
    RemotePtr remote(remote_raw);
    git_config* cfg = nullptr;
    // A snapshot fixes the configuration as it stood after the git commands above.
    EXPECT_EQ(git_repository_config_snapshot(&cfg, repo.get()), 0);
    ConfigPtr snapshot(cfg);
    return build_credential_scopes(remote.get(), snapshot.get());
  }
  TestRepo repo_;
};

// Helpers from all matching keys are gathered from general to exact, and an empty value clears
// everything gathered before it.
TEST_F(ScopeFromConfigTest, HelpersAccumulateAcrossKeysAndAnEmptyValueResets) {
  const std::string url = "https://example.com:8443/team/r.git";
  repo_.git({"remote", "add", "origin", url});
  auto s = scopes({{"credential.helper", "plain-a"},
                   {"credential.helper", "plain-b"},
                   {"credential.https://example.com:8443.helper", "origin-c"},
                   {"credential." + url + ".helper", "exact-d"}});
  ASSERT_TRUE(s.ok()) << s.error().text();
  ASSERT_EQ(s->size(), 1u);
  const CredentialScope& scope = s->front();
  EXPECT_EQ(scope.url, url);
  EXPECT_EQ(scope.helpers, (Keys{"plain-a", "plain-b", "origin-c", "exact-d"}));
  EXPECT_EQ(scope.protocol, "https");
  EXPECT_EQ(scope.host, "example.com:8443");
  EXPECT_EQ(scope.username, std::nullopt);
  EXPECT_EQ(scope.path, std::nullopt);

  // These values join those written earlier, so the origin key now holds origin-c, "",
  // after-reset. The empty value drops plain-a, plain-b and origin-c. exact-d still comes after
  // after-reset even though it was written first in the file, because order follows how specific
  // the key is.
  auto reset = scopes({{"credential.https://example.com:8443.helper", ""},
                       {"credential.https://example.com:8443.helper", "after-reset"}});
  ASSERT_TRUE(reset.ok());
  EXPECT_EQ(reset->front().helpers, (Keys{"after-reset", "exact-d"}));
}

TEST_F(ScopeFromConfigTest, EmptyHelperUnderTheOriginDisablesThePlainOne) {
  repo_.git({"remote", "add", "origin", "https://example.com/r.git"});
  // The empty origin value clears the plain "store". With no helpers left, the lookup fails with
  // the message asking for a helper.
  auto s = scopes({{"credential.helper", "store"}, {"credential.https://example.com.helper", ""}});
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s->front().helpers, Keys{});
  auto lookup =
      lookup_credentials(s->front(), std::chrono::steady_clock::now() + std::chrono::seconds(5));
  ASSERT_FALSE(lookup.ok());
  EXPECT_EQ(lookup.error().text(), "authentication failed: configure a Git credential helper");
}

// Each case uses a fresh repository so that configuration cannot leak between cases. For the user
// name, the URL beats the exact key, the exact key beats the origin key, and the origin key beats
// the plain key; a name from the URL is percent-decoded. A path is set only when useHttpPath is
// true, without the leading slashes. A more specific key overrides a less specific one, and a
// value that is not a boolean is skipped.
TEST_F(ScopeFromConfigTest, UserNameAndPathPrecedence) {
  struct Case {
    const char* name;
    std::string url;
    std::vector<std::pair<std::string, std::string>> config;
    std::optional<std::string> username;
    std::optional<std::string> path;
  };
  const Case cases[] = {
      {"plain key",
       "https://example.com/t/r.git",
       {{"credential.username", "u-plain"}},
       "u-plain",
       std::nullopt},
      {"origin beats plain",
       "https://example.com/t/r.git",
       {{"credential.username", "u-plain"},
        {"credential.https://example.com.username", "u-origin"}},
       "u-origin",
       std::nullopt},
      {"exact beats origin",
       "https://example.com/t/r.git",
       {{"credential.https://example.com.username", "u-origin"},
        {"credential.https://example.com/t/r.git.username", "u-exact"}},
       "u-exact",
       std::nullopt},
      {"URL beats configuration, decoded",
       "https://a%40corp@example.com/t/r.git",
       {{"credential.username", "u-plain"}},
       "a@corp",
       std::nullopt},
      {"useHttpPath",
       "https://example.com//t/r.git",
       {{"credential.useHttpPath", "true"}},
       std::nullopt,
       "t/r.git"},
      {"useHttpPath off under the origin",
       "https://example.com/t/r.git",
       {{"credential.useHttpPath", "true"},
        {"credential.https://example.com.useHttpPath", "false"}},
       std::nullopt,
       std::nullopt},
      {"unreadable useHttpPath is skipped",
       "https://example.com/t/r.git",
       {{"credential.useHttpPath", "true"},
        {"credential.https://example.com.useHttpPath", "perhaps"}},
       std::nullopt,
       "t/r.git"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestRepo fresh;
    fresh.git({"remote", "add", "origin", c.url});
    auto s = scopes_of(fresh, c.config);
    ASSERT_TRUE(s.ok()) << s.error().text();
    ASSERT_EQ(s->size(), 1u);
    EXPECT_EQ(s->front().username, c.username);
    EXPECT_EQ(s->front().path, c.path);
  }
}

// Only http and https URLs among the fetch and push URLs give scopes. An ssh push URL adds
// nothing, an http push URL adds a second scope after the fetch URL's scope, and a remote with no
// http URL gives an empty list rather than an error.
TEST_F(ScopeFromConfigTest, OneScopePerHttpUrl) {
  repo_.git({"remote", "add", "origin", "https://example.com/r.git"});
  auto one = scopes({{"remote.origin.pushurl", "ssh://git@example.com/r.git"}});
  ASSERT_TRUE(one.ok());
  ASSERT_EQ(one->size(), 1u);
  EXPECT_EQ(one->front().url, "https://example.com/r.git");

  repo_.git({"config", "remote.origin.pushurl", "http://push.example.com/r.git"});
  auto two = scopes({});
  ASSERT_TRUE(two.ok());
  ASSERT_EQ(two->size(), 2u);
  EXPECT_EQ((*two)[1].url, "http://push.example.com/r.git");
  EXPECT_EQ((*two)[1].protocol, "http");

  repo_.git({"remote", "set-url", "origin", "git@example.com:r.git"});
  repo_.git({"config", "--unset", "remote.origin.pushurl"});
  auto none = scopes({});
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
}

TEST_F(ScopeFromConfigTest, HelperThatIsNotTextFails) {
  repo_.git({"remote", "add", "origin", "https://example.com/r.git"});
  // The helper is appended straight into the file because 0xE9 on its own is not valid UTF-8; a
  // helper value that is not text makes the whole build fail.
  std::ofstream(repo_.path() / ".git/config", std::ios::app)
      << "[credential]\n\thelper = caf\xE9\n";
  auto s = scopes({});
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().text(), "Git credential helper is not valid text");
}

// The user name is as private as the password: a scope leaves no copy of it
// in the memory it held, whether it goes out of scope or was moved from.
TEST(CredentialScopeTest, UserNameIsWipedWithTheScope) {
  const std::string name = "alice-x";  // short: kept inside the object itself
  const auto holds_name = [&](const unsigned char* bytes, std::size_t size) {
    return std::search(bytes, bytes + size, name.begin(), name.end()) != bytes + size;
  };
  // Placement new into raw aligned buffers lets the test read an object's bytes after its
  // destructor has run, which an ordinary variable would not allow.
  alignas(CredentialScope) unsigned char storage[sizeof(CredentialScope)];
  alignas(CredentialScope) unsigned char moved_storage[sizeof(CredentialScope)];

  auto* scope = new (storage) CredentialScope;
  scope->username = name;
  ASSERT_TRUE(holds_name(storage, sizeof storage));
  // The source is destroyed first and then its bytes are searched; the target is checked the same
  // way after its own destructor.
  auto* moved_to = new (moved_storage) CredentialScope(std::move(*scope));
  EXPECT_EQ(moved_to->username, name);
  scope->~CredentialScope();
  EXPECT_FALSE(holds_name(storage, sizeof storage)) << "moved-from scope";
  moved_to->~CredentialScope();
  EXPECT_FALSE(holds_name(moved_storage, sizeof moved_storage)) << "scope";

  scope = new (storage) CredentialScope;
  scope->username = name;
  CredentialScope replacement;
  replacement.username = "bob";
  *scope = std::move(replacement);
  EXPECT_FALSE(holds_name(storage, sizeof storage)) << "assigned-over scope";
  scope->~CredentialScope();
}

}  // namespace
