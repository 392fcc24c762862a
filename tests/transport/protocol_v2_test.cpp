// Protocol version 2 for fetches over HTTP (lighttpd with git http-backend)
// and SSH (OpenSSH's sshd passing GIT_PROTOCOL on): clone, fetch and pull
// through the engine, what the server saw read from its own packet trace
// (GIT_TRACE_PACKET), results compared with git; the original protocol
// where the server does not speak version 2 or the configuration says so.
#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "engine/clone_ops.h"
#include "engine/remote_ops.h"
#include "http_test_support.h"
#include "ssh_test_support.h"
#include "transport/pkt_line.h"
#include "transport/protocol_v2.h"

namespace gitclient {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::TestRepo;

std::string current_user() {
  const passwd* pw = getpwuid(getuid());
  return pw != nullptr ? pw->pw_name : "root";
}

int count_of(const std::string& text, const std::string& word) {
  int n = 0;
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
  return n;
}

enum class Kind { Http, Ssh };

// A bare repository served over HTTP or SSH, each with the server's packet
// trace in a file of the test's own.
class Served {
 public:
  // `accept_env`: sshd passes GIT_PROTOCOL on (without it sshd drops the
  // request, as a server that does not know version 2 would).
  Served(Kind kind, bool accept_env = true) : kind_(kind) {
    trace_ = scratch_.path() / "trace.txt";
    if (kind == Kind::Http) {
      http_ = std::make_unique<http_test::Lighttpd>(
          http_test::Lighttpd::Options{}, false, std::nullopt,
          std::vector<std::string>{"GIT_TRACE_PACKET=" + trace_.string()});
      bare_ = http_test::make_bare(http_->repos(), "project.git");
      url_ = http_->url("project.git");
    } else {
      user_key_ = ssh_test::make_key(scratch_.path(), "id_ed25519", "ed25519");
      agent_.add(user_key_);
      bare_ = scratch_.path() / "repos" / "project.git";
      fs::create_directories(bare_);
      ssh_test::git_in(bare_, {"init", "-q", "--bare", "-b", "main"});
      std::vector<std::string> lines{"SetEnv GIT_TRACE_PACKET=" + trace_.string()};
      if (accept_env) lines.push_back("AcceptEnv GIT_PROTOCOL");
      ssh_ =
          std::make_unique<ssh_test::SshServer>(std::vector<ssh_test::KeyPair>{user_key_}, lines);
      EXPECT_TRUE(ssh_->started()) << ssh_->start_error();
      ssh_test::write_known_hosts(ssh_->known_hosts_line() + "\n");
      url_ = ssh_->url(bare_.string(), current_user());
    }
  }

  const fs::path& bare() const { return bare_; }
  const std::string& url() const { return url_; }
  // What the server's upload-pack said and heard since the last call.
  std::string take_trace() {
    std::string text = http_test::read_file(trace_);
    fs::remove(trace_);
    return text;
  }

