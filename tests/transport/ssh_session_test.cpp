// The SSH subtransport against real peers: OpenSSH's sshd on 127.0.0.1, a
// real ssh-agent, git-upload-pack on the server; failures a user meets, each
// with its message; time limits through short limits.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>

#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "ssh_test_support.h"
#include "transport/ssh_transport.h"

namespace gitclient {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ssh_test::Agent;
using ssh_test::KeyPair;
using ssh_test::ScopedEnv;
using ssh_test::SshServer;

// Drives SshSubtransport directly: action() opens one SSH session for a URL and a Service and
// returns a stream, which is read and written and then ended by close(). Most tests read the
// pkt-line reference advertisement and compare it with git ls-remote on the same repository. A
// table varies the agent and the known_hosts file to pin each open-failure message and to check
// that no login happened. Other tests use sshd ForceCommand scripts, a socket that never speaks, a
// blocking resolver hook and hand-built agent sockets to check the read, write and open limits
// given in SshLimits.
std::string current_user() {
  const passwd* pw = getpwuid(getuid());
  return pw != nullptr ? pw->pw_name : "root";
}

// Reads pkt-lines up to and including the first flush packet.
Result<std::vector<std::string>> read_advertisement(SubtransportStream& stream) {
  // Each pkt-line starts with four hex digits giving its whole length, header included. For
  // example, "0009done\n" is 4 + 5 bytes and yields "done\n". "0000" is the flush packet that ends
  // the advertisement. A packet is sliced only once all its bytes are buffered; otherwise more is
  // read.
  std::string data;
  std::vector<std::string> lines;
  std::size_t pos = 0;
  char buffer[4096];
  while (true) {
    while (data.size() - pos >= 4) {
      const int len = std::stoi(data.substr(pos, 4), nullptr, 16);
      if (len == 0) return lines;
      if (data.size() - pos < static_cast<std::size_t>(len)) break;
      lines.push_back(data.substr(pos + 4, static_cast<std::size_t>(len) - 4));
      pos += static_cast<std::size_t>(len);
    }
    auto n = stream.read(buffer, sizeof buffer);
    if (!n) return std::move(n).error();
    // A zero-byte read means the stream ended before the flush packet, which counts as an error.
    if (*n == 0) return Error("advertisement ended early");
    data.append(buffer, *n);
  }
}

// "sha ref" of each advertised reference, capabilities stripped.
std::set<std::string> advertised_refs(const std::vector<std::string>& lines) {
  // The first line carries capabilities after a NUL byte. Cutting there and dropping trailing
  // newlines leaves "sha ref", the same form ls_remote builds, so the two sets can be compared
  // directly.
  std::set<std::string> refs;
  for (std::string line : lines) {
    line = line.substr(0, line.find('\0'));
    while (!line.empty() && line.back() == '\n') line.pop_back();
    refs.insert(line);
  }
  return refs;
}

// git ls-remote separates sha and ref with a tab; it is replaced by a space to match
// advertised_refs.
std::set<std::string> ls_remote(const fs::path& repo) {
  std::set<std::string> refs;
  std::istringstream in(ssh_test::run({"git", "ls-remote", repo.string()}).out);
  for (std::string line; std::getline(in, line);) {
    const std::size_t tab = line.find('\t');
    refs.insert(line.substr(0, tab) + " " + line.substr(tab + 1));
  }
  return refs;
}

// Reads until the end of the stream or a failure; the bytes read go to `out`.
Status read_to_end(SubtransportStream& stream, std::string& out) {
  // A zero-byte read is the normal end and returns success; any read error is returned as is, with
  // the bytes read so far kept in `out`.
  char buffer[65536];
  while (true) {
    auto n = stream.read(buffer, sizeof buffer);
    if (!n) return std::move(n).error();
    if (*n == 0) return {};
    out.append(buffer, *n);
  }
}

class SshSessionTest : public ::testing::Test {
 protected:
  // Only the key and the repository are made here; tests that need a different server or agent
  // setup build their own instead of calling start().
  void SetUp() override {
    user_key_ = ssh_test::make_key(keys_.path(), "id_ed25519", "ed25519");
    ssh_test::make_bare_repository(repos_.path() / "project.git");
  }

