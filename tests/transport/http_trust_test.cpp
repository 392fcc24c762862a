// HTTPS trust: lighttpd over TLS with a certificate from a test CA, the CA
// bundle named by http.sslCAInfo and every check on it.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "engine/remote_ops.h"
#include "http_test_support.h"
#include "support/git_error.h"
#include "support/git_handles.h"
#include "transport/https_trust.h"

namespace {

using namespace http_test;
using namespace gitclient;

class HttpsTrustTest : public ::testing::Test {
 protected:
  // Folds a fetch result into one string, "<ok>" or the full error chain, so each row of the case
  // table is judged by a single EXPECT_EQ.
  static std::string chain_of(const Result<std::string>& r) {
    return r.ok() ? "<ok>" : r.error().chain();
  }
  // Supplies the CA file given to http.sslCAInfo, plus the CA-issued and self-signed certificate
  // and key pairs that lighttpd serves.
  TestCa ca_;
};

TEST_F(HttpsTrustTest, FetchAndPushOverHttpsWithTheTestCa) {
  Lighttpd server(
      Lighttpd::Options{std::make_pair(ca_.server_cert(), ca_.server_key()), std::nullopt});
  const fs::path bare = make_bare(server.repos(), "r.git");
  TestRepo work;
  seed_and_point(work, bare, server.url("r.git"));
  // Without this setting the test CA is not trusted; the "unknown CA" row in the next test shows
  // that failure.
  work.git({"config", "http.sslCAInfo", ca_.ca().string()});
  // The server gets a commit the work repository lacks, so the fetch has to download it over TLS.
  const std::string remote_commit = commit_on_server(bare, "s.txt", "s\n", "server");

  auto fetched = fetch(work.str(), std::nullopt);
  ASSERT_TRUE(fetched.ok()) << fetched.error().chain();
  EXPECT_EQ(trim(work.git({"rev-parse", "origin/main"})), remote_commit);

  // Fast-forwarding to the fetched tip first makes the following push a fast-forward that the
  // server accepts.
  work.git({"merge", "-q", "--ff-only", "origin/main"});
  const std::string local_commit = work.commit_files({{"l.txt", "l\n"}}, "local");
  auto pushed = push(work.str(), std::nullopt);
  ASSERT_TRUE(pushed.ok()) << pushed.error().chain();
  EXPECT_EQ(git_in(bare, {"rev-parse", "main"}), local_commit);
}

TEST_F(HttpsTrustTest, TrustFailuresAndSettings) {
  Lighttpd trusted(
      Lighttpd::Options{std::make_pair(ca_.server_cert(), ca_.server_key()), std::nullopt});
  Lighttpd self_signed(
      Lighttpd::Options{std::make_pair(ca_.self_cert(), ca_.self_key()), std::nullopt});
  // No certificate pair, so this server speaks plain HTTP; it shows that http.sslVerify=false is
  // refused even when no TLS is involved.
  Lighttpd plain;
  // Each server gets its own bare r.git with one commit, so a failed fetch comes from the trust
  // settings and not from an empty repository.
  for (Lighttpd* s : {&trusted, &self_signed, &plain}) {
    const fs::path bare = make_bare(s->repos(), "r.git");
    TestRepo seed;
    seed.commit_files({{"f", "f\n"}}, "c");
    seed.git({"push", "-q", bare.string(), "main:main"});
  }
  TempDir scratch("gc-bundles");
  const fs::path big = scratch.path() / "big.pem";
  // One byte past CA_BUNDLE_LIMIT; the '#' content never matters because the row expects the size
  // error.
  write_file(big, std::string(CA_BUNDLE_LIMIT + 1, '#'));

  // The certificate problem as libcurl (and so git) words it follows the step.
  const auto cert_failure = [](const std::string& problem) {
    return "git fetch origin: Git HTTPS certificate verification failed: SSL certificate "
           "problem: " +
           problem + "; class=Net(12); code=Certificate(-17)";
  };
  const std::string no_disabling =
      "git fetch origin: disabling Git HTTPS certificate verification is not supported; "
      "class=Net(12)";
  struct Case {
    const char* name;
    Lighttpd* server;
    std::vector<std::pair<std::string, std::string>> config;
    std::string chain;
  };
  // Rows differ only in server and configuration. An unparsable sslVerify value still verifies and
  // succeeds, while "false" fails before trust is checked.
  const Case cases[] = {
      {"unknown CA", &trusted, {}, cert_failure("unable to get local issuer certificate")},
      {"self-signed server",
       &self_signed,
       {{"http.sslCAInfo", ca_.ca().string()}},
       cert_failure("self-signed certificate")},
      {"verification switched off",
       &trusted,
       {{"http.sslCAInfo", ca_.ca().string()}, {"http.sslVerify", "false"}},
       no_disabling},
      {"switched off for plain http too", &plain, {{"http.sslVerify", "false"}}, no_disabling},
      {"unparsable sslVerify counts as on",
       &trusted,
       {{"http.sslCAInfo", ca_.ca().string()}, {"http.sslVerify", "maybe"}},
       "<ok>"},
      {"sslVerify true",
       &trusted,
       {{"http.sslCAInfo", ca_.ca().string()}, {"http.sslVerify", "true"}},
       "<ok>"},
      {"bundle is a directory",
       &trusted,
       {{"http.sslCAInfo", scratch.str()}},
       "git fetch origin: Git HTTPS CA bundle must be a regular file; class=Net(12)"},
      {"bundle too large",
       &trusted,
       {{"http.sslCAInfo", big.string()}},
       "git fetch origin: Git HTTPS CA bundle exceeds 4 MiB; class=Net(12)"},
  };
  // A fresh repository per row keeps one row's configuration out of the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestRepo work;
    work.git({"remote", "add", "origin", c.server->url("r.git")});
    for (const auto& [key, value] : c.config) work.git({"config", key, value});
    // Taken before the fetch so that a failing row can show the repository was left as it was.
    const std::string before = work.state_fingerprint();
    auto fetched = fetch(work.str(), std::nullopt);
    EXPECT_EQ(chain_of(fetched), c.chain);
    // Only failures are checked, because a successful fetch is meant to change refs.
    if (!fetched.ok()) {
      EXPECT_EQ(work.state_fingerprint(), before);
    }
  }
}

