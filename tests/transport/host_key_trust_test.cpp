// Trusting an unknown SSH host key: the key a real sshd offers is described
// as OpenSSH describes it, the hashed entry written is found by ssh-keygen
// and trusted by the next fetch, and a changed or revoked key is never
// offered.
#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/remote_ops.h"
#include "ssh_test_support.h"
#include "transport/host_key_trust.h"

namespace gitclient {
namespace {

namespace fs = std::filesystem;
using ssh_test::Agent;
using ssh_test::KeyPair;
using ssh_test::ScopedEnv;
using ssh_test::SshServer;
using testing_support::run;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::TestRepo;

// Falls back to "root" when the uid has no passwd entry; the name becomes the SSH login in the
// server URL.
std::string current_user() {
  const passwd* pw = getpwuid(getuid());
  return pw != nullptr ? pw->pw_name : "root";
}

// "SHA256:..." of a public key line, as ssh-keygen -l prints it.
std::string keygen_fingerprint(const KeyPair& key) {
  // ssh-keygen -l reads a file and prints the bit count and then the fingerprint, so the second
  // word is taken.
  TempDir dir("gc-fp");
  const fs::path file = dir.path() / "key.pub";
  ssh_test::write_file(file, key.public_line() + "\n");
  const RunResult r = run({"ssh-keygen", "-l", "-E", "sha256", "-f", file.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  std::istringstream in(r.out);
  std::string bits, fingerprint;
  in >> bits >> fingerprint;
  return fingerprint;
}

class HostKeyTrustTest : public ::testing::Test {
 protected:
  // The user key is placed in the agent and given to the server before any connection. known_hosts
  // is emptied so that the server's host key starts out unknown.
  void SetUp() override {
    user_key_ = ssh_test::make_key(keys_.path(), "id_ed25519", "ed25519");
    agent_.add(user_key_);
    server_ = std::make_unique<SshServer>(std::vector<KeyPair>{user_key_});
    ASSERT_TRUE(server_->started()) << server_->start_error();
    ssh_test::write_known_hosts("");
  }

  std::string url() const { return server_->url("/srv/none.git", current_user()); }

  TempDir keys_{"gc-keys"};
  KeyPair user_key_;
  Agent agent_;
  // Declaration order means agent_ exists before this member reads its socket path into
  // SSH_AUTH_SOCK.
  ScopedEnv auth_sock_{"SSH_AUTH_SOCK", agent_.socket()};
  std::unique_ptr<SshServer> server_;
};

TEST_F(HostKeyTrustTest, UnknownKeyIsDescribedTrustedAndThenFetched) {
  // The offer comes from contacting the running server, and each field is compared with the
  // server's own key and with ssh-keygen's fingerprint.
  auto offer = unknown_host_key_offer(url());
  ASSERT_TRUE(offer.ok()) << offer.error().chain();
  const KeyPair host_key = server_->host_key();
  EXPECT_EQ(offer->host, "127.0.0.1");
  EXPECT_EQ(offer->port, server_->port());
  EXPECT_EQ(offer->key_type, "ssh-ed25519");
  EXPECT_EQ(offer->key_base64, host_key.base64);
  EXPECT_EQ(offer->fingerprint, keygen_fingerprint(host_key));
  EXPECT_EQ(offer->known_hosts_path, ssh_test::known_hosts_path());

  // A fetch refuses the key until it is trusted.
  TestRepo work;
  work.commit_files({{"a.txt", "a\n"}}, "initial");
  const fs::path bare = keys_.path() / "project.git";
  ssh_test::make_bare_repository(bare);
  work.git({"remote", "add", "origin", server_->url(bare.string(), current_user())});
  auto refused = fetch(work.str(), std::nullopt);
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().chain().find("unknown SSH host key"), std::string::npos);

  ASSERT_TRUE(trust_host_key(*offer).ok());
  const std::string written = ssh_test::read_file(ssh_test::known_hosts_path());
  // "|1|" marks a hashed entry, so the address must not appear in plain text. ssh-keygen -F
  // finding the entry proves that OpenSSH can match the hash.
  EXPECT_TRUE(written.starts_with("|1|")) << written;
  EXPECT_EQ(written.find("127.0.0.1"), std::string::npos) << "the host name is hashed";
  const RunResult found =
      run({"ssh-keygen", "-F", server_->host_text(), "-f", ssh_test::known_hosts_path().string()});
  EXPECT_EQ(found.status, 0) << found.err;
  EXPECT_NE(found.out.find(host_key.base64), std::string::npos) << found.out;

  auto fetched = fetch(work.str(), std::nullopt);
  ASSERT_TRUE(fetched.ok()) << fetched.error().chain();
  EXPECT_EQ(ssh_test::trim(work.git({"rev-parse", "origin/main"})),
            ssh_test::git_in(bare, {"rev-parse", "main"}));

  // Once trusted, nothing is offered any more.
  auto again = unknown_host_key_offer(url());
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().text(), "SSH host key is already trusted");
}

TEST_F(HostKeyTrustTest, ChangedOrRevokedKeyIsNeverOffered) {
  const KeyPair other = ssh_test::make_key(keys_.path(), "other", "ed25519");
  const KeyPair host_key = server_->host_key();
  struct Case {
    std::string known_hosts;
    std::string refusal;
  };
  // In the first case the host is listed with a different key; in the second the key is revoked
  // for every host. The file must stay byte-for-byte unchanged in both.
  const Case cases[] = {
      {server_->host_text() + " " + other.public_line() + "\n", "The server key changed at line 1"},
      {"@revoked * " + host_key.public_line() + "\n", "SSH host key is explicitly revoked"},
  };
  for (const Case& c : cases) {
    ssh_test::write_known_hosts(c.known_hosts);
    auto offer = unknown_host_key_offer(url());
    ASSERT_FALSE(offer.ok()) << c.known_hosts;
    EXPECT_EQ(offer.error().text(), c.refusal);
    EXPECT_EQ(ssh_test::read_file(ssh_test::known_hosts_path()), c.known_hosts);
  }
}

TEST(HostKeyLineTest, HashedLineMatchesOpenSshLookupOnEitherPortForm) {
  TempDir dir("gc-kh");
  const KeyPair key = ssh_test::make_key(dir.path(), "host", "ed25519");
  const fs::path file = dir.path() / "sub" / "known_hosts";
  ssh_test::write_file(dir.path() / "sub" / "known_hosts", "# kept\nother-host ssh-ed25519 AAAA");
  // OpenSSH looks up port 22 by the bare host and any other port as [host]:port, so both forms are
  // written and searched. The mixed-case host must be lowercased before it is hashed.
  for (const uint16_t port : {uint16_t{22}, uint16_t{2222}}) {
    HostKeyOffer offer;
    offer.host = "Git.Example.COM";
    offer.port = port;
    offer.key_type = key.type;
    offer.key_base64 = key.base64;
    offer.known_hosts_path = file;
    ASSERT_TRUE(trust_host_key(offer).ok());
    const std::string host = port == 22 ? "git.example.com" : "[git.example.com]:2222";
    const RunResult found = run({"ssh-keygen", "-F", host, "-f", file.string()});
    EXPECT_EQ(found.status, 0) << host << found.err;
  }
  const std::string text = ssh_test::read_file(file);
  // The unterminated last line got its end of line; nothing else changed.
  EXPECT_TRUE(text.starts_with("# kept\nother-host ssh-ed25519 AAAA\n|1|")) << text;

  // A missing file is made private, in a private directory.
  HostKeyOffer fresh;
  // A file whose directory does not exist yet is created along with that directory.
  fresh.host = "h";
  fresh.key_type = key.type;
  fresh.key_base64 = key.base64;
  fresh.known_hosts_path = dir.path() / "new" / "known_hosts";
  ASSERT_TRUE(trust_host_key(fresh).ok());
  EXPECT_EQ(fs::status(fresh.known_hosts_path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(dir.path() / "new").permissions() & fs::perms::all, fs::perms::owner_all);
}

}  // namespace
}  // namespace gitclient