  // Starts the server; the agent holds the user's key and known_hosts trusts
  // the server unless a test changes either afterwards.
  void start(const std::vector<std::string>& config = {}) {
    server_ = std::make_unique<SshServer>(std::vector<KeyPair>{user_key_}, config);
    ASSERT_TRUE(server_->started()) << server_->start_error();
    // The key goes into the agent only after the server started, so a failed start leaves the
    // agent empty.
    agent_.add(user_key_);
    ssh_test::write_known_hosts(server_->known_hosts_line() + "\n");
  }

  // With no path given, the URL names the fixture's project repository and the current user.
  std::string url(const std::string& path = "") const {
    return server_->url(path.empty() ? (repos_.path() / "project.git").string() : path,
                        current_user());
  }

  testing_support::TempDir keys_{"gc-keys"};
  testing_support::TempDir repos_{"gc-repos"};
  KeyPair user_key_;
  Agent agent_;
  ScopedEnv auth_sock_{"SSH_AUTH_SOCK", agent_.socket()};
  std::unique_ptr<SshServer> server_;
};

TEST_F(SshSessionTest, UploadPackAdvertisesTheRepositoryRefsThenEndsCleanly) {
  start();
  // The port and user the address names win over the OpenSSH client
  // configuration's, and options not read here are ignored.
  ssh_test::write_file(fs::path(std::getenv("HOME")) / ".ssh/config",
                       "Host *\n  Port 1\n  User nobody\n  ProxyCommand false\n");
  // The Port 1, User nobody and ProxyCommand lines in this config would all break the login if
  // applied, so success shows the URL's port and user win and ProxyCommand is not used.
  SshSubtransport transport(std::nullopt);
  auto stream = transport.action(url(), Service::UploadPackLs);
  ASSERT_TRUE(stream.ok()) << stream.error().text();

  auto lines = read_advertisement(**stream);
  ASSERT_TRUE(lines.ok()) << lines.error().text();
  std::set<std::string> expected = ls_remote(repos_.path() / "project.git");
  EXPECT_EQ(advertised_refs(*lines), expected);

  // A flush ends the conversation; git-upload-pack exits 0 and the channel
  // closes: a normal end of data.
  auto written = (*stream)->write("0000", 4);
  ASSERT_TRUE(written.ok()) << written.error().text();
  EXPECT_EQ(*written, 4u);
  std::string rest;
  const Status end = read_to_end(**stream, rest);
  EXPECT_TRUE(end.ok()) << end.error().text();
  // After the flush the server sends nothing more, so the rest is empty and the read ends without
  // error.
  EXPECT_EQ(rest, "");

  EXPECT_TRUE(transport.close().ok());
  // The server logs the disconnect reason (11: by application) and text.
  bool logged = false;
  // The server writes its log asynchronously: poll up to 200 times at 10ms, about 2s, for the
  // disconnect line.
  for (int i = 0; i < 200 && !logged; ++i) {
    logged = server_->log().find(":11: Git operation finished") != std::string::npos;
    if (!logged) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(logged) << server_->log();
  // After close, a read reports end of data (0 bytes) while a write fails with "SSH session is
  // closed".
  char c;
  auto after = (*stream)->read(&c, 1);
  ASSERT_TRUE(after.ok());
  EXPECT_EQ(*after, 0u);
  auto write_after = (*stream)->write("0000", 4);
  ASSERT_FALSE(write_after.ok());
  EXPECT_EQ(write_after.error().text(), "SSH session is closed");
  EXPECT_EQ(server_->accepted_logins(), 1);
}

TEST_F(SshSessionTest, RsaOnlyAgentAuthenticatesWithSha2Signatures) {
  // OpenSSH 9.2 refuses SHA-1 "ssh-rsa" signatures, so a login proves that
  // an rsa-sha2 algorithm was used.
  const KeyPair rsa = ssh_test::make_key(keys_.path(), "id_rsa", "rsa");
  server_ = std::make_unique<SshServer>(std::vector<KeyPair>{rsa});
  ASSERT_TRUE(server_->started()) << server_->start_error();
  agent_.add(rsa);
  ssh_test::write_known_hosts(server_->known_hosts_line() + "\n");

  SshSubtransport transport(std::nullopt);
  auto stream = transport.action(url(), Service::UploadPackLs);
  ASSERT_TRUE(stream.ok()) << stream.error().text() << "\n" << server_->log();
  auto lines = read_advertisement(**stream);
  ASSERT_TRUE(lines.ok()) << lines.error().text();
  EXPECT_FALSE(lines->empty());
  // The log must show a publickey login for the user with an RSA key, so the RSA-only agent's key
  // was the one used.
  EXPECT_NE(server_->log().find("Accepted publickey for " + current_user()), std::string::npos);
  EXPECT_NE(server_->log().find("RSA SHA256:"), std::string::npos);
  EXPECT_TRUE(transport.close().ok());
}

// A server offering several host key types is checked against the type the
// user's known_hosts lists for it, as OpenSSH's client does.
TEST_F(SshSessionTest, HostKeyTypeListedInKnownHostsIsNegotiated) {
  // The server offers three host key types. Each pass lists only one of them in known_hosts, so
  // the open succeeds only if that listed type is the one negotiated.
  server_ = std::make_unique<SshServer>(std::vector<KeyPair>{user_key_}, std::vector<std::string>{},
                                        std::nullopt,
                                        std::vector<std::string>{"ed25519", "rsa", "ecdsa"});
  ASSERT_TRUE(server_->started()) << server_->start_error();
  agent_.add(user_key_);
  for (const std::string type : {"rsa", "ecdsa", "ed25519"}) {
    SCOPED_TRACE(type);
    ssh_test::write_known_hosts(server_->host_text() + " " + server_->host_key(type).public_line() +
                                "\n");
    SshSubtransport transport(std::nullopt);
    auto stream = transport.action(url(), Service::UploadPackLs);
    ASSERT_TRUE(stream.ok()) << stream.error().text();
    EXPECT_TRUE(transport.close().ok());
  }
}

// libssh expands "%" escapes in the paths it is given; a home directory
// with a percent sign must still work.
TEST_F(SshSessionTest, HomeDirectoryWithPercentSign) {
  // "%d" and "%done" in the new HOME would be changed if the path were expanded, and known_hosts
  // would not be found. The agent socket stays the fixture's, since only HOME moves.
  start();
  testing_support::TempDir homes("gc-homes");
  const fs::path home = homes.path() / "100%done%d";
  ssh_test::write_file(home / ".ssh/known_hosts", server_->known_hosts_line() + "\n");
  ScopedEnv home_env("HOME", home.string());
  SshSubtransport transport(std::nullopt);
  auto stream = transport.action(url(), Service::UploadPackLs);
  ASSERT_TRUE(stream.ok()) << stream.error().text();
  EXPECT_TRUE(transport.close().ok());
}

// A second action on an open transport must fail without a new login. A second close must also
// succeed, and a new action after close must work. ReceivePackLs's first line advertises
// report-status, showing the receive-pack service was started.
TEST_F(SshSessionTest, OneSessionPerOperation) {
  start();
  SshSubtransport transport(std::nullopt);
  auto first = transport.action(url(), Service::UploadPackLs);
  ASSERT_TRUE(first.ok()) << first.error().text();
  auto second = transport.action(url(), Service::ReceivePackLs);
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().text(), "SSH session is already open");
  EXPECT_EQ(server_->accepted_logins(), 1);

  EXPECT_TRUE(transport.close().ok());
  EXPECT_TRUE(transport.close().ok());  // nothing left to close
  auto again = transport.action(url(), Service::ReceivePackLs);
  ASSERT_TRUE(again.ok()) << again.error().text();
  auto lines = read_advertisement(**again);
  ASSERT_TRUE(lines.ok()) << lines.error().text();
  EXPECT_NE(lines->front().find("report-status"), std::string::npos) << lines->front();
  EXPECT_TRUE(transport.close().ok());
}

// How the agent is set up for one open case: holding the user key, unset variable, socket path
// that does not exist, empty agent, or holding only an unknown key.
enum class AgentSetup { UserKey, NoVariable, MissingSocket, Empty, StrangerKey };
// How known_hosts is set up for one open case, from a plain listing through hashed, wrong host,
// changed or several keys, to revoked and missing file.
enum class TrustSetup { Listed, Hashed, OtherHostOnly, ChangedKey, SeveralKeys, Revoked, NoFile };

// `error` is the exact expected message; with nullptr the advertisement must match ls-remote.
struct OpenCase {
  const char* name;
  AgentSetup agent;
  TrustSetup trust;
  const char* error;  // nullptr: the session opens
};

const OpenCase kOpenCases[] = {
    {"trusted_with_agent", AgentSetup::UserKey, TrustSetup::Listed, nullptr},
    {"hashed_entry", AgentSetup::UserKey, TrustSetup::Hashed, nullptr},
    {"no_agent_variable", AgentSetup::NoVariable, TrustSetup::Listed,
     "SSH: cannot connect to SSH agent"},
    {"agent_socket_missing", AgentSetup::MissingSocket, TrustSetup::Listed,
     "SSH: cannot connect to SSH agent"},
    {"empty_agent", AgentSetup::Empty, TrustSetup::Listed,
     "SSH: SSH agent has no accepted public-key identity"},
    {"agent_keys_refused", AgentSetup::StrangerKey, TrustSetup::Listed,
     "SSH: SSH agent has no accepted public-key identity"},
    {"unknown_host", AgentSetup::UserKey, TrustSetup::OtherHostOnly,
     "SSH: unknown SSH host key; verify and add it to ~/.ssh/known_hosts first"},
    {"host_checked_before_agent", AgentSetup::NoVariable, TrustSetup::OtherHostOnly,
     "SSH: unknown SSH host key; verify and add it to ~/.ssh/known_hosts first"},
    {"changed_key", AgentSetup::UserKey, TrustSetup::ChangedKey,
     "SSH: The server key changed at line 2"},
    {"several_keys_of_one_type", AgentSetup::UserKey, TrustSetup::SeveralKeys, nullptr},
    {"revoked_key", AgentSetup::UserKey, TrustSetup::Revoked,
     "SSH: SSH host key is explicitly revoked"},
    {"no_known_hosts_file", AgentSetup::UserKey, TrustSetup::NoFile,
     "SSH: cannot read ~/.ssh/known_hosts; trust the server explicitly first"},
};

// Runs the SshSessionTest fixture once per OpenCase.
class SshOpenTable : public SshSessionTest, public ::testing::WithParamInterface<OpenCase> {};

// Builds its own server without calling start(), so the agent and known_hosts are exactly what the
// case sets up.
TEST_P(SshOpenTable, OpensOrFailsWithItsMessage) {
  const OpenCase& c = GetParam();
  server_ = std::make_unique<SshServer>(std::vector<KeyPair>{user_key_});
  ASSERT_TRUE(server_->started()) << server_->start_error();

  // Starts from the fixture's agent socket. NoVariable clears it so SSH_AUTH_SOCK is unset;
  // MissingSocket points it at a path where no socket exists.
  std::optional<std::string> sock = agent_.socket();
  if (c.agent == AgentSetup::UserKey) agent_.add(user_key_);
  if (c.agent == AgentSetup::StrangerKey) {
    agent_.add(ssh_test::make_key(keys_.path(), "stranger", "ed25519"));
  }
  if (c.agent == AgentSetup::NoVariable) sock.reset();
  if (c.agent == AgentSetup::MissingSocket) sock = (keys_.path() / "no-agent.sock").string();
  // This inner ScopedEnv overrides the fixture's SSH_AUTH_SOCK for the test body only.
  ScopedEnv auth_sock("SSH_AUTH_SOCK", sock);

  // A second key used as a wrong host key for the changed and several-keys cases.
  const KeyPair other = ssh_test::make_key(keys_.path(), "other_host", "ed25519");
  const std::string host = server_->host_text();
  switch (c.trust) {
    case TrustSetup::Listed:
      ssh_test::write_known_hosts("# test\n" + server_->known_hosts_line() + "\n");
      break;
    case TrustSetup::Hashed: {
      ssh_test::write_known_hosts(server_->known_hosts_line() + "\n");
      // ssh-keygen -H rewrites the file in place with hashed host names, so the entry matches only
      // if the name is hashed the same way.
      const auto r =
          ssh_test::run({"ssh-keygen", "-q", "-H", "-f", ssh_test::known_hosts_path().string()});
      ASSERT_EQ(r.status, 0) << r.err;
      break;
    }
    case TrustSetup::OtherHostOnly:
      ssh_test::write_known_hosts("127.0.0.1 " + server_->host_key().public_line() + "\n" +
                                  "[127.0.0.2]:" + std::to_string(server_->port()) + " " +
                                  server_->host_key().public_line() + "\n");
      break;
    case TrustSetup::ChangedKey:
      ssh_test::write_known_hosts("# test\n" + host + " " + other.public_line() + "\n");
      break;
    case TrustSetup::SeveralKeys:
      // A key of the same type listed first (a host whose key is being
      // replaced): the second line matches, as with OpenSSH.
      ssh_test::write_known_hosts("# test\n" + host + " " + other.public_line() + "\n" +
                                  server_->known_hosts_line() + "\n");
      break;
    case TrustSetup::Revoked:
      ssh_test::write_known_hosts(server_->known_hosts_line() + "\n@revoked other.example " +
                                  server_->host_key().public_line() + "\n");
      break;
    case TrustSetup::NoFile:
      fs::remove(ssh_test::known_hosts_path());
      break;
  }

  SshSubtransport transport(std::nullopt);
  auto stream = transport.action(url(), Service::UploadPackLs);
  if (c.error == nullptr) {
    ASSERT_TRUE(stream.ok()) << stream.error().text();
    auto lines = read_advertisement(**stream);
    ASSERT_TRUE(lines.ok()) << lines.error().text();
    EXPECT_EQ(advertised_refs(*lines), ls_remote(repos_.path() / "project.git"));
  } else {
    ASSERT_FALSE(stream.ok());
    EXPECT_EQ(stream.error().text(), c.error);
    // A failed open never gets as far as a login.
    EXPECT_EQ(server_->accepted_logins(), 0);
  }
  // close() must succeed after a failed open as well as after a good one.
  EXPECT_TRUE(transport.close().ok());
}

INSTANTIATE_TEST_SUITE_P(Setups, SshOpenTable, ::testing::ValuesIn(kOpenCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Binding to port 0 gets a free port; closing the socket leaves nothing listening there, so the
// connect is refused.
TEST_F(SshSessionTest, ConnectionRefused) {
  start();
  // Take a free port and leave nothing listening on it.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof address;
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), len), 0);
  ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&address), &len), 0);
  close(fd);
  SshSubtransport transport(std::nullopt);
  auto stream = transport.action(
      "ssh://" + current_user() + "@127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/x",
      Service::UploadPackLs);
  ASSERT_FALSE(stream.ok());
  EXPECT_EQ(stream.error().text(), "SSH: Connection refused");
}