// The bundle checks on their own, on a configuration file.
class CaBundleTest : public ::testing::Test {
 protected:
  CaBundleTest() : dir_("gc-bundle") {}

  // Writes a configuration file holding only http.sslCAInfo, opens it through libgit2 and builds
  // the HTTP client from a snapshot. It returns "<ok>" or the bare error text, which carries no
  // "git fetch origin:" prefix. ensure_libgit2 runs before any libgit2 call.
  std::string build_with(const std::string& ca_info) {
    ensure_libgit2();
    const fs::path file = dir_.path() / "config";
    // Each call starts from an empty file in the same place, so only this call's value is read.
    write_file(file, "");
    run({"git", "config", "--file", file.string(), "http.sslCAInfo", ca_info});
    git_config* raw = nullptr;
    EXPECT_EQ(git_config_open_ondisk(&raw, file.c_str()), 0);
    ConfigPtr config(raw);
    git_config* snap = nullptr;
    EXPECT_EQ(git_config_snapshot(&snap, config.get()), 0);
    ConfigPtr snapshot(snap);
    auto client = build_http_client(snapshot.get());
    return client.ok() ? "<ok>" : client.error().text();
  }

  // Writes content under dir_ and returns its path; reusing a name overwrites the earlier file.
  fs::path put(const std::string& name, const std::string& content) {
    write_file(dir_.path() / name, content);
    return dir_.path() / name;
  }

  TempDir dir_;
  TestCa ca_;
};

