#include "transport/http_transport.h"

#include <git2.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <optional>

namespace gitclient {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* MSG_STATE_UNAVAILABLE = "Git HTTP state unavailable";

Error net_error(std::string message, int code = -1) {
  return Error(std::move(message), code, GIT_ERROR_NET);
}

bool is_header_text(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u == '\t' || (u >= 0x20 && u <= 0x7e);
  });
}

bool iequals_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::vector<std::string_view> split_whitespace(std::string_view s) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < s.size() && s[i] != ' ' && s[i] != '\t') ++i;
    if (i > start) words.push_back(s.substr(start, i - start));
  }
  return words;
}

// A mutex that remembers a fault: when an exception leaves a critical section
// the data behind it may be half-changed, and later users are refused.
class PoisonLock {
 public:
  PoisonLock(std::mutex& m, bool& poisoned)
      : lock_(m), poisoned_(poisoned), exceptions_(std::uncaught_exceptions()) {}
  ~PoisonLock() {
    if (std::uncaught_exceptions() > exceptions_) poisoned_ = true;
  }
  PoisonLock(const PoisonLock&) = delete;
  PoisonLock& operator=(const PoisonLock&) = delete;
  bool poisoned() const { return poisoned_; }

 private:
  std::unique_lock<std::mutex> lock_;
  bool& poisoned_;
  int exceptions_;
};

}  // namespace

// The state of one HTTP operation, shared by the subtransport and its streams.
struct HttpOperationState {
  std::mutex mutex;
  bool poisoned = false;

  std::string url_text;
  CredentialScope scope;
  HttpUrl request_url;
  std::optional<Credentials> credentials;
  Clock::time_point deadline;
  std::shared_ptr<HttpClient> client;
  bool authentication_tried = false;
  // Redirects are followed only until the first request has been answered.
  bool first_request_answered = false;
  HttpLimits limits;
  std::shared_ptr<ServerMessages> messages;
  CredentialScopeFactory rescope;
  // Window prompts, and where the credentials came from: a helper's are
  // erased there when the server refuses them (git credential reject), the
  // user's are stored through the helpers once accepted when asked to be
  // (git credential approve).
  std::shared_ptr<NetworkPrompts> prompts;
  enum class Source : uint8_t { None = 0, Helper = 1, Entered = 2 } source = Source::None;
  bool approved = false;
  // The server offered Digest: libcurl answers its challenges.
  bool negotiate = false;

  Clock::time_point now() const { return limits.now ? limits.now() : Clock::now(); }
};

namespace {

// True when one of the values offers the authentication scheme `scheme`.
bool has_challenge(const std::vector<std::string>& values, std::string_view scheme) {
  for (const std::string& value : values) {
    if (!is_header_text(value)) continue;
    std::vector<std::string_view> elements;
    std::size_t start = 0;
    bool quoted = false;
    for (std::size_t i = 0; i < value.size(); ++i) {
      const char c = value[i];
      if (quoted) {
        if (c == '\\') {
          ++i;
        } else if (c == '"') {
          quoted = false;
        }
      } else if (c == '"') {
        quoted = true;
      } else if (c == ',') {
        elements.push_back(std::string_view(value).substr(start, i - start));
        start = i + 1;
      }
    }
    elements.push_back(std::string_view(value).substr(std::min(start, value.size())));
    for (const auto element : elements) {
      const auto words = split_whitespace(element);
      if (words.empty() || !iequals_ascii(words[0], scheme)) continue;
      if (words.size() > 1 && words[1].front() == '=') continue;
      return true;
    }
  }
  return false;
}

}  // namespace

bool has_basic_challenge(const std::vector<std::string>& values) {
  return has_challenge(values, "basic");
}

bool has_digest_challenge(const std::vector<std::string>& values) {
  return has_challenge(values, "digest");
}

bool content_type_matches(const std::string* content_type, std::string_view expected) {
  if (content_type == nullptr || !is_header_text(*content_type)) return false;
  std::string_view value(*content_type);
  value = value.substr(0, value.find(';'));
  return value == expected;
}