// No server is started: a URL with a query part is rejected while parsing, and the message carries
// the "SSH: " prefix.
TEST_F(SshSessionTest, AddressErrorsCarryThePrefix) {
  SshSubtransport transport(std::nullopt);
  auto stream = transport.action("ssh://u@host/r.git?x", Service::UploadPackLs);
  ASSERT_FALSE(stream.ok());
  EXPECT_EQ(stream.error().text(), "SSH: unsupported SSH URL components");
}

// The open succeeds because the session and exec start. git-upload-pack then exits 128, and that
// status shows up as a read failure with no data.
TEST_F(SshSessionTest, MissingRepositoryFailsWithTheExitStatus) {
  start();
  SshSubtransport transport(std::nullopt);
  auto stream =
      transport.action(url((repos_.path() / "absent.git").string()), Service::UploadPackLs);
  ASSERT_TRUE(stream.ok()) << stream.error().text();
  std::string data;
  const Status read = read_to_end(**stream, data);
  ASSERT_FALSE(read.ok());
  // git-upload-pack's complaint on standard error is not passed on.
  EXPECT_EQ(read.error().text(), "remote Git command exited with status 128");
  EXPECT_EQ(data, "");
  EXPECT_TRUE(transport.close().ok());
}

// A connection that breaks off in the middle of the data is a failure, not
// the end of the data.
TEST_F(SshSessionTest, ConnectionLostBeforeTheEndOfTheDataIsAFailure) {
  // The shell's parent is the server process that carries the connection.
  start({"ForceCommand printf 0008abc; sleep 0.3; kill -9 $PPID"});
  SshSubtransport transport(std::nullopt);
  auto stream = transport.action(url(), Service::UploadPackLs);
  ASSERT_TRUE(stream.ok()) << stream.error().text();
  std::string data;
  const Status read = read_to_end(**stream, data);
  EXPECT_EQ(data, "0008abc");
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().text(), "SSH connection ended before the end of the data");
  EXPECT_TRUE(transport.close().ok());
}

