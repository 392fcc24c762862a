// The pure parts of the smart HTTP client: challenge parsing, content-type
// check, request URLs and URL parts.
#include <gtest/gtest.h>

#include "transport/http_client.h"
#include "transport/http_transport.h"
#include "transport/http_url.h"

namespace {

using namespace gitclient;

// Each case is a list of authentication header values. Basic counts only as a scheme token, in any
// letter case, that stands at the start of a value or after a comma outside a quoted string. It
// must be followed by a blank, a tab or the end of the value. A quoted parameter, an auth-param
// named Basic, a longer word, or a value with non-ASCII bytes does not count.
TEST(HttpProtocolTest, BasicChallengeDetection) {
  struct Case {
    std::vector<std::string> values;
    bool basic;
  };
  const Case cases[] = {
      {{}, false},
      {{"Basic"}, true},
      {{"Basic realm=\"git\""}, true},
      {{"basic realm=git"}, true},
      {{"BASIC"}, true},
      {{"Bearer realm=\"x\""}, false},
      {{"Bearer realm=\"x\"", "Negotiate"}, false},
      {{"Bearer realm=\"x\", Basic realm=\"y\""}, true},
      {{"Bearer realm=\"a, Basic b\""}, false},      // the comma is inside quotes
      {{"Bearer realm=\"a\\\", Basic b\""}, false},  // escaped quote keeps the quotes open
      {{"Bearer", "Basic realm=\"git\""}, true},     // every header value counts
      {{"Basic =token"}, false},                     // an auth-param named Basic
      {{"Basicrealm"}, false},
      {{"  Basic   realm=\"x\""}, true},
      {{"Basic realm=\"caf\xC3\xA9\""}, false},  // not visible ASCII: ignored
      {{"Digest realm=\"x\", basic"}, true},
      {{"Basic\trealm=\"x\""}, true},
  };
  for (const auto& c : cases) {
    std::string joined;
    // Bracketing each value in the failure message shows where one header value ends and the next
    // begins, including any leading blanks.
    for (const auto& v : c.values) joined += "[" + v + "]";
    EXPECT_EQ(has_basic_challenge(c.values), c.basic) << joined;
  }
}

// The header is passed by pointer, so a missing header (nullptr) stays distinct from an empty one,
// though both fail. The media type must match byte for byte in the same case. Parameters are
// accepted only when ';' follows it directly, and any control or non-ASCII byte fails the whole
// value.
TEST(HttpProtocolTest, ContentTypeCheck) {
  const std::string expected = "application/x-git-upload-pack-advertisement";
  struct Case {
    std::optional<std::string> header;
    bool ok;
  };
  const Case cases[] = {
      {std::nullopt, false},
      {expected, true},
      {expected + "; charset=utf-8", true},
      {expected + ";charset=utf-8", true},
      {"Application/x-git-upload-pack-advertisement", false},
      {expected + " ; charset=utf-8", false},  // blanks before ';' are not stripped
      {" " + expected, false},
      {"application/x-git-upload-pack-result", false},
      {"text/plain", false},
      {"", false},
      {expected + "\x01", false},
      {expected + "; name=\xC3\xA9", false},
  };
  for (const auto& c : cases) {
    // Dereferencing the optional only when it holds a value turns std::nullopt into nullptr for
    // the missing-header case.
    EXPECT_EQ(content_type_matches(c.header ? &*c.header : nullptr, expected), c.ok)
        << (c.header ? *c.header : "<none>");
  }
}

TEST(HttpProtocolTest, RequestUrls) {
  struct Case {
    const char* remote;
    const char* service;
    bool listing;
    const char* url;
  };
  const Case cases[] = {
      {"http://h/repo.git/", "git-upload-pack", true,
       "http://h/repo.git/info/refs?service=git-upload-pack"},
      {"http://h/repo.git", "git-upload-pack", false, "http://h/repo.git/git-upload-pack"},
      {"https://h:8443/a/b.git///", "git-receive-pack", true,
       "https://h:8443/a/b.git/info/refs?service=git-receive-pack"},
      {"https://h/a/b.git", "git-receive-pack", false, "https://h/a/b.git/git-receive-pack"},
      {"http://h/", "git-upload-pack", true, "http://h/info/refs?service=git-upload-pack"},
      {"http://h", "git-upload-pack", false, "http://h/git-upload-pack"},
      {"http://alice@h/r", "git-upload-pack", true, "http://h/r/info/refs?service=git-upload-pack"},
      {"http://[::1]:8080/r", "git-upload-pack", false, "http://[::1]:8080/r/git-upload-pack"},
      {"http://h/with%20space", "git-upload-pack", false, "http://h/with%20space/git-upload-pack"},
  };
  for (const auto& c : cases) {
    auto url = parse_url(c.remote);
    ASSERT_TRUE(url) << c.remote;
    EXPECT_EQ(smart_request_url(*url, c.service, c.listing), c.url) << c.remote;
  }
}

// host_and_port lowercases the host and omits the port only when it is the scheme's default. For
// example, https with port 443 gives "example.com", but http with port 443 keeps ":443".
// url_origin is the lowercased scheme, "://" and that same host_and_port.
TEST(HttpProtocolTest, UrlParts) {
  struct Case {
    const char* text;
    const char* host_and_port;
    const char* origin;
  };
  const Case cases[] = {
      {"https://example.com/r.git", "example.com", "https://example.com"},
      {"https://example.com:443/r.git", "example.com", "https://example.com"},
      {"https://Example.COM:8443/r.git", "example.com:8443", "https://example.com:8443"},
      {"http://example.com:80/", "example.com", "http://example.com"},
      {"http://example.com:443/", "example.com:443", "http://example.com:443"},
      {"HTTP://bob@example.com/x", "example.com", "http://example.com"},
      {"https://[::1]:9/x", "[::1]:9", "https://[::1]:9"},
  };
  for (const auto& c : cases) {
    auto url = parse_url(c.text);
    ASSERT_TRUE(url) << c.text;
    EXPECT_EQ(host_and_port(*url), c.host_and_port) << c.text;
    EXPECT_EQ(url_origin(*url), c.origin) << c.text;
  }
  EXPECT_FALSE(parse_url("not a url"));
  // An scp-style address has no scheme, so it is not parsed as a URL.
  EXPECT_FALSE(parse_url("git@example.com:r.git"));
  // The explicit length of 11 keeps the NUL byte and the trailing x inside the input rather than
  // ending the C string there, so the NUL itself causes the rejection.
  EXPECT_FALSE(parse_url(std::string_view("http://h/\0x", 11)));
  // User and password are split off the authority; only the password's presence is recorded. The
  // query is kept without its '?', and a fragment is only flagged.
  auto full = parse_url("https://u:p@h/p?q=1#f");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->user, "u");
  EXPECT_TRUE(full->has_password);
  EXPECT_EQ(full->query, std::optional<std::string>("q=1"));
  EXPECT_TRUE(full->has_fragment);
}