 private:
  Kind kind_;
  TempDir scratch_{"gc-v2"};
  fs::path trace_;
  fs::path bare_;
  std::string url_;
  std::unique_ptr<http_test::Lighttpd> http_;
  ssh_test::KeyPair user_key_;
  ssh_test::Agent agent_;
  http_test::ScopedEnv auth_sock_{"SSH_AUTH_SOCK", agent_.socket()};
  std::unique_ptr<ssh_test::SshServer> ssh_;
};

// Commits on the bare repository's `branch` through a scratch clone made by
// git (with its own protocol); returns the new tip.
std::string commit_on(const fs::path& bare, const std::string& branch, int commits,
                      const std::string& tag = "") {
  TempDir scratch("gc-v2-scratch");
  const fs::path c = scratch.path() / "c";
  const auto cloned = testing_support::run({"git", "clone", "-q", bare.string(), c.string()});
  EXPECT_EQ(cloned.status, 0) << cloned.err;
  http_test::git_in(c, {"config", "user.name", "Server User"});
  http_test::git_in(c, {"config", "user.email", "server@example.com"});
  auto git_ok = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"git", "-C", c.string()});
    return testing_support::run(args).status == 0;
  };
  if (git_ok({"rev-parse", "-q", "--verify", "origin/" + branch})) {
    http_test::git_in(c, {"checkout", "-q", "-B", branch, "origin/" + branch});
  } else if (git_ok({"rev-parse", "-q", "--verify", "HEAD"})) {
    http_test::git_in(c, {"checkout", "-q", "-b", branch});
  } else {
    http_test::git_in(c, {"symbolic-ref", "HEAD", "refs/heads/" + branch});
  }
  for (int i = 0; i < commits; ++i) {
    const fs::path file = c / (branch + ".txt");
    http_test::write_file(file, http_test::read_file(file) + std::to_string(i) + "\n");
    http_test::git_in(c, {"add", "--", branch + ".txt"});
    http_test::git_in(c, {"commit", "-q", "-m", branch + " " + std::to_string(i)});
  }
  if (!tag.empty()) http_test::git_in(c, {"tag", "-a", "-m", tag, tag});
  http_test::git_in(c, {"push", "-q", "--follow-tags", "origin", "HEAD:" + branch});
  return http_test::git_in(c, {"rev-parse", "HEAD"});
}

std::string refs_of(const fs::path& repo, const std::string& pattern) {
  return http_test::git_in(repo, {"for-each-ref", "--format=%(objectname) %(refname)", pattern});
}

// The server's refs/heads as the clone's remote-tracking refs name them.
std::string server_heads_as_tracking(const fs::path& bare) {
  std::string text = refs_of(bare, "refs/heads");
  for (std::size_t at = text.find("refs/heads/"); at != std::string::npos;
       at = text.find("refs/heads/", at))
    text.replace(at, 11, "refs/remotes/origin/");
  return text;
}

class ProtocolV2Remote : public ::testing::TestWithParam<Kind> {};