TEST_F(SshSessionTest, CommandKilledBySignal) {
  // The shell kills itself, so there is no exit status; this is reported like a refused exec.
  start({"ForceCommand kill -9 $$"});
  SshSubtransport transport(std::nullopt);
  auto stream = transport.action(url(), Service::UploadPackLs);
  ASSERT_TRUE(stream.ok()) << stream.error().text();
  std::string data;
  const Status read = read_to_end(**stream, data);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().text(), "remote rejected or terminated the Git command");
}

TEST_F(SshSessionTest, ExecRequestRefused) {
  // The peer accepts any public key, so the login name "git" works, but it answers every exec with
  // failure. It prints its chosen port as its first output line.
  const fs::path peer = ssh_test::binary_dir() / "ssh_refusing_peer";
  ASSERT_TRUE(fs::exists(peer)) << peer;
  const KeyPair host = ssh_test::make_key(keys_.path(), "peer_host", "ed25519");
  ssh_test::BackgroundProcess process({peer.string(), host.private_path.string()});
  const std::string port = process.first_line();
  ASSERT_FALSE(port.empty());
  ssh_test::write_known_hosts("[127.0.0.1]:" + port + " " + host.public_line() + "\n");
  agent_.add(user_key_);

  SshSubtransport transport(std::nullopt);
  auto stream =
      transport.action("ssh://git@127.0.0.1:" + port + "/srv/r.git", Service::UploadPackLs);
  ASSERT_TRUE(stream.ok()) << stream.error().text();
  char buffer[64];
  // The refusal shows up on the first read, not at action().
  auto read = (*stream)->read(buffer, sizeof buffer);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().text(), "remote rejected or terminated the Git command");
  EXPECT_TRUE(transport.close().ok());
}