TEST_F(CaBundleTest, BundleChecks) {
  const std::string ca = read_file(ca_.ca());
  const std::string key = read_file(ca_.ca_key());
  const std::string padding_line = "# padding outside any PEM block\n";
  // Starting from the CA PEM, whole 32-byte padding lines are added while they fit, then a run of
  // '#' and a newline fills the rest. For example, if 20 bytes are left, the fill is 19 '#' plus
  // "\n", which gives exactly CA_BUNDLE_LIMIT.
  std::string exact = ca;
  while (exact.size() + padding_line.size() <= CA_BUNDLE_LIMIT) exact += padding_line;
  exact += std::string(CA_BUNDLE_LIMIT - exact.size() - 1, '#') + "\n";
  ASSERT_EQ(exact.size(), CA_BUNDLE_LIMIT);
  const fs::path fifo = dir_.path() / "fifo.pem";
  // Opening a FIFO for reading waits for a writer, so this row checks that the file is rejected as
  // non-regular before any read could block.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

  std::string broken = ca;
  // Overwrites 8 bytes at the start of the line after the first newline with '!', so the PEM
  // framing stays but its body no longer decodes.
  broken.replace(broken.find('\n') + 1, 8, "!!!!!!!!");

  struct Case {
    const char* name;
    std::string path;
    const char* message;
  };
  // Both size rows use the same padded content, so only the one extra byte separates acceptance
  // from rejection.
  const Case cases[] = {
      {"exactly 4 MiB", put("exact.pem", exact).string(), "<ok>"},
      {"one byte more", put("over.pem", exact + "#").string(), "Git HTTPS CA bundle exceeds 4 MiB"},
      {"two certificates", put("two.pem", read_file(ca_.self_cert()) + ca).string(), "<ok>"},
      {"private key only", put("key.pem", key).string(),
       "Git HTTPS CA bundle contains no certificates"},
      {"empty file", put("empty.pem", "").string(), "Git HTTPS CA bundle contains no certificates"},
      {"damaged certificate", put("broken.pem", broken).string(), "invalid Git HTTPS CA bundle"},
      {"unterminated block", put("cut.pem", ca.substr(0, ca.size() / 2)).string(),
       "invalid Git HTTPS CA bundle"},
      {"missing file", (dir_.path() / "absent.pem").string(), "could not open Git HTTPS CA bundle"},
      {"directory", dir_.str(), "Git HTTPS CA bundle must be a regular file"},
      {"named pipe (must not block)", fifo.string(), "Git HTTPS CA bundle must be a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(build_with(c.path), c.message);
  }
}

// Writes into whatever directory HOME names, so the test requires HOME to be set.
TEST_F(CaBundleTest, HomeRelativePathIsExpanded) {
  const char* home = std::getenv("HOME");
  ASSERT_NE(home, nullptr);
  write_file(fs::path(home) / "test-ca.pem", read_file(ca_.ca()));
  EXPECT_EQ(build_with("~/test-ca.pem"), "<ok>");
  // An absent file under the expanded path gives the open error, the same as an absolute missing
  // path.
  EXPECT_EQ(build_with("~/absent-ca.pem"), "could not open Git HTTPS CA bundle");
}

TEST_F(CaBundleTest, CertificatesComeOutInFileOrder) {
  // A junk line between the two PEM blocks is skipped, and the self-signed certificate comes first
  // in the text.
  auto certs = parse_ca_bundle(read_file(ca_.self_cert()) + "junk between\n" + read_file(ca_.ca()));
  ASSERT_TRUE(certs.ok()) << certs.error().text();
  ASSERT_EQ(certs->size(), 2u);
  // X509_NAME_oneline writes at most sizeof name bytes, including the terminator.
  char name[256];
  X509_NAME_oneline(X509_get_subject_name((*certs)[0].get()), name, sizeof name);
  EXPECT_STREQ(name, "/CN=localhost");
  X509_NAME_oneline(X509_get_subject_name((*certs)[1].get()), name, sizeof name);
  EXPECT_STREQ(name, "/CN=Git Client Test CA");
}

}  // namespace