// Decoding is strict: every '%' needs two hex digits after it, so "%4", "%zz" and a lone "%" give
// nullopt instead of passing through.
TEST(HttpProtocolTest, PercentDecoding) {
  EXPECT_EQ(percent_decode("a%40b%2Fc"), std::optional<std::string>("a@b/c"));
  EXPECT_EQ(percent_decode("plain"), std::optional<std::string>("plain"));
  EXPECT_FALSE(percent_decode("%4"));
  EXPECT_FALSE(percent_decode("%zz"));
  EXPECT_FALSE(percent_decode("%"));
}

TEST(HttpProtocolTest, BasicAuthorizationValue) {
  EXPECT_EQ(basic_authorization_value("alice", "s3cret").str(), "Basic YWxpY2U6czNjcmV0");
  // Even an empty user and password produce a non-empty token after the scheme, because the
  // user-colon-password pair is encoded as a whole.
  EXPECT_EQ(basic_authorization_value("", "").str(), "Basic Og==");
}

// Only certificate failures and timeouts get their own kind; every other libcurl result, including
// a failed TLS handshake, falls into Other.
TEST(HttpProtocolTest, CurlFailureClassification) {
  EXPECT_EQ(classify_curl_failure(60), HttpFailureKind::Certificate);  // peer failed verification
  EXPECT_EQ(classify_curl_failure(83), HttpFailureKind::Certificate);  // issuer check
  EXPECT_EQ(classify_curl_failure(28), HttpFailureKind::Timeout);
  EXPECT_EQ(classify_curl_failure(7), HttpFailureKind::Other);   // could not connect
  EXPECT_EQ(classify_curl_failure(35), HttpFailureKind::Other);  // TLS handshake
}

}  // namespace