TEST_F(SshSessionTest, StandardErrorIsDrainedAndDiscarded) {
  // More standard error than one channel window, then the real output.
  start({"ForceCommand head -c 5000000 /dev/zero | tr '\\000' e >&2; printf out"});
  SshSubtransport transport(std::nullopt, SshLimits{10s, 10s, 10s, 2s});
  auto stream = transport.action(url(), Service::UploadPackLs);
  ASSERT_TRUE(stream.ok()) << stream.error().text();
  std::string data;
  const Status read = read_to_end(**stream, data);
  ASSERT_TRUE(read.ok()) << read.error().text();
  EXPECT_EQ(data, "out");
  EXPECT_TRUE(transport.close().ok());
}

TEST_F(SshSessionTest, SilentServerTimesOutARead) {
  // The command never writes, so the first read must fail at the 300ms read limit.
  start({"ForceCommand sleep 30"});
  SshSubtransport transport(std::nullopt, SshLimits{10s, 300ms, 10s, 2s});
  auto stream = transport.action(url(), Service::UploadPackLs);
  ASSERT_TRUE(stream.ok()) << stream.error().text();
  char buffer[64];
  auto read = (*stream)->read(buffer, sizeof buffer);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().text(), "SSH read timed out");
  EXPECT_TRUE(transport.close().ok());
}

