// A blocking HTTP/1.1 client on libcurl whose response bodies stream: a
// response is handed back once its headers have arrived, and its body is read
// in the sizes the caller asks for, never buffered whole.
#pragma once

#include <openssl/x509.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/result.h"
#include "support/secure_wipe.h"

namespace gitclient {

struct X509Deleter {
  void operator()(X509* x) const { X509_free(x); }
};
using X509Ptr = std::unique_ptr<X509, X509Deleter>;

// A proxy chosen by configuration (see http_proxy.h).
struct HttpProxy {
  // Without user information; empty turns proxying off (the environment's too).
  std::string url;
  std::optional<SecretString> username;
  std::optional<SecretString> password;
};

struct HttpClientSettings {
  std::string user_agent;
  // Limit for establishing a connection (TCP and TLS handshake).
  std::chrono::milliseconds connect_timeout{60000};
  // Silence limit of a request that sets none of its own.
  std::chrono::milliseconds default_timeout{60000};
  // Trusted in addition to the system's roots.
  std::vector<X509Ptr> extra_roots;
  // Nothing: libcurl follows the environment (http_proxy, https_proxy, ...).
  std::optional<HttpProxy> proxy;
};

// The response headers a client holds (libcurl keeps each line below
// 100 KiB, not their number).
inline constexpr std::size_t HTTP_HEADER_LIMIT = 65536;
inline constexpr const char* MSG_HEADERS_TOO_LARGE = "response headers exceed 64 KiB";

enum class HttpMethod : uint8_t { Get = 0, Post = 1 };

struct HttpBasicAuth {
  const std::string* username = nullptr;
  const std::string* password = nullptr;
};

// A POST body read while it is sent: `size` bytes, `read` giving the next
// ones (nothing on failure, which aborts the transfer), `rewind` going back
// to the first (before every send of the request).
struct HttpBodySource {
  std::uint64_t size = 0;
  std::function<std::optional<std::size_t>(char* buffer, std::size_t size)> read;
  std::function<bool()> rewind;
};

struct HttpRequest {
  HttpMethod method = HttpMethod::Get;
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  // The POST body; shared because the transfer may still read it after the
  // response headers have arrived.
  std::shared_ptr<const std::string> body;
  // When set, the POST body comes from here instead of `body`.
  std::shared_ptr<HttpBodySource> body_source;
  // Silence limit: the request fails once this long passes without a byte
  // sent or received while the transfer is driven (connecting counts as
  // silence; the time a paused body waits for its reader does not). A
  // transfer that keeps moving has no overall limit.
  std::chrono::milliseconds timeout{60000};
  // The monotonic clock the silence limit is measured with; empty means
  // std::chrono::steady_clock::now. A seam for tests.
  std::function<std::chrono::steady_clock::time_point()> now;
  // Sent preemptively as an Authorization header when set.
  HttpBasicAuth basic_auth;
  // Given to libcurl instead, which sends nothing until the server asks and
  // then answers its Basic or Digest challenge itself (the safer one when
  // both are offered); the challenge it answers is not handed back.
  HttpBasicAuth negotiated_auth;
};

enum class HttpFailureKind : uint8_t {
  None = 0,
  Other = 1,
  Timeout = 2,
  // The server's certificate did not verify, or it presented none.
  Certificate = 3,
};

class HttpResponse;

struct HttpSendOutcome {
  std::unique_ptr<HttpResponse> response;  // set on success
  HttpFailureKind failure = HttpFailureKind::None;
  std::string detail;  // libcurl's description of a failure
};

// The classification of a libcurl result code.
HttpFailureKind classify_curl_failure(int curl_code);

// An answered request. The body is read incrementally; the transfer stays
// paused while nobody reads.
class HttpResponse {
 public:
  ~HttpResponse();
  HttpResponse(const HttpResponse&) = delete;
  HttpResponse& operator=(const HttpResponse&) = delete;

  long status() const { return status_; }
  // Every value of the header `name` (compared without regard to case), in
  // the order received.
  std::vector<std::string> header_values(std::string_view name) const;

  // Reads at most `size` bytes of the body; 0 at its end. A transfer failure
  // is an error carrying libcurl's description; silence beyond the request's
  // limit is an error naming it.
  Result<std::size_t> read(char* buffer, std::size_t size);

 private:
  friend class HttpClient;
  struct Transfer;
  explicit HttpResponse(std::unique_ptr<Transfer> transfer);
  std::unique_ptr<Transfer> transfer_;
  long status_ = 0;
};

class HttpClient {
 public:
  static Result<std::shared_ptr<HttpClient>> create(HttpClientSettings settings);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Sends the request and waits until the response headers have arrived.
  // Redirects are never followed. Runs on the calling thread.
  HttpSendOutcome send(const HttpRequest& request);

 private:
  friend class HttpResponse;
  struct Shared;
  explicit HttpClient(std::shared_ptr<Shared> shared);
  std::shared_ptr<Shared> shared_;
};

// "Basic " + base64(user ":" password), in memory that is wiped on release.
SecretString basic_authorization_value(const std::string& username, const std::string& password);

}  // namespace gitclient
