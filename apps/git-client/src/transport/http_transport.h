// The smart HTTP subtransport: libgit2 runs the Git protocol in stateless RPC
// mode over it, one GET for the reference advertisement and one POST per
// request body, on the blocking HTTP client with the operation's limits.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"
#include "transport/credentials.h"
#include "transport/http_client.h"
#include "transport/http_url.h"
#include "transport/network_prompts.h"
#include "transport/server_messages.h"
#include "transport/subtransport.h"

namespace gitclient {

inline constexpr std::chrono::seconds HTTP_OPERATION_LIMIT{180};
inline constexpr std::chrono::seconds HTTP_REQUEST_LIMIT{60};
inline constexpr std::uint64_t HTTP_UPLOAD_LIMIT = 268435456ULL;     // 256 MiB per POST
inline constexpr std::uint64_t HTTP_RESPONSE_LIMIT = 2147483648ULL;  // 2 GiB per response
// libgit2 keeps every advertised reference in memory: a listing response is
// held to far less than a pack.
inline constexpr std::uint64_t HTTP_ADVERTISEMENT_LIMIT = 67108864ULL;  // 64 MiB
inline constexpr const char* MSG_ADVERTISEMENT_TOO_LARGE =
    "Git HTTP reference advertisement exceeds 64 MiB";
// What an upload-pack answer may hold before its pack starts (the ACK and
// NAK lines of the negotiation, the server's early progress): libgit2 keeps
// every acknowledgement, so an answer that never reaches its pack fails here.
inline constexpr std::uint64_t HTTP_NEGOTIATION_LIMIT = 1048576ULL;  // 1 MiB
inline constexpr const char* MSG_NEGOTIATION_TOO_LARGE =
    "Git HTTP server sent more than 1 MiB before the pack";
// A pack header announcing more objects than the response limit can hold
// (libgit2 reserves memory for every announced object before the first).
inline constexpr const char* MSG_PACK_TOO_MANY_OBJECTS =
    "Git HTTP server announced more pack objects than a 2 GiB answer can hold";
// Redirects followed on the first request of an operation, as git does.
inline constexpr int HTTP_REDIRECT_LIMIT = 5;
inline constexpr const char* MSG_TOO_MANY_REDIRECTS =
    "Git HTTP server redirected more than 5 times";
inline constexpr const char* MSG_REDIRECT_DOWNGRADE =
    "Git HTTP redirect from HTTPS to plain HTTP refused";

// The limits of one HTTP operation. They are fixed; the struct exists as a
// seam so that tests can move the clock and shorten the waits instead of
// sitting out minutes (see NetworkContextGuard). `now` empty means
// std::chrono::steady_clock::now.
struct HttpLimits {
  // No request starts after this much time since the operation began.
  std::chrono::milliseconds operation = HTTP_OPERATION_LIMIT;
  // Connecting, and any silence of a request (no byte sent or received);
  // a transfer that keeps moving is not cut off.
  std::chrono::milliseconds request = HTTP_REQUEST_LIMIT;
  std::chrono::milliseconds credential_lookup = CREDENTIAL_LOOKUP_LIMIT;
  std::uint64_t upload = HTTP_UPLOAD_LIMIT;
  std::uint64_t response = HTTP_RESPONSE_LIMIT;
  std::uint64_t advertisement = HTTP_ADVERTISEMENT_LIMIT;
  MonotonicClock now;
};

// True when one of the WWW-Authenticate values offers HTTP Basic.
bool has_basic_challenge(const std::vector<std::string>& www_authenticate_values);
// True when one of them offers HTTP Digest: libcurl then answers the
// challenges of the operation's later requests itself.
bool has_digest_challenge(const std::vector<std::string>& www_authenticate_values);

// True when the Content-Type value, up to its first ';', is exactly `expected`.
bool content_type_matches(const std::string* content_type, std::string_view expected);

// The URL of a request: the remote's path without trailing '/', then
// "/info/refs?service=<service>" for a listing or "/<service>" for a POST.
std::string smart_request_url(const HttpUrl& remote, std::string_view service, bool listing);

// The credential scope of a URL the operation was redirected to (built
// from the configuration, as for the remote's own URL); nothing when the URL
// has none.
using CredentialScopeFactory =
    std::function<Result<std::optional<CredentialScope>>(std::string_view url)>;

struct HttpOperationState;

class HttpSubtransport final : public Subtransport {
 public:
  // `messages` learns where a redirect led; `rescope` gives the credential
  // scope after a redirect (empty: the redirected URL's bare scope, without
  // helpers). `prompts` (window prompts; null without a window): a first
  // 401 takes the credentials the user entered for the server, else the
  // helpers'; when neither gives any, or the server refuses what it got,
  // the need is noted there for the window to ask.
  HttpSubtransport(std::vector<CredentialScope> scopes, std::shared_ptr<HttpClient> client,
                   HttpLimits limits = {}, std::shared_ptr<ServerMessages> messages = nullptr,
                   CredentialScopeFactory rescope = {},
                   std::shared_ptr<NetworkPrompts> prompts = nullptr);
  ~HttpSubtransport() override;

  bool is_rpc() const override { return true; }
  Result<std::shared_ptr<SubtransportStream>> action(std::string_view url,
                                                     Service service) override;
  // Version 2 asked for: upload-pack requests carry "Git-Protocol: version=2".
  Result<std::shared_ptr<SubtransportStream>> action_with(std::string_view url, Service service,
                                                          const ActionOptions& options) override;
  Status close() override { return {}; }

 private:
  std::vector<CredentialScope> scopes_;
  std::shared_ptr<HttpClient> client_;
  HttpLimits limits_;
  std::shared_ptr<ServerMessages> messages_;
  CredentialScopeFactory rescope_;
  std::shared_ptr<NetworkPrompts> prompts_;
  std::mutex slot_mutex_;
  bool slot_poisoned_ = false;
  std::shared_ptr<HttpOperationState> state_;
};

}  // namespace gitclient