TEST_F(SshSessionTest, ServerThatStopsReadingTimesOutAWrite) {
  // 16 << 20 is 16,777,216 bytes, which the sleeping command never reads, so the window fills and
  // the write fails at the 500ms limit.
  start({"ForceCommand sleep 30"});
  SshSubtransport transport(std::nullopt, SshLimits{10s, 10s, 500ms, 2s});
  auto stream = transport.action(url(), Service::UploadPackLs);
  ASSERT_TRUE(stream.ok()) << stream.error().text();
  const std::string block(16 << 20, 'x');
  auto written = (*stream)->write(block.data(), block.size());
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().text(), "SSH write timed out");
  const auto before = std::chrono::steady_clock::now();
  EXPECT_TRUE(transport.close().ok());
  // Even with unsent data queued, close must return well within 3s.
  EXPECT_LT(std::chrono::steady_clock::now() - before, 3s);  // close is bounded
}

TEST_F(SshSessionTest, ServerThatNeverSpeaksTimesOutTheOpen) {
  start();
  // Connections to a listening socket complete in the kernel; nobody answers.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof address;
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), len), 0);
  ASSERT_EQ(listen(fd, 4), 0);
  ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&address), &len), 0);
  SshSubtransport transport(std::nullopt, SshLimits{300ms, 10s, 10s, 2s});
  auto stream =
      transport.action("ssh://git@127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/r.git",
                       Service::UploadPackLs);
  // The listening socket is closed only after action() returns, so the connection stays pending
  // for the whole open.
  close(fd);
  ASSERT_FALSE(stream.ok());
  EXPECT_EQ(stream.error().text(), "SSH: SSH connection or authentication timed out");
}