// Clone, then fetch and pull what was added on the server: every step in
// version 2 (ls-refs, then fetch commands) and the same references and
// objects as the server's.
TEST_P(ProtocolV2Remote, CloneFetchAndPullSpeakVersion2) {
  Served served(GetParam());
  commit_on(served.bare(), "main", 2, "v1.0");
  commit_on(served.bare(), "topic", 1);
  served.take_trace();

  TempDir dest("gc-v2-clone");
  CloneProgress progress;
  auto cloned = clone_repository(served.url(), (dest.path() / "c").string(), progress);
  ASSERT_TRUE(cloned.ok()) << cloned.error().chain();
  const fs::path clone = dest.path() / "c";
  std::string trace = served.take_trace();
  EXPECT_NE(trace.find("upload-pack> version 2"), std::string::npos) << trace;
  EXPECT_NE(trace.find("upload-pack< command=ls-refs"), std::string::npos) << trace;
  EXPECT_NE(trace.find("upload-pack< ref-prefix refs/heads/"), std::string::npos) << trace;
  EXPECT_NE(trace.find("upload-pack< symrefs"), std::string::npos) << trace;
  EXPECT_NE(trace.find("upload-pack< command=fetch"), std::string::npos) << trace;
  EXPECT_EQ(refs_of(clone, "refs/remotes/origin/main") + "\n" +
                refs_of(clone, "refs/remotes/origin/topic"),
            server_heads_as_tracking(served.bare()));
  EXPECT_EQ(refs_of(clone, "refs/tags"), refs_of(served.bare(), "refs/tags"));
  EXPECT_EQ(http_test::git_in(clone, {"symbolic-ref", "HEAD"}), "refs/heads/main");
  EXPECT_EQ(http_test::git_in(clone, {"rev-parse", "HEAD"}),
            http_test::git_in(served.bare(), {"rev-parse", "main"}));
  EXPECT_EQ(testing_support::run({"git", "-C", clone.string(), "fsck", "--no-dangling"}).status, 0);
  http_test::git_in(clone, {"config", "user.name", "Client"});
  http_test::git_in(clone, {"config", "user.email", "client@example.com"});

  // An incremental fetch offers what the clone has (with "done" at once:
  // libgit2 has fewer haves than a round holds) and gets only the new
  // commits, with the tag that points into them.
  const std::string topic = commit_on(served.bare(), "topic", 2, "v2.0");
  auto fetched = fetch(clone.string(), std::nullopt);
  ASSERT_TRUE(fetched.ok()) << fetched.error().chain();
  trace = served.take_trace();
  EXPECT_NE(trace.find("upload-pack< command=fetch"), std::string::npos) << trace;
  EXPECT_NE(trace.find("upload-pack< have "), std::string::npos) << trace;
  EXPECT_EQ(http_test::git_in(clone, {"rev-parse", "origin/topic"}), topic);
  EXPECT_EQ(refs_of(clone, "refs/tags"), refs_of(served.bare(), "refs/tags"));
  EXPECT_EQ(refs_of(clone, "refs/remotes/origin/topic"),
            refs_of(served.bare(), "refs/heads/topic").replace(41, 11, "refs/remotes/origin/"));

  // Pull fast-forwards main the same way.
  const std::string main = commit_on(served.bare(), "main", 1);
  auto pulled = pull(clone.string(), std::nullopt);
  ASSERT_TRUE(pulled.ok()) << pulled.error().chain();
  trace = served.take_trace();
  EXPECT_NE(trace.find("upload-pack< command=fetch"), std::string::npos) << trace;
  EXPECT_EQ(http_test::git_in(clone, {"rev-parse", "HEAD"}), main);
  EXPECT_EQ(http_test::git_in(clone, {"log", "--format=%H", "main"}),
            http_test::git_in(served.bare(), {"log", "--format=%H", "main"}));
  EXPECT_EQ(testing_support::run({"git", "-C", clone.string(), "fsck", "--no-dangling"}).status, 0);

  // Nothing new: the listing alone, no fetch command.
  auto again = fetch(clone.string(), std::nullopt);
  ASSERT_TRUE(again.ok()) << again.error().chain();
  trace = served.take_trace();
  EXPECT_NE(trace.find("upload-pack< command=ls-refs"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("upload-pack< command=fetch"), std::string::npos) << trace;
}

// Local history the server has never seen hides the common commit behind
// several rounds of haves: each round is a fetch command of its own that
// repeats what was acknowledged, the server gets ready and sends its pack
// with the last round's acknowledgments.
TEST_P(ProtocolV2Remote, NegotiationOverSeveralRounds) {
  Served served(GetParam());
  commit_on(served.bare(), "main", 30);
  TestRepo work;
  work.git({"remote", "add", "origin", served.url()});
  work.git({"fetch", "-q", served.bare().string(), "+refs/heads/*:refs/remotes/origin/*"});
  work.git({"checkout", "-q", "-b", "local", "origin/main"});
  // 45 local commits dated after the shared ones: libgit2 offers 20 haves a
  // round, newest first, so the shared history shows up in the third round.
  {
    http_test::ScopedEnv committed("GIT_COMMITTER_DATE", "2030-01-01T00:00:00Z");
    http_test::ScopedEnv authored("GIT_AUTHOR_DATE", "2030-01-01T00:00:00Z");
    for (int i = 0; i < 45; ++i)
      work.commit_files({{"local.txt", std::to_string(i) + "\n"}}, "local " + std::to_string(i));
  }
  const std::string tip = commit_on(served.bare(), "main", 3);
  served.take_trace();

  auto fetched = fetch(work.str(), std::nullopt);
  ASSERT_TRUE(fetched.ok()) << fetched.error().chain();
  const std::string trace = served.take_trace();
  EXPECT_GE(count_of(trace, "upload-pack< command=fetch"), 3) << trace;
  EXPECT_NE(trace.find("upload-pack> ready"), std::string::npos) << trace;
  EXPECT_EQ(ssh_test::trim(work.git({"rev-parse", "origin/main"})), tip);
  EXPECT_EQ(work.git_result({"fsck", "--no-dangling"}).status, 0);
  EXPECT_EQ(work.git({"log", "--format=%H", "origin/main"}),
            http_test::git_in(served.bare(), {"log", "--format=%H", "main"}) + "\n");
}

// An empty repository lists no references: libgit2 gets the original
// protocol's empty advertisement and the clone is empty, as git's is.
TEST_P(ProtocolV2Remote, CloneOfAnEmptyRepository) {
  Served served(GetParam());
  TempDir dest("gc-v2-clone");
  CloneProgress progress;
  auto cloned = clone_repository(served.url(), (dest.path() / "c").string(), progress);
  ASSERT_TRUE(cloned.ok()) << cloned.error().chain();
  const std::string trace = served.take_trace();
  EXPECT_NE(trace.find("upload-pack< command=ls-refs"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("upload-pack< command=fetch"), std::string::npos) << trace;
  EXPECT_EQ(refs_of(dest.path() / "c", ""), "");
  EXPECT_EQ(testing_support::run({"git", "-C", (dest.path() / "c").string(), "fsck"}).status, 0);
}

INSTANTIATE_TEST_SUITE_P(Transports, ProtocolV2Remote, ::testing::Values(Kind::Http, Kind::Ssh),
                         [](const auto& info) {
                           return std::string(info.param == Kind::Http ? "Http" : "Ssh");
                         });

struct FallbackCase {
  const char* name;
  Kind kind;
  bool accept_env;
  const char* client_version;  // protocol.version, or null
};

class ProtocolV0Fallback : public ::testing::TestWithParam<FallbackCase> {};

// A server that does not take up version 2, or a client told to speak the
// original protocol: the fetch runs in version 0, as git's does.
TEST_P(ProtocolV0Fallback, FetchesWithTheOriginalProtocol) {
  const FallbackCase& c = GetParam();
  Served served(c.kind, c.accept_env);
  commit_on(served.bare(), "main", 1);
  TestRepo work;
  work.git({"remote", "add", "origin", served.url()});
  work.git({"fetch", "-q", served.bare().string(), "+refs/heads/*:refs/remotes/origin/*"});
  if (c.client_version != nullptr) work.git({"config", "protocol.version", c.client_version});
  const std::string tip = commit_on(served.bare(), "main", 2, "v3");
  served.take_trace();

  auto fetched = fetch(work.str(), std::nullopt);
  ASSERT_TRUE(fetched.ok()) << fetched.error().chain();
  const std::string trace = served.take_trace();
  EXPECT_EQ(trace.find("version 2"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("command="), std::string::npos) << trace;
  EXPECT_NE(trace.find("upload-pack< done"), std::string::npos) << trace;
  EXPECT_EQ(ssh_test::trim(work.git({"rev-parse", "origin/main"})), tip);
  EXPECT_EQ(ssh_test::trim(work.git({"for-each-ref", "refs/tags"})),
            ssh_test::trim(http_test::git_in(served.bare(), {"for-each-ref", "refs/tags"})));
  EXPECT_EQ(work.git_result({"fsck", "--no-dangling"}).status, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProtocolV0Fallback,
    ::testing::Values(FallbackCase{"SshServerWithoutAcceptEnv", Kind::Ssh, false, nullptr},
                      FallbackCase{"HttpClientVersion0", Kind::Http, true, "0"},
                      FallbackCase{"SshClientVersion1", Kind::Ssh, true, "1"}),
    [](const auto& info) { return std::string(info.param.name); });

// A smart HTTP server that ignores the Git-Protocol header (it runs
// upload-pack without GIT_PROTOCOL) answers in version 0: the fetch goes on
// in version 0, one listing and one negotiation request, as git's does.
TEST(ProtocolV0FallbackHttp, ServerIgnoringTheHeader) {
  TempDir repos("gc-v2-repos");
  const fs::path bare = http_test::make_bare(repos.path(), "repo.git");
  commit_on(bare, "main", 1);
  TestRepo work;
  work.git({"fetch", "-q", bare.string(), "+refs/heads/*:refs/remotes/origin/*"});
  const std::string tip = commit_on(bare, "main", 2, "v4");
  http_test::PythonServer server("git", bare);
  work.git({"remote", "add", "origin", server.url()});

  auto fetched = fetch(work.str(), std::nullopt);
  ASSERT_TRUE(fetched.ok()) << fetched.error().chain();
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_TRUE(requests[0].starts_with("GET /repo.git/info/refs?service=git-upload-pack"));
  EXPECT_TRUE(requests[1].starts_with("POST /repo.git/git-upload-pack"));
  EXPECT_EQ(ssh_test::trim(work.git({"rev-parse", "origin/main"})), tip);
  EXPECT_EQ(ssh_test::trim(work.git({"for-each-ref", "refs/tags"})),
            http_test::git_in(bare, {"for-each-ref", "refs/tags"}));
  EXPECT_EQ(work.git_result({"fsck", "--no-dangling"}).status, 0);
}

TEST(ProtocolVersionConfig, UnknownValueFailsTheFetchAsGitDoes) {
  Served served(Kind::Http);
  commit_on(served.bare(), "main", 1);
  TestRepo work;
  work.git({"remote", "add", "origin", served.url()});
  work.git({"config", "protocol.version", "3"});
  auto fetched = fetch(work.str(), std::nullopt);
  ASSERT_FALSE(fetched.ok());
  EXPECT_NE(fetched.error().chain().find("unknown value for config 'protocol.version': 3"),
            std::string::npos)
      << fetched.error().chain();
  EXPECT_NE(work.git_result({"fetch", "-q", "origin"})
                .err.find("unknown value for config 'protocol.version': 3"),
            std::string::npos);
}

TEST(LsRefsPrefixes, FollowTheFetchRefspecsAsGitDoes) {
  EXPECT_EQ(ls_refs_prefixes({"+refs/heads/*:refs/remotes/origin/*"}),
            (std::vector<std::string>{"refs/heads/", "HEAD", "refs/tags/"}));
  EXPECT_EQ(ls_refs_prefixes({"main:refs/remotes/origin/main", "refs/notes/x:refs/notes/x"}),
            (std::vector<std::string>{"main", "refs/main", "refs/tags/main", "refs/heads/main",
                                      "refs/remotes/main", "refs/remotes/main/HEAD", "refs/notes/x",
                                      "HEAD", "refs/tags/"}));
  // No refspec, or one that cannot be narrowed: every reference is listed.
  EXPECT_TRUE(ls_refs_prefixes({}).empty());
  EXPECT_TRUE(ls_refs_prefixes({"+refs/heads/*:refs/remotes/origin/*", "^refs/heads/x"}).empty());
}

// An in-memory upload-pack for answers no real server gives: each command
// gets the next canned answer.
class CannedStream final : public SubtransportStream {
 public:
  explicit CannedStream(std::string answer) : answer_(std::move(answer)) {}
  Result<std::size_t> read(char* buffer, std::size_t size) override {
    const std::size_t n = std::min(size, answer_.size() - at_);
    std::memcpy(buffer, answer_.data() + at_, n);
    at_ += n;
    return n;
  }
  Result<std::size_t> write(const char*, std::size_t size) override { return size; }

 private:
  std::string answer_;
  std::size_t at_ = 0;
};

class CannedSubtransport final : public Subtransport {
 public:
  explicit CannedSubtransport(std::vector<std::string> answers) : answers_(std::move(answers)) {}
  bool is_rpc() const override { return true; }
  Result<std::shared_ptr<SubtransportStream>> action(std::string_view, Service) override {
    if (next_ == answers_.size()) return Error("no more answers");
    return std::shared_ptr<SubtransportStream>(std::make_shared<CannedStream>(answers_[next_++]));
  }
  Status close() override { return {}; }

 private:
  std::vector<std::string> answers_;
  std::size_t next_ = 0;
};

const std::string CAPS =
    pkt_line("version 2\n") + pkt_line("ls-refs\n") + pkt_line("fetch\n") + std::string(PKT_FLUSH);
const std::string ID_A(40, 'a');
const std::string ID_B(40, 'b');

// Reads the stream to its end or first failure, at most `limit` bytes.
Result<std::string> drain(SubtransportStream& stream, std::size_t limit = 1 << 20) {
  std::string out;
  char buffer[4096];
  while (out.size() < limit) {
    auto got = stream.read(buffer, sizeof buffer);
    if (!got.ok()) return std::move(got).error();
    if (*got == 0) break;
    out.append(buffer, *got);
  }
  return out;
}

TEST(ProtocolV2Translation, ListingBecomesTheOriginalAdvertisement) {
  auto v2 =
      wrap_protocol_v2(std::make_unique<CannedSubtransport>(std::vector<std::string>{
                           CAPS, pkt_line(ID_A + " HEAD symref-target:refs/heads/main\n") +
                                     pkt_line(ID_A + " refs/heads/main\n") +
                                     pkt_line(ID_B + " refs/tags/v1 peeled:" + ID_A + "\n") +
                                     pkt_line("unborn refs/heads/x\n") + std::string(PKT_FLUSH)}),
                       ProtocolVersion::V2, {});
  auto stream = v2->action("http://h/r", Service::UploadPackLs);
  ASSERT_TRUE(stream.ok()) << stream.error().chain();
  auto listing = drain(**stream);
  ASSERT_TRUE(listing.ok()) << listing.error().chain();
  EXPECT_EQ(*listing,
            pkt_line("# service=git-upload-pack\n") + std::string(PKT_FLUSH) +
                pkt_line(ID_A + " HEAD" + std::string(1, '\0') +
                         "multi_ack_detailed side-band-64k ofs-delta thin-pack include-tag "
                         "no-progress symref=HEAD:refs/heads/main\n") +
                pkt_line(ID_A + " refs/heads/main\n") + pkt_line(ID_B + " refs/tags/v1\n") +
                pkt_line(ID_A + " refs/tags/v1^{}\n") + std::string(PKT_FLUSH));
}

struct MalformedCase {
  const char* name;
  std::string listing;
  std::string fetch_answer;  // empty: the listing alone is judged
};

class ProtocolV2Malformed : public ::testing::TestWithParam<MalformedCase> {};

// Answers that break the protocol end the fetch with an error instead of
// reaching libgit2 (which would keep every acknowledgement it is given).
TEST_P(ProtocolV2Malformed, FailsInsteadOfPassingItOn) {
  const MalformedCase& c = GetParam();
  const std::string listing = c.listing.empty()
                                  ? pkt_line(ID_A + " refs/heads/main\n") + std::string(PKT_FLUSH)
                                  : c.listing;
  auto v2 = wrap_protocol_v2(
      std::make_unique<CannedSubtransport>(std::vector<std::string>{CAPS, listing, c.fetch_answer}),
      ProtocolVersion::V2, {});
  auto ls = v2->action("http://h/r", Service::UploadPackLs);
  ASSERT_TRUE(ls.ok());
  auto advertised = drain(**ls);
  if (c.fetch_answer.empty()) {
    EXPECT_FALSE(advertised.ok());
    return;
  }
  ASSERT_TRUE(advertised.ok()) << advertised.error().chain();
  auto step = v2->action("http://h/r", Service::UploadPack);
  ASSERT_TRUE(step.ok());
  const std::string request = pkt_line("want " + ID_A + " multi_ack_detailed side-band-64k\n") +
                              std::string(PKT_FLUSH) + pkt_line("have " + ID_B + "\n") +
                              std::string(PKT_FLUSH);
  ASSERT_TRUE((*step)->write(request.data(), request.size()).ok());
  EXPECT_FALSE(drain(**step).ok());
}

const std::string ACKS = pkt_line("acknowledgments\n");
INSTANTIATE_TEST_SUITE_P(
    Cases, ProtocolV2Malformed,
    ::testing::Values(
        MalformedCase{"ListingLineWithoutName", pkt_line(ID_A + "\n") + std::string(PKT_FLUSH), ""},
        MalformedCase{"ListingWithBadId", pkt_line("xyz refs/heads/a\n") + std::string(PKT_FLUSH),
                      ""},
        MalformedCase{"ListingCutShort", pkt_line(ID_A + " refs/heads/main\n"), ""},
        MalformedCase{
            "AckOfAnObjectNotOffered", "",
            ACKS + pkt_line("ACK " + std::string(40, 'c') + "\n") + std::string(PKT_FLUSH)},
        MalformedCase{"EndlessAcks", "",
                      ACKS + pkt_line("ACK " + ID_B + "\n") + pkt_line("ACK " + ID_B + "\n") +
                          pkt_line("ACK " + ID_B + "\n") + std::string(PKT_FLUSH)},
        MalformedCase{
            "ReadyWithoutPack", "",
            ACKS + pkt_line("ACK " + ID_B + "\n") + pkt_line("ready\n") + std::string(PKT_FLUSH)},
        MalformedCase{"NoAcknowledgmentsSection", "", pkt_line("packfile\n")},
        MalformedCase{"UnknownLine", "", ACKS + pkt_line("MAYBE\n") + std::string(PKT_FLUSH)}),
    [](const auto& info) { return std::string(info.param.name); });

// Random damage to a good conversation never crashes or runs away: every
// read ends (with data, an end or an error) within a bounded amount.
TEST(ProtocolV2Translation, DamagedAnswersStayBounded) {
  const std::string listing = pkt_line(ID_A + " HEAD symref-target:refs/heads/main\n") +
                              pkt_line(ID_A + " refs/heads/main\n") + std::string(PKT_FLUSH);
  const std::string answer = ACKS + pkt_line("ACK " + ID_B + "\n") + pkt_line("ready\n") + "0001" +
                             pkt_line("packfile\n") + pkt_line("\x01PACK") +
                             pkt_line("\x02progress\n") + std::string(PKT_FLUSH);
  std::mt19937 random(23);
  for (int round = 0; round < 300; ++round) {
    std::vector<std::string> answers{CAPS, listing, answer};
    std::string& victim = answers[random() % answers.size()];
    for (int k = 0; k < 3; ++k) victim[random() % victim.size()] = static_cast<char>(random());
    auto v2 =
        wrap_protocol_v2(std::make_unique<CannedSubtransport>(answers), ProtocolVersion::V2, {});
    auto ls = v2->action("http://h/r", Service::UploadPackLs);
    ASSERT_TRUE(ls.ok());
    auto advertised = drain(**ls);
    if (!advertised.ok()) continue;
    ASSERT_LT(advertised->size(), std::size_t{4096});
    auto step = v2->action("http://h/r", Service::UploadPack);
    if (!step.ok()) continue;
    const std::string request = pkt_line("want " + ID_A + " multi_ack_detailed\n") +
                                std::string(PKT_FLUSH) + pkt_line("have " + ID_B + "\n") +
                                std::string(PKT_FLUSH);
    ASSERT_TRUE((*step)->write(request.data(), request.size()).ok());
    auto acks = drain(**step);
    if (acks.ok()) {
      ASSERT_LT(acks->size(), std::size_t{4096});
    }
  }
}

}  // namespace
}  // namespace gitclient
