// Host trust against known_hosts files: lookup by host text, hashed entries
// (hashed by OpenSSH's ssh-keygen), revocation and the decision rules.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "ssh_test_support.h"
#include "transport/known_hosts.h"

namespace gitclient {
namespace {

namespace fs = std::filesystem;
using ssh_test::KeyPair;

// Keys made once per process with ssh-keygen.
struct Keys {
  // Keys is allocated with new and never deleted, so this directory and the keys made in it last
  // for the whole process.
  testing_support::TempDir dir{"gc-keys"};
  KeyPair server = ssh_test::make_key(dir.path(), "server", "ed25519");
  KeyPair old_server = ssh_test::make_key(dir.path(), "old", "ed25519");
  KeyPair ecdsa = ssh_test::make_key(dir.path(), "ecdsa", "ecdsa");
};

const Keys& keys() {
  // A function-local static is initialised once, even across threads, so ssh-keygen runs only on
  // the first call.
  static const Keys* k = new Keys();
  return *k;
}

// Replaces {K} (the server's key), {OLD} (another ed25519 key) and {EC} (an
// ECDSA key) with "type base64".
std::string expand(std::string text) {
  // The server key, an older ed25519 key and an ECDSA key each become a "type base64" line
  // fragment.
  const std::map<std::string, std::string> values = {
      {"{K}", keys().server.public_line()},
      {"{OLD}", keys().old_server.public_line()},
      {"{EC}", keys().ecdsa.public_line()},
  };
  for (const auto& [from, to] : values) {
    // Searching resumes after the inserted text, so every occurrence is replaced and inserted text
    // is never scanned again; "a {K} b {K}" gets both keys.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
      text.replace(at, from.size(), to);
      at += to.size();
    }
  }
  return text;
}

struct TrustCase {
  const char* name;
  const char* host;
  // Port 22 is looked up under the bare host and any other port under "[host]:port", as the
  // context test below shows.
  uint16_t port;
  const char* known_hosts;  // with placeholders
  const char* error;        // nullptr: trusted
};

// The server key {K} is always presented. Host text must match exactly, apart from case:
// "[example.com]:22" does not match port 22, and '*' or '!' are literal. A line for the host with
// the same key type but another key makes a "changed" error naming its 1-based line, which counts
// comments and blanks, but only when no line matches. A revoked {K} fails whatever host its line
// names, and a broken key fails only on a matching or revoked line.
const TrustCase kCases[] = {
    {"plain_host", "example.com", 22, "example.com {K}\n", nullptr},
    {"plain_host_with_comment", "example.com", 22, "example.com {K} admin@example\n", nullptr},
    {"pattern_list", "example.com", 22, "other.org,example.com,10.0.0.1 {K}\n", nullptr},
    {"bracketed_port", "example.com", 2222, "[example.com]:2222 {K}\n", nullptr},
    {"bare_host_does_not_match_other_port", "example.com", 2222, "example.com {K}\n",
     "unknown SSH host key; verify and add it to ~/.ssh/known_hosts first"},
    {"bracketed_other_port", "example.com", 2222, "[example.com]:2200 {K}\n",
     "unknown SSH host key; verify and add it to ~/.ssh/known_hosts first"},
    {"case_is_ignored", "example.com", 22, "EXAMPLE.COM {K}\n", nullptr},
    {"wildcards_are_literal", "example.com", 22, "*.com {K}\n",
     "unknown SSH host key; verify and add it to ~/.ssh/known_hosts first"},
    {"negation_is_literal", "example.com", 22, "!other.org {K}\n",
     "unknown SSH host key; verify and add it to ~/.ssh/known_hosts first"},
    {"other_host_only", "example.com", 22, "other.org {K}\n",
     "unknown SSH host key; verify and add it to ~/.ssh/known_hosts first"},
    {"empty_file", "example.com", 22, "",
     "unknown SSH host key; verify and add it to ~/.ssh/known_hosts first"},
    {"comment_line_is_ignored", "example.com", 22, "#example.com {K}\n",
     "unknown SSH host key; verify and add it to ~/.ssh/known_hosts first"},
    {"tab_separated_fields_are_one_field", "example.com", 22, "example.com\t{K}\n",
     "unknown SSH host key; verify and add it to ~/.ssh/known_hosts first"},
    {"only_other_algorithm", "example.com", 22, "example.com {EC}\n",
     "unknown SSH host key; verify and add it to ~/.ssh/known_hosts first"},
    {"changed_key_names_its_line", "example.com", 22,
     "# keys\nother.org {K}\nexample.com {OLD}\n\n\n\n\n\nexample.com {EC}\n",
     "The server key changed at line 3"},
    {"first_of_several_changed_lines_is_named", "example.com", 22,
     "example.com {EC}\nexample.com {OLD}\n[example.com]:22 {K}\nexample.com {OLD}\n",
     "The server key changed at line 2"},
    // Several lines for the host and key type: each is tried, as OpenSSH does.
    {"matching_line_after_another_key", "example.com", 22,
     "# keys\nother.org {K}\nexample.com {OLD}\n\n\n\n\n\nexample.com {K}\n", nullptr},
    {"matching_line_before_another_key", "example.com", 22, "example.com {K}\nexample.com {OLD}\n",
     nullptr},
    {"other_algorithm_then_current_key", "example.com", 22,
     "# keys\nother.org {K}\nexample.com {EC}\n\n\n\n\n\nexample.com {K}\n", nullptr},
    {"revoked_for_another_host", "example.com", 22, "example.com {K}\n@revoked other.org {K}\n",
     "SSH host key is explicitly revoked"},
    {"revoked_line_with_three_words", "example.com", 22,
     "example.com {K}\n@revoked other.org ssh-ed25519\n", "malformed revoked SSH host key"},
    {"revoked_other_key_does_not_matter", "example.com", 22,
     "@revoked example.com {OLD}\nexample.com {K}\n", nullptr},
    {"revoked_with_tabs", "example.com", 22, "@revoked\t*\t{K}\nexample.com {K}\n",
     "SSH host key is explicitly revoked"},
    {"revoked_key_not_base64", "example.com", 22,
     "@revoked other.org ssh-ed25519 !!!notbase64\nexample.com {K}\n",
     "invalid SSH public key: not base64"},
    {"matching_line_with_broken_key", "example.com", 22,
     "example.com ssh-ed25519 AAAAC3NzaC1lZDI1NTE5\n",
     "invalid SSH public key: cannot decode ssh-ed25519 key"},
    {"broken_key_for_other_host_is_skipped", "example.com", 22,
     "other.org ssh-ed25519 AAAA\nexample.com {K}\n", nullptr},
    {"crlf_line_endings", "example.com", 22, "other.org {OLD}\r\nexample.com {K}\r\n", nullptr},
    {"runs_of_spaces", "example.com", 22, "example.com   {K}\n", nullptr},
    {"ipv6_on_port_22", "::1", 22, "::1 {K}\n", nullptr},
    {"ipv6_on_other_port", "::1", 2222, "[::1]:2222 {K}\n", nullptr},
};

// Each TrustCase becomes its own test, named by its name field.
class KnownHostsTable : public ::testing::TestWithParam<TrustCase> {};

TEST_P(KnownHostsTable, Decides) {
  const TrustCase& c = GetParam();
  testing_support::TempDir dir("gc-kh");
  // Fields are the file, host, port and further files; the further files are empty here, so only
  // this file is read.
  KnownHostsContext context{dir.path() / "known_hosts", c.host, c.port, {}};
  ssh_test::write_file(context.known_hosts_path, expand(c.known_hosts));
  // Only the known_hosts text varies between rows; the presented key is the same in every row.
  auto server = decode_ssh_public_key(keys().server.base64);
  ASSERT_TRUE(server.ok()) << server.error().text();

  const Status verdict = verify_host_key(context, server->get());
  if (c.error == nullptr) {
    EXPECT_TRUE(verdict.ok()) << verdict.error().text();
  } else {
    ASSERT_FALSE(verdict.ok());
    EXPECT_EQ(verdict.error().text(), c.error);
  }
}

// The generator reuses each case name, so names must stay letters, digits and underscores as gtest
// requires.
INSTANTIATE_TEST_SUITE_P(Files, KnownHostsTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Entries hashed by OpenSSH itself ("ssh-keygen -H") match their host and
// port only.
TEST(KnownHostsHashed, OpenSshHashedEntriesMatchHostAndPort) {
  testing_support::TempDir dir("gc-kh");
  const fs::path file = dir.path() / "known_hosts";
  ssh_test::write_file(file, expand("[git.example.com]:2222 {K}\nother.example.com {OLD}\n"));
  // ssh-keygen -H rewrites the file in place, replacing each host with its hashed form.
  const auto hashed = ssh_test::run({"ssh-keygen", "-q", "-H", "-f", file.string()});
  ASSERT_EQ(hashed.status, 0) << hashed.err;
  const std::string content = ssh_test::read_file(file);
  // These checks make sure that no plaintext host survived and that the first line carries the
  // "|1|" hashed marker, so the probes below can match only through hashing.
  ASSERT_EQ(content.find("example.com"), std::string::npos) << content;
  ASSERT_EQ(content.rfind("|1|", 0), 0u) << content;

  auto server = decode_ssh_public_key(keys().server.base64);
  ASSERT_TRUE(server.ok());
  struct Probe {
    const char* host;
    uint16_t port;
    const char* error;
  };
  const Probe probes[] = {
      {"git.example.com", 2222, nullptr},
      {"git.example.com", 22,
       "unknown SSH host key; verify and add it to ~/.ssh/known_hosts first"},
      {"git.example.org", 2222,
       "unknown SSH host key; verify and add it to ~/.ssh/known_hosts first"},
      // The same hashed line for another host with another key: a changed key.
      {"other.example.com", 22, "The server key changed at line 2"},
  };
  for (const Probe& p : probes) {
    SCOPED_TRACE(std::string(p.host) + ":" + std::to_string(p.port));
    const Status verdict =
        verify_host_key(KnownHostsContext{file, p.host, p.port, {}}, server->get());
    if (p.error == nullptr) {
      EXPECT_TRUE(verdict.ok()) << verdict.error().text();
    } else {
      ASSERT_FALSE(verdict.ok());
      EXPECT_EQ(verdict.error().text(), p.error);
    }
  }
}

// A missing file, a directory and a file that is not valid UTF-8 all give the same read error, not
// an unknown-key error.
TEST(KnownHostsFile, MissingOrUnreadableFileIsNotAnUnknownKey) {
  testing_support::TempDir dir("gc-kh");
  auto server = decode_ssh_public_key(keys().server.base64);
  ASSERT_TRUE(server.ok());
  const std::string cannot_read =
      "cannot read ~/.ssh/known_hosts; trust the server explicitly first";

  const Status missing = verify_host_key(
      KnownHostsContext{dir.path() / "absent", "example.com", 22, {}}, server->get());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(), cannot_read);

  const Status directory =
      verify_host_key(KnownHostsContext{dir.path(), "example.com", 22, {}}, server->get());
  ASSERT_FALSE(directory.ok());
  EXPECT_EQ(directory.error().text(), cannot_read);

  const fs::path latin1 = dir.path() / "latin1";
  // The Latin-1 byte in the comment line is enough to reject the whole file, even though the
  // following line would match.
  ssh_test::write_file(latin1, expand("# caf\xE9\nexample.com {K}\n"));
  const Status not_utf8 =
      verify_host_key(KnownHostsContext{latin1, "example.com", 22, {}}, server->get());
  ASSERT_FALSE(not_utf8.ok());
  EXPECT_EQ(not_utf8.error().text(), cannot_read);
}

// Neither a changed key nor an unknown host adds to or rewrites the file; both its content and its
// modification time are compared.
TEST(KnownHostsFile, IsNeverWritten) {
  testing_support::TempDir dir("gc-kh");
  const fs::path file = dir.path() / "known_hosts";
  ssh_test::write_file(file, expand("example.com {OLD}\n"));
  const auto before = fs::last_write_time(file);
  auto server = decode_ssh_public_key(keys().server.base64);
  ASSERT_TRUE(server.ok());
  EXPECT_FALSE(verify_host_key(KnownHostsContext{file, "example.com", 22, {}}, server->get()).ok());
  EXPECT_FALSE(
      verify_host_key(KnownHostsContext{file, "new.example.com", 22, {}}, server->get()).ok());
  EXPECT_EQ(ssh_test::read_file(file), expand("example.com {OLD}\n"));
  EXPECT_EQ(fs::last_write_time(file), before);
}

// As OpenSSH: host names compare without regard to case, and a key listed in
// any of the files UserKnownHostsFile names is trusted.
TEST(KnownHostsFile, HostNamesIgnoreCaseAndEveryFileCounts) {
  testing_support::TempDir dir("gc-kh");
  const fs::path first = dir.path() / "first";
  const fs::path second = dir.path() / "second";
  ssh_test::write_file(first, expand("Git.Example.COM {OLD}\n"));
  ssh_test::write_file(second, expand("git.example.com {K}\n"));
  auto server = decode_ssh_public_key(keys().server.base64);
  ASSERT_TRUE(server.ok());
  // Upper-case host text matches the lower-case entry in the second file.
  EXPECT_TRUE(
      verify_host_key(KnownHostsContext{second, "GIT.example.com", 22, {}}, server->get()).ok());
  // A matching key in the extra file wins over the changed key in the main file.
  EXPECT_TRUE(
      verify_host_key(KnownHostsContext{first, "git.example.com", 22, {second}}, server->get())
          .ok());
  const Status only_first =
      verify_host_key(KnownHostsContext{first, "git.example.com", 22, {}}, server->get());
  ASSERT_FALSE(only_first.ok());
  EXPECT_EQ(only_first.error().text(), "The server key changed at line 1");
}

TEST(KnownHostsContextTest, UsesHomeDirectory) {
  // known_hosts_context builds its path from HOME, so the test sets HOME to a fixed value.
  ssh_test::ScopedEnv home("HOME", "/home/someone");
  SshTarget target;
  target.host = "example.com";
  target.port = 2222;
  auto context = known_hosts_context(target);
  ASSERT_TRUE(context.ok());
  EXPECT_EQ(context->known_hosts_path, fs::path("/home/someone/.ssh/known_hosts"));
  EXPECT_EQ(context->host, "example.com");
  EXPECT_EQ(context->port, 2222);
  // known_hosts_host_text gives "[example.com]:2222" for port 2222 and the bare host for port 22.
  EXPECT_EQ(known_hosts_host_text("example.com", 2222), "[example.com]:2222");
  EXPECT_EQ(known_hosts_host_text("example.com", 22), "example.com");
}

TEST(SshPublicKeyDecoding, KeysDecodeWithTheirAlgorithm) {
  auto ed = decode_ssh_public_key(keys().server.base64);
  ASSERT_TRUE(ed.ok()) << ed.error().text();
  EXPECT_EQ(ssh_key_type(ed->get()), SSH_KEYTYPE_ED25519);
  auto ec = decode_ssh_public_key(keys().ecdsa.base64);
  ASSERT_TRUE(ec.ok()) << ec.error().text();
  // The ECDSA key made by ssh-keygen decodes as P-256.
  EXPECT_EQ(ssh_key_type(ec->get()), SSH_KEYTYPE_ECDSA_P256);

  // A key whose type is not supported fails with the type name in the message instead of being
  // skipped.
  const auto unknown = decode_ssh_public_key("AAAAB2Zvby1iYXIAAAAA");  // type "foo-bar"
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().text(), "invalid SSH public key: unsupported key type foo-bar");
}

}  // namespace
}  // namespace gitclient