// A name server that never answers ends the open at its limit like any
// other step, instead of leaving the fetch waiting on the lookup.
TEST_F(SshSessionTest, NameLookupThatNeverAnswersTimesOutTheOpen) {
  start();
  struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    int calls = 0;
  };
  auto gate = std::make_shared<Gate>();
  SshLimits limits{300ms, 10s, 10s, 2s};
  // Stands in for address lookup and blocks until the gate opens, then reports EAI_AGAIN with no
  // results. The Gate is a shared_ptr copied into the hook, so it outlives this test body if the
  // blocked call resumes later.
  limits.resolve = [gate](const char*, const char*, const addrinfo*, addrinfo** found) {
    std::unique_lock<std::mutex> lock(gate->mutex);
    ++gate->calls;
    gate->opened.wait(lock, [&] { return gate->open; });
    *found = nullptr;
    return EAI_AGAIN;
  };
  SshSubtransport transport(std::nullopt, limits);
  auto stream = transport.action(url(), Service::UploadPackLs);
  ASSERT_FALSE(stream.ok());
  EXPECT_EQ(stream.error().text(), "SSH: SSH connection or authentication timed out");
  std::lock_guard<std::mutex> lock(gate->mutex);
  // Exactly one lookup was started, and the open still ended at its 300ms limit.
  EXPECT_EQ(gate->calls, 1);
  // The abandoned lookup may finish now; nobody waits for its answer.
  gate->open = true;
  gate->opened.notify_all();
}