std::string smart_request_url(const HttpUrl& remote, std::string_view service, bool listing) {
  HttpUrl url = remote;
  url.user.clear();
  std::string path = url.path;
  while (!path.empty() && path.back() == '/') path.pop_back();
  path += "/";
  if (listing) {
    path += "info/refs";
    url.query = "service=" + std::string(service);
  } else {
    path += service;
    url.query.reset();
  }
  url.path = std::move(path);
  return url_without_user(url);
}

namespace {

bool is_redirect_status(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The next URL of a redirect answered to `from`, or why it is not followed.
Result<std::string> redirect_target(const std::string& from, const HttpResponse& response,
                                    const std::string& start_scheme) {
  const auto locations = response.header_values("Location");
  if (locations.empty() || !is_header_text(locations.front()))
    return net_error("Git HTTP server sent a redirect without a valid location");
  auto target = resolve_url_reference(from, locations.front());
  auto parsed = target ? parse_url(*target) : std::nullopt;
  if (!parsed) return net_error("Git HTTP server sent a redirect without a valid location");
  if (parsed->scheme != "http" && parsed->scheme != "https")
    return net_error("Git HTTP redirect to an unsupported scheme refused");
  if (start_scheme == "https" && parsed->scheme != "https")
    return net_error(MSG_REDIRECT_DOWNGRADE);
  // User information in a Location is never used.
  parsed->user.clear();
  parsed->has_password = false;
  return url_without_user(*parsed);
}

// After the first request was redirected: the rest of the operation uses the
// base the redirect led to (the final URL without the part asked for, as git
// does), with credentials for that URL only.
Status rebase_after_redirect(HttpOperationState& state, const std::string& tail,
                             const std::string& final_url) {
  if (final_url.size() < tail.size() ||
      final_url.compare(final_url.size() - tail.size(), tail.size(), tail) != 0) {
    return net_error("Git HTTP redirect led to a URL that is not the repository's: " + final_url);
  }
  std::string base = final_url.substr(0, final_url.size() - tail.size());
  auto parsed = parse_url(base);
  if (!parsed) return net_error("Git HTTP redirect led to an invalid URL");
  // Credentials never follow a redirect: they are looked up again, for the
  // new URL, when its server asks.
  state.credentials.reset();
  state.source = HttpOperationState::Source::None;
  state.negotiate = false;
  state.authentication_tried = false;
  std::optional<CredentialScope> scope;
  if (state.rescope) {
    auto built = state.rescope(base);
    if (!built.ok()) return std::move(built).error();
    scope = std::move(built.value());
  }
  if (!scope) {
    scope.emplace();
    scope->url = base;
    scope->protocol = parsed->scheme;
    scope->host = host_and_port(*parsed);
  }
  state.scope = std::move(*scope);
  state.request_url = std::move(*parsed);
  if (state.messages) state.messages->note_redirect(base);
  return {};
}

// When a credential lookup or a helper's store or erase must end: now plus
// the smaller of the operation's time left and the lookup limit.
Result<Clock::time_point> credential_deadline(const HttpOperationState& state) {
  const Clock::time_point now = state.now();
  if (now >= state.deadline) return net_error("Git HTTP operation timed out");
  const auto lookup_limit =
      std::min<Clock::duration>(state.deadline - now, state.limits.credential_lookup);
  if (now > Clock::time_point::max() - lookup_limit)
    return net_error("credential deadline unavailable");
  return now + lookup_limit;
}

// Sends one request of the operation, answering a first 401 with credentials
// from the helpers. The first request of the operation follows up to
// HTTP_REDIRECT_LIMIT redirects. The caller holds the state's lock.
// With `protocol_v2`, the request asks for protocol version 2 (the
// Git-Protocol header git sends; git http-backend passes it on).
Result<std::unique_ptr<HttpResponse>> send_request(HttpOperationState& state,
                                                   const std::string& service, bool listing,
                                                   std::shared_ptr<const std::string> body,
                                                   std::shared_ptr<HttpBodySource> source = nullptr,
                                                   bool protocol_v2 = false) {
  std::string url = smart_request_url(state.request_url, service, listing);
  const std::string expected =
      "application/x-" + service + (listing ? "-advertisement" : "-result");
  const bool may_redirect = !state.first_request_answered;
  int redirects = 0;
  bool rebased = false;
  for (;;) {
    Clock::time_point now = state.now();
    if (now >= state.deadline) return net_error("Git HTTP operation timed out");

    HttpRequest request;
    request.method = listing ? HttpMethod::Get : HttpMethod::Post;
    request.url = url;
    // The operation's deadline bounds when a request may start; once
    // started, only silence ends it.
    request.timeout = state.limits.request;
    request.now = state.limits.now;
    request.headers.emplace_back("Accept", expected);
    if (protocol_v2) request.headers.emplace_back("Git-Protocol", "version=2");
    if (!listing) {
      request.headers.emplace_back("Content-Type", "application/x-" + service + "-request");
      request.body = body;
      request.body_source = source;
    }
    if (state.credentials) {
      HttpBasicAuth& auth = state.negotiate ? request.negotiated_auth : request.basic_auth;
      auth.username = &state.credentials->username.str();
      auth.password = &state.credentials->password.str();
    }

    HttpSendOutcome outcome = state.client->send(request);
    if (!outcome.response) {
      // The cause keeps libcurl's description; the code and class travel with it.
      switch (outcome.failure) {
        case HttpFailureKind::Certificate:
          return Error::wrap("Git HTTPS certificate verification failed",
                             Error(outcome.detail, GIT_ECERTIFICATE, GIT_ERROR_NET));
        case HttpFailureKind::Timeout:
          return Error::wrap("Git HTTP request timed out",
                             Error(outcome.detail, -1, GIT_ERROR_NET));
        default:
          return Error::wrap("Git HTTP request failed", Error(outcome.detail, -1, GIT_ERROR_NET));
      }
    }
    HttpResponse& response = *outcome.response;
    const long status = response.status();
    if (may_redirect && is_redirect_status(status)) {
      if (redirects == HTTP_REDIRECT_LIMIT) return net_error(MSG_TOO_MANY_REDIRECTS);
      auto next = redirect_target(url, response, state.request_url.scheme);
      if (!next.ok()) return std::move(next).error();
      ++redirects;
      url = std::move(next.value());
      // Credentials are not sent on to where a redirect leads.
      state.credentials.reset();
      state.source = HttpOperationState::Source::None;
      state.negotiate = false;
      state.authentication_tried = false;
      continue;
    }
    if (redirects > 0 && !rebased) {
      rebased = true;
      const std::string tail = listing ? "/info/refs?service=" + service : "/" + service;
      GC_TRY(rebase_after_redirect(state, tail, url));
    }
    state.first_request_answered = true;
    if (status == 401) {
      const auto challenges = response.header_values("WWW-Authenticate");
      outcome.response.reset();  // the connection is not needed while helpers run
      if (state.authentication_tried) {
        // Refused: a helper's credentials are erased there, as git does;
        // the window asks again.
        if (state.credentials) {
          if (state.source == HttpOperationState::Source::Helper) {
            if (auto deadline = credential_deadline(state); deadline.ok()) {
              // What the helpers make of it does not change the outcome.
              static_cast<void>(tell_helpers(state.scope, *state.credentials, HelperVerdict::Reject,
                                             *deadline, state.limits.now));
            }
          }
          if (state.prompts) {
            state.prompts->need_credentials(state.scope, state.credentials->username.str(), true);
          }
          state.credentials.reset();
        }
        return net_error("authentication failed: Git server rejected the supplied credentials",
                         GIT_EAUTH);
      }
      state.authentication_tried = true;
      const bool digest = has_digest_challenge(challenges);
      if (!digest && !has_basic_challenge(challenges)) {
        return net_error("Git server did not offer supported HTTP Basic authentication");
      }
      state.negotiate = digest;
      if (state.prompts) {
        if (auto entered = state.prompts->entered_for(state.scope)) {
          state.credentials = std::move(*entered);
          state.source = HttpOperationState::Source::Entered;
          continue;
        }
      }
      auto deadline = credential_deadline(state);
      if (!deadline.ok()) return std::move(deadline).error();
      auto credentials = lookup_credentials(state.scope, *deadline, state.limits.now);
      if (!credentials.ok()) {
        if (state.prompts && credentials.error().text() == MSG_NO_CREDENTIALS) {
          state.prompts->need_credentials(state.scope, state.scope.username.value_or(""), false);
        }
        return net_error(credentials.error().text());
      }
      state.credentials = std::move(credentials.value());
      state.source = HttpOperationState::Source::Helper;
      continue;
    }
    if (status == 407) {
      return net_error("authentication failed: Git HTTP proxy requires credentials (status 407)",
                       GIT_EAUTH);
    }
    if (status < 200 || status > 299) {
      return net_error("Git HTTP server returned status " + std::to_string(status));
    }
    // Accepted: what the user entered is stored through the helpers when
    // asked to be (git credential approve), once per operation.
    if (state.credentials && state.source == HttpOperationState::Source::Entered &&
        !state.approved && state.prompts && state.prompts->remember_entered()) {
      state.approved = true;
      if (auto deadline = credential_deadline(state); deadline.ok()) {
        static_cast<void>(tell_helpers(state.scope, *state.credentials, HelperVerdict::Approve,
                                       *deadline, state.limits.now));
      }
    }
    const auto content_types = response.header_values("Content-Type");
    if (!content_type_matches(content_types.empty() ? nullptr : &content_types.front(), expected)) {
      return net_error("Git server did not return the expected smart HTTP content type");
    }
    return std::move(outcome.response);
  }
}

// Watches an upload-pack answer as its bytes pass, following its pkt-line
// framing: what comes before the pack (acknowledgements, early progress) is
// held to HTTP_NEGOTIATION_LIMIT, and the pack's header may not announce more
// objects than the answer's size limit can hold (libgit2's indexer reserves
// room for every announced object at once). The pack starts with the first
// packet of side band 1, or with "PACK" without side band. A framing it
// cannot follow is left for the protocol code to refuse.
class UploadPackWatch {
 public:
  // The reason the answer breaks a bound, or nothing.
  std::optional<std::string> pass(const char* data, std::size_t size,
                                  std::uint64_t response_limit) {
    std::size_t i = 0;
    while (i < size && phase_ != Phase::Finished) {
      if (phase_ == Phase::RawPack) {
        i += take_pack_header(data + i, size - i);
      } else if (remaining_ > 0) {
        if (first_byte_) {
          first_byte_ = false;
          pack_payload_ = data[i] == 1;
          if (pack_payload_ && phase_ == Phase::Negotiation) phase_ = Phase::SideBandPack;
        }
        const std::size_t take = std::min(remaining_, size - i);
        if (phase_ == Phase::Negotiation) {
          before_pack_ += take;
        } else if (pack_payload_) {
          // The band byte is not part of the pack.
          const std::size_t band = first_payload_byte_ ? 1 : 0;
          first_payload_byte_ = false;
          take_pack_header(data + i + band, take - band);
        }
        remaining_ -= take;
        i += take;
      } else {
        header_[header_size_++] = data[i++];
        if (phase_ == Phase::Negotiation) ++before_pack_;
        if (header_size_ < 4) continue;
        header_size_ = 0;
        if (phase_ == Phase::Negotiation && std::string_view(header_, 4) == "PACK") {
          phase_ = Phase::RawPack;
          pack_header_ = "PACK";
          continue;
        }
        std::size_t length = 0;
        for (const char c : header_) {
          const int v = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
          if (v < 0) phase_ = Phase::Finished;
          length = length * 16 + static_cast<std::size_t>(v < 0 ? 0 : v);
        }
        if (length > 4) {
          remaining_ = length - 4;
          first_byte_ = true;
          first_payload_byte_ = true;
        }
      }
      if (before_pack_ > HTTP_NEGOTIATION_LIMIT) return std::string(MSG_NEGOTIATION_TOO_LARGE);
      if (phase_ == Phase::Finished && pack_header_.size() == 12) {
        std::uint64_t objects = 0;
        for (std::size_t k = 8; k < 12; ++k)
          objects = objects * 256 + static_cast<unsigned char>(pack_header_[k]);
        if (objects > response_limit / MIN_PACK_ENTRY_BYTES)
          return std::string(MSG_PACK_TOO_MANY_OBJECTS);
      }
    }
    return std::nullopt;
  }

 private:
  enum class Phase : uint8_t { Negotiation = 0, SideBandPack = 1, RawPack = 2, Finished = 3 };
  // The smallest pack entry: a one-byte header and an empty zlib stream.
  static constexpr std::uint64_t MIN_PACK_ENTRY_BYTES = 9;

  // Takes pack bytes into the pack header until it has its 12 bytes.
  std::size_t take_pack_header(const char* data, std::size_t size) {
    const std::size_t take = std::min<std::size_t>(12 - pack_header_.size(), size);
    pack_header_.append(data, take);
    if (pack_header_.size() == 12) phase_ = Phase::Finished;
    return take;
  }

  Phase phase_ = Phase::Negotiation;
  char header_[4] = {};
  std::size_t header_size_ = 0;
  std::size_t remaining_ = 0;  // payload bytes left in the current packet
  bool first_byte_ = false;
  bool first_payload_byte_ = false;
  bool pack_payload_ = false;
  std::uint64_t before_pack_ = 0;
  std::string pack_header_;
};

class HttpStream final : public SubtransportStream {
 public:
  HttpStream(std::shared_ptr<HttpOperationState> state, std::string service,
             std::unique_ptr<HttpResponse> response, ActionOptions options = {})
      : state_(std::move(state)),
        service_(std::move(service)),
        response_(std::move(response)),
        options_(options) {
    sent_ = response_ != nullptr;
    // A version 2 reference listing comes as the answer to a POST.
    listing_ = response_ != nullptr || options_.lists_references;
    limits_ = state_->limits;
  }

  Result<std::size_t> write(const char* data, std::size_t size) override {
    if (sent_ || response_) return net_error("Git HTTP request already sent");
    if (!body_) body_ = std::make_shared<std::string>();
    if (size > limits_.upload || body_->size() > limits_.upload - size) {
      return net_error("Git HTTP upload exceeds 256 MiB");
    }
    body_->append(data, size);
    return size;
  }

  // The request body: what was written, then the source's bytes, read
  // while the request goes out (and from the start again when it is sent
  // anew after a 401 or a redirect).
  Status write_source(const StreamSource& source) override {
    if (sent_ || response_ || source_) return net_error("Git HTTP request already sent");
    const std::uint64_t prefix = body_ ? body_->size() : 0;
    if (source.size > limits_.upload || prefix > limits_.upload - source.size) {
      return net_error("Git HTTP upload exceeds 256 MiB");
    }
    auto body = std::make_shared<HttpBodySource>();
    body->size = prefix + source.size;
    auto head = body_ ? body_ : std::make_shared<std::string>();
    auto at = std::make_shared<std::uint64_t>(0);
    auto failure = source_failure_;
    body->read = [head, at, failure, source](char* buffer,
                                             std::size_t size) -> std::optional<std::size_t> {
      if (*at < head->size()) {
        const std::size_t n =
            std::min<std::size_t>(size, head->size() - static_cast<std::size_t>(*at));
        std::memcpy(buffer, head->data() + *at, n);
        *at += n;
        return n;
      }
      auto got = source.read(buffer, size);
      if (!got.ok()) {
        *failure = std::move(got).error();
        return std::nullopt;
      }
      *at += *got;
      return *got;
    };
    body->rewind = [at, failure, source]() {
      *at = 0;
      auto rewound = source.rewind();
      if (!rewound.ok()) *failure = std::move(rewound).error();
      return rewound.ok();
    };
    source_ = std::move(body);
    return {};
  }

  Result<std::size_t> read(char* buffer, std::size_t size) override {
    if (size == 0) return std::size_t{0};
    if (!response_) {
      {
        PoisonLock lock(state_->mutex, state_->poisoned);
        if (lock.poisoned()) return net_error(MSG_STATE_UNAVAILABLE);
        if (!body_) body_ = std::make_shared<std::string>();
        auto response =
            send_request(*state_, service_, false, body_, source_, options_.protocol_v2);
        // A source that failed says why (the transfer only knows it stopped).
        if (!response.ok() && *source_failure_) return std::move(**source_failure_);
        if (!response.ok()) return std::move(response).error();  // the body stays for another try
        response_ = std::move(response.value());
      }
      body_.reset();
      source_.reset();
      sent_ = true;
      if (!response_) return net_error("Git HTTP response missing");
    }
    auto got = response_->read(buffer, size);
    if (!got.ok()) return Error::wrap("Git HTTP response read failed", std::move(got).error());
    bytes_read_ += *got;
    if (listing_ && bytes_read_ > limits_.advertisement) {
      return net_error(MSG_ADVERTISEMENT_TOO_LARGE);
    }
    if (bytes_read_ > limits_.response) return net_error("Git HTTP response exceeds 2 GiB");
    if (!listing_ && service_ == "git-upload-pack") {
      if (auto broken = watch_.pass(buffer, *got, limits_.response)) return net_error(*broken);
    }
    return *got;
  }

 private:
  std::shared_ptr<HttpOperationState> state_;
  std::string service_;
  std::unique_ptr<HttpResponse> response_;
  ActionOptions options_;
  std::shared_ptr<std::string> body_;
  std::shared_ptr<HttpBodySource> source_;
  std::shared_ptr<std::optional<Error>> source_failure_ = std::make_shared<std::optional<Error>>();
  std::uint64_t bytes_read_ = 0;
  bool sent_ = false;
  bool listing_ = false;
  HttpLimits limits_;
  UploadPackWatch watch_;
};

}  // namespace

HttpSubtransport::HttpSubtransport(std::vector<CredentialScope> scopes,
                                   std::shared_ptr<HttpClient> client, HttpLimits limits,
                                   std::shared_ptr<ServerMessages> messages,
                                   CredentialScopeFactory rescope,
                                   std::shared_ptr<NetworkPrompts> prompts)
    : scopes_(std::move(scopes)),
      client_(std::move(client)),
      limits_(std::move(limits)),
      messages_(std::move(messages)),
      rescope_(std::move(rescope)),
      prompts_(std::move(prompts)) {}

HttpSubtransport::~HttpSubtransport() = default;

Result<std::shared_ptr<SubtransportStream>> HttpSubtransport::action(std::string_view url,
                                                                     Service service) {
  return action_with(url, service, ActionOptions{});
}

Result<std::shared_ptr<SubtransportStream>> HttpSubtransport::action_with(
    std::string_view url, Service service, const ActionOptions& asked) {
  ActionOptions options = asked;
  if (!is_upload_pack(service)) options = ActionOptions{};
  std::shared_ptr<HttpOperationState> state;
  {
    PoisonLock slot(slot_mutex_, slot_poisoned_);
    if (slot.poisoned()) return net_error(MSG_STATE_UNAVAILABLE);
    if (!state_) {
      auto parsed = parse_url(url);
      if (!parsed) return net_error("invalid Git HTTP URL");
      if ((parsed->scheme != "http" && parsed->scheme != "https") || parsed->host.empty() ||
          parsed->query || parsed->has_fragment || parsed->has_password) {
        return net_error(
            "Git HTTP requires an HTTP(S) URL without query, fragment, or embedded password");
      }
      const auto scope = std::find_if(scopes_.begin(), scopes_.end(),
                                      [&](const CredentialScope& s) { return s.url == url; });
      if (scope == scopes_.end())
        return net_error("Git HTTP remote has no matching credential scope");
      parsed->user.clear();
      const Clock::time_point now = limits_.now ? limits_.now() : Clock::now();
      if (now > Clock::time_point::max() - limits_.operation) {
        return net_error("Git HTTP deadline exceeds the clock range");
      }
      auto fresh = std::make_shared<HttpOperationState>();
      fresh->url_text = std::string(url);
      fresh->scope = *scope;
      fresh->request_url = std::move(*parsed);
      fresh->deadline = now + limits_.operation;
      fresh->client = client_;
      fresh->limits = limits_;
      fresh->messages = messages_;
      fresh->rescope = rescope_;
      fresh->prompts = prompts_;
      state_ = std::move(fresh);
    }
    state = state_;
  }

  PoisonLock lock(state->mutex, state->poisoned);
  if (lock.poisoned()) return net_error(MSG_STATE_UNAVAILABLE);
  if (url != state->url_text) return net_error("Git HTTP remote changed during an operation");
  std::string service_name = is_upload_pack(service) ? "git-upload-pack" : "git-receive-pack";
  if (is_listing(service)) {
    auto response = send_request(*state, service_name, true, nullptr, nullptr, options.protocol_v2);
    if (!response.ok()) return std::move(response).error();
    return std::shared_ptr<SubtransportStream>(std::make_shared<HttpStream>(
        state, std::move(service_name), std::move(response.value()), options));
  }
  return std::shared_ptr<SubtransportStream>(
      std::make_shared<HttpStream>(state, std::move(service_name), nullptr, options));
}

}  // namespace gitclient