// The socket listens but never accepts or answers, so the agent step hangs until the 1s open
// limit.
TEST_F(SshSessionTest, AgentThatNeverAnswersTimesOutTheOpen) {
  start();
  testing_support::TempDir dir("gc-mute");
  const std::string path = (dir.path() / "mute.sock").string();
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The socket path must fit in sun_path; the temporary directory keeps it short enough.
  std::strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(fd, 4), 0);
  ScopedEnv sock("SSH_AUTH_SOCK", path);
  SshSubtransport transport(std::nullopt, SshLimits{1s, 10s, 10s, 2s});
  auto stream = transport.action(url(), Service::UploadPackLs);
  close(fd);
  ASSERT_FALSE(stream.ok());
  EXPECT_EQ(stream.error().text(), "SSH: SSH connection or authentication timed out");
}

// An agent that lists a key the server accepts, then goes away before the
// signing request: libssh writes to a closed socket. That must fail the open,
// not end the program with SIGPIPE.
TEST_F(SshSessionTest, AgentVanishingBeforeSigningFailsTheOpen) {
  // The fake agent answers the identity list with the user's key and then closes, so the signing
  // request is written to a closed socket.
  start();
  testing_support::TempDir dir("gc-fickle");
  const std::string path = (dir.path() / "fickle.sock").string();
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 4), 0);

  // SSH2_AGENT_IDENTITIES_ANSWER with the user's key, length-prefixed.
  std::string blob(user_key_.base64.size(), '\0');
  const int decoded =
      EVP_DecodeBlock(reinterpret_cast<unsigned char*>(blob.data()),
                      reinterpret_cast<const unsigned char*>(user_key_.base64.data()),
                      static_cast<int>(user_key_.base64.size()));
  ASSERT_GT(decoded, 0);
  blob.resize(static_cast<std::size_t>(decoded) -
              std::count(user_key_.base64.begin(), user_key_.base64.end(), '='));
  // Big-endian four-byte length, for example 300 becomes 00 00 01 2C.
  auto u32 = [](std::size_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 8), static_cast<char>(v)};
  };
  // Message byte, a key count of 1, the key blob as a length-prefixed string, and a four-byte
  // comment "test".
  const std::string body =
      std::string(1, '\x0c') + u32(1) + u32(blob.size()) + blob + u32(4) + "test";
  const std::string answer = u32(body.size()) + body;
  // Accepts one connection, reads one length-prefixed request, sends the prepared answer and
  // closes. MSG_NOSIGNAL keeps this send from raising SIGPIPE here.
  std::thread agent([listener, answer] {
    const int conn = accept(listener, nullptr, nullptr);
    if (conn < 0) return;
    char header[4];
    if (recv(conn, header, 4, MSG_WAITALL) == 4) {
      const std::size_t len = (std::size_t{static_cast<unsigned char>(header[0])} << 24) |
                              (std::size_t{static_cast<unsigned char>(header[1])} << 16) |
                              (std::size_t{static_cast<unsigned char>(header[2])} << 8) |
                              std::size_t{static_cast<unsigned char>(header[3])};
      std::string request(len, '\0');
      recv(conn, request.data(), len, MSG_WAITALL);
      send(conn, answer.data(), answer.size(), MSG_NOSIGNAL);
    }
    close(conn);
  });

  ScopedEnv sock("SSH_AUTH_SOCK", path);
  SshSubtransport transport(std::nullopt, SshLimits{10s, 10s, 10s, 2s});
  auto stream = transport.action(url(), Service::UploadPackLs);
  // The fake agent thread is joined only after action() has returned, and the listener is closed
  // after that.
  agent.join();
  close(listener);
  ASSERT_FALSE(stream.ok());
  // Only the "SSH: " prefix is fixed, because the exact text depends on where libssh notices the
  // closed socket.
  EXPECT_EQ(stream.error().text().rfind("SSH: ", 0), 0u) << stream.error().text();
  EXPECT_EQ(server_->accepted_logins(), 0);
}

}  // namespace
}  // namespace gitclient
