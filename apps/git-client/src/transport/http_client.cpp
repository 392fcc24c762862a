#include "transport/http_client.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cstring>

namespace gitclient {

namespace {

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) {
      return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// libcurl's process-wide initialisation, done once.
bool curl_ready() {
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

// Poll wait between transfer steps; libcurl wakes up earlier for its own
// timers and for socket activity. Bounds how late silence is noticed.
constexpr int POLL_MS = 200;

// "60 seconds", or "800 ms" for limits that are not whole seconds.
std::string duration_text(std::chrono::milliseconds d) {
  if (d.count() % 1000 == 0) return std::to_string(d.count() / 1000) + " seconds";
  return std::to_string(d.count()) + " ms";
}

}  // namespace

HttpFailureKind classify_curl_failure(int curl_code) {
  switch (curl_code) {
    case CURLE_OK:
      return HttpFailureKind::None;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
      return HttpFailureKind::Certificate;
    case CURLE_OPERATION_TIMEDOUT:
      return HttpFailureKind::Timeout;
    default:
      return HttpFailureKind::Other;
  }
}

SecretString basic_authorization_value(const std::string& username, const std::string& password) {
  SecretString plain(username + ":" + password);
  std::string encoded(4 * ((plain.str().size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                reinterpret_cast<const unsigned char*>(plain.str().data()),
                                static_cast<int>(plain.str().size()));
  encoded.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  SecretString out("Basic " + encoded);
  secure_wipe(encoded);
  return out;
}

// What every transfer of one client shares: connection and TLS session cache,
// settings, extra roots.
struct HttpClient::Shared {
  CURLSH* share = nullptr;
  HttpClientSettings settings;

  ~Shared() {
    if (share != nullptr) curl_share_cleanup(share);
  }

  static CURLcode add_roots(CURL*, void* ssl_ctx, void* userptr) {
    const auto* self = static_cast<const Shared*>(userptr);
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
    if (store == nullptr) return CURLE_SSL_CERTPROBLEM;
    for (const auto& root : self->settings.extra_roots) {
      // A root already present (e.g. also in the system store) is fine.
      X509_STORE_add_cert(store, root.get());
    }
    ERR_clear_error();
    return CURLE_OK;
  }
};

struct HttpResponse::Transfer {
  std::shared_ptr<const HttpClient::Shared> shared;
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
  bool added = false;
  curl_slist* headers = nullptr;
  std::shared_ptr<const std::string> body;
  std::shared_ptr<HttpBodySource> source;
  char errbuf[CURL_ERROR_SIZE] = {};

  // Response headers of the final (non-1xx) header block.
  std::vector<std::pair<std::string, std::string>> received;
  bool headers_complete = false;
  // Negotiated authentication: libcurl answers the first 401 itself, so its
  // header block is kept aside (and its body dropped) while the answer goes
  // out; it is handed back only when libcurl did not answer after all.
  bool negotiating = false;
  bool challenge_skipped = false;
  bool in_challenge = false;
  std::vector<std::pair<std::string, std::string>> challenge;
  // Header bytes of the response so far (every block), held to
  // HTTP_HEADER_LIMIT.
  std::size_t header_bytes = 0;
  bool headers_too_large = false;

  // Where the body goes while a read is in progress.
  char* target = nullptr;
  std::size_t target_size = 0;
  std::size_t filled = 0;
  bool paused = false;
  // Bytes of a delivered chunk that did not fit the reader's buffer.
  std::string pending;
  std::size_t pending_pos = 0;

  bool done = false;
  CURLcode result = CURLE_OK;
  std::string failure_detail;

  // Silence: the last moment a byte went either way, and the limit.
  std::function<std::chrono::steady_clock::time_point()> clock;
  std::chrono::milliseconds idle_limit{60000};
  std::chrono::steady_clock::time_point last_activity{};
  curl_off_t bytes_moved = 0;

  std::chrono::steady_clock::time_point now() const {
    return clock ? clock() : std::chrono::steady_clock::now();
  }
  void moved() { last_activity = now(); }

  ~Transfer() {
    if (added) curl_multi_remove_handle(multi, easy);
    if (easy != nullptr) curl_easy_cleanup(easy);
    if (multi != nullptr) curl_multi_cleanup(multi);
    // Header lines may carry credentials.
    for (curl_slist* h = headers; h != nullptr; h = h->next) {
      if (h->data != nullptr) secure_wipe(h->data, std::strlen(h->data));
    }
    curl_slist_free_all(headers);
  }

  static size_t on_header(char* data, size_t size, size_t count, void* userptr) {
    auto* t = static_cast<Transfer*>(userptr);
    const size_t n = size * count;
    t->moved();
    t->header_bytes += n;
    if (t->header_bytes > HTTP_HEADER_LIMIT) {
      // Returning less than given ends the transfer.
      t->headers_too_large = true;
      return 0;
    }
    std::string_view line(data, n);
    if (line.rfind("HTTP/", 0) == 0) {
      // A new header block (after 1xx answers or a proxy's CONNECT answer).
      t->received.clear();
      t->in_challenge = false;
      return n;
    }
    if (trim_blanks(line).empty()) {
      long code = 0;
      curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
      if (code == 401 && t->negotiating && !t->challenge_skipped) {
        t->challenge_skipped = true;
        t->in_challenge = true;
        t->challenge = std::move(t->received);
        t->received.clear();
        return n;
      }
      if (code >= 200) t->headers_complete = true;
      return n;
    }
    if ((line.front() == ' ' || line.front() == '\t') && !t->received.empty()) {
      // Obsolete line folding: continues the previous value.
      t->received.back().second += ' ';
      t->received.back().second += trim_blanks(line);
      return n;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return n;
    t->received.emplace_back(std::string(trim_blanks(line.substr(0, colon))),
                             std::string(trim_blanks(line.substr(colon + 1))));
    return n;
  }

  // The request body from its source.
  static size_t on_read(char* buffer, size_t size, size_t count, void* userptr) {
    auto* t = static_cast<Transfer*>(userptr);
    auto got = t->source->read(buffer, size * count);
    if (!got) return CURL_READFUNC_ABORT;
    if (*got > 0) t->moved();
    return *got;
  }

  // libcurl sends the body again (only from its start).
  static int on_seek(void* userptr, curl_off_t offset, int origin) {
    auto* t = static_cast<Transfer*>(userptr);
    if (offset != 0 || origin != SEEK_SET || !t->source->rewind || !t->source->rewind())
      return CURL_SEEKFUNC_CANTSEEK;
    return CURL_SEEKFUNC_OK;
  }

  static size_t on_body(char* data, size_t size, size_t count, void* userptr) {
    auto* t = static_cast<Transfer*>(userptr);
    const size_t n = size * count;
    if (n == 0) return 0;
    if (t->in_challenge) return n;  // the body of a challenge libcurl answers
    if (t->target == nullptr || t->filled == t->target_size) {
      // Nobody is reading: libcurl keeps this chunk and stops the transfer.
      t->paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    t->moved();
    const size_t take = std::min(n, t->target_size - t->filled);
    std::memcpy(t->target + t->filled, data, take);
    t->filled += take;
    if (take < n) t->pending.append(data + take, n - take);
    return n;
  }

  // Progress in either direction (the request body going out included).
  static int on_progress(void* userptr, curl_off_t, curl_off_t dlnow, curl_off_t,
                         curl_off_t ulnow) {
    auto* t = static_cast<Transfer*>(userptr);
    if (dlnow + ulnow != t->bytes_moved) {
      t->bytes_moved = dlnow + ulnow;
      t->moved();
    }
    return 0;
  }

  // Ends the transfer when it has been silent for longer than its limit.
  void check_silence() {
    if (done || now() - last_activity < idle_limit) return;
    done = true;
    result = CURLE_OPERATION_TIMEDOUT;
    failure_detail = "no data received for " + duration_text(idle_limit);
  }

  // One step of the transfer: let libcurl work, then collect a finished result.
  void step() {
    int running = 0;
    const CURLMcode mc = curl_multi_perform(multi, &running);
    if (mc != CURLM_OK) {
      done = true;
      result = CURLE_RECV_ERROR;
      failure_detail = curl_multi_strerror(mc);
      return;
    }
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
        done = true;
        result = msg->data.result;
        if (result != CURLE_OK) {
          failure_detail = errbuf[0] != '\0' ? std::string(errbuf) : curl_easy_strerror(result);
        }
      }
    }
  }

  void wait() { curl_multi_poll(multi, nullptr, 0, POLL_MS, nullptr); }
};

HttpResponse::HttpResponse(std::unique_ptr<Transfer> transfer) : transfer_(std::move(transfer)) {}
HttpResponse::~HttpResponse() = default;

std::vector<std::string> HttpResponse::header_values(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& [n, v] : transfer_->received) {
    if (iequals(n, name)) out.push_back(v);
  }
  return out;
}

Result<std::size_t> HttpResponse::read(char* buffer, std::size_t size) {
  Transfer& t = *transfer_;
  if (size == 0) return std::size_t{0};
  if (t.pending_pos < t.pending.size()) {
    const std::size_t n = std::min(size, t.pending.size() - t.pending_pos);
    std::memcpy(buffer, t.pending.data() + t.pending_pos, n);
    t.pending_pos += n;
    if (t.pending_pos == t.pending.size()) {
      t.pending.clear();
      t.pending_pos = 0;
    }
    return n;
  }
  if (!t.done) {
    t.target = buffer;
    t.target_size = size;
    t.filled = 0;
    // The time the body waited for this reader is not the server's silence.
    t.moved();
    if (t.paused) {
      t.paused = false;
      // May hand over the held chunk right away.
      const CURLcode pc = curl_easy_pause(t.easy, CURLPAUSE_CONT);
      if (pc != CURLE_OK && t.filled == 0) {
        t.target = nullptr;
        return Error(curl_easy_strerror(pc));
      }
    }
    while (t.filled == 0 && !t.done) {
      t.step();
      if (t.filled > 0 || t.done) break;
      t.wait();
      t.check_silence();
    }
    t.target = nullptr;
    if (t.filled > 0) return t.filled;
  }
  if (t.result != CURLE_OK) return Error(t.failure_detail);
  return std::size_t{0};
}

HttpClient::HttpClient(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
HttpClient::~HttpClient() = default;

Result<std::shared_ptr<HttpClient>> HttpClient::create(HttpClientSettings settings) {
  if (!curl_ready()) return Error("libcurl could not be initialised");
  auto shared = std::make_shared<Shared>();
  shared->settings = std::move(settings);
  shared->share = curl_share_init();
  if (shared->share == nullptr) return Error("libcurl share could not be created");
  // All transfers of one client run on one thread: no lock callbacks needed.
  for (const curl_lock_data d :
       {CURL_LOCK_DATA_CONNECT, CURL_LOCK_DATA_SSL_SESSION, CURL_LOCK_DATA_DNS}) {
    if (curl_share_setopt(shared->share, CURLSHOPT_SHARE, d) != CURLSHE_OK) {
      return Error("libcurl share could not be configured");
    }
  }
  return std::shared_ptr<HttpClient>(new HttpClient(std::move(shared)));
}

HttpSendOutcome HttpClient::send(const HttpRequest& request) {
  HttpSendOutcome outcome;
  const auto fail = [&](HttpFailureKind kind, std::string detail) {
    outcome.failure = kind;
    outcome.detail = std::move(detail);
    return std::move(outcome);
  };

  auto t = std::make_unique<HttpResponse::Transfer>();
  // Transfers keep the share (and the extra roots) alive.
  t->shared = shared_;
  t->easy = curl_easy_init();
  t->multi = curl_multi_init();
  if (t->easy == nullptr || t->multi == nullptr)
    return fail(HttpFailureKind::Other, "libcurl handle unavailable");

  const HttpClientSettings& s = shared_->settings;
  CURL* e = t->easy;
  bool ok = true;
  const auto set = [&](CURLoption opt, auto value) {
    ok = ok && curl_easy_setopt(e, opt, value) == CURLE_OK;
  };
  set(CURLOPT_URL, request.url.c_str());
  set(CURLOPT_ERRORBUFFER, t->errbuf);
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_SHARE, shared_->share);
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_FOLLOWLOCATION, 0L);
  set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  set(CURLOPT_USERAGENT, s.user_agent.c_str());
  if (s.proxy) {
    set(CURLOPT_PROXY, s.proxy->url.c_str());
    if (s.proxy->username) {
      set(CURLOPT_PROXYUSERNAME, s.proxy->username->str().c_str());
      set(CURLOPT_PROXYPASSWORD, s.proxy->password ? s.proxy->password->str().c_str() : "");
      // Sent with the first request: a response is handed back as soon as
      // its headers arrive, so libcurl cannot answer a challenge itself.
      set(CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
    }
  }
  const auto timeout = std::max(std::chrono::milliseconds(1),
                                request.timeout.count() > 0 ? request.timeout : s.default_timeout);
  // Connecting has the same bound as silence, unless the client sets a shorter one.
  set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::min(s.connect_timeout, timeout).count()));
  // No overall limit: silence is watched by the transfer loop.
  t->clock = request.now;
  t->idle_limit = timeout;
  t->moved();
  set(CURLOPT_NOPROGRESS, 0L);
  set(CURLOPT_XFERINFOFUNCTION, &HttpResponse::Transfer::on_progress);
  set(CURLOPT_XFERINFODATA, static_cast<void*>(t.get()));
  if (!s.extra_roots.empty()) {
    set(CURLOPT_SSL_CTX_FUNCTION, &Shared::add_roots);
    set(CURLOPT_SSL_CTX_DATA, static_cast<void*>(shared_.get()));
    // The roots are added per connection; a cached store would skip that.
    set(CURLOPT_CA_CACHE_TIMEOUT, 0L);
  }
  set(CURLOPT_HEADERFUNCTION, &HttpResponse::Transfer::on_header);
  set(CURLOPT_HEADERDATA, static_cast<void*>(t.get()));
  set(CURLOPT_WRITEFUNCTION, &HttpResponse::Transfer::on_body);
  set(CURLOPT_WRITEDATA, static_cast<void*>(t.get()));

  const auto add_header = [&](const std::string& line) {
    curl_slist* next = curl_slist_append(t->headers, line.c_str());
    if (next == nullptr)
      ok = false;
    else
      t->headers = next;
  };
  for (const auto& [name, value] : request.headers) add_header(name + ": " + value);
  // Known-length bodies go out at once; no 100-continue round trip.
  add_header("Expect:");
  if (request.basic_auth.username != nullptr && request.basic_auth.password != nullptr) {
    SecretString value =
        basic_authorization_value(*request.basic_auth.username, *request.basic_auth.password);
    SecretString line("Authorization: " + value.str());
    add_header(line.str());
  }
  set(CURLOPT_HTTPHEADER, t->headers);
  if (request.negotiated_auth.username != nullptr && request.negotiated_auth.password != nullptr) {
    set(CURLOPT_USERNAME, request.negotiated_auth.username->c_str());
    set(CURLOPT_PASSWORD, request.negotiated_auth.password->c_str());
    set(CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC | CURLAUTH_DIGEST));
    t->negotiating = true;
  }

  if (request.method == HttpMethod::Post && request.body_source) {
    // Read while sent, with a known length (no chunked encoding).
    t->source = request.body_source;
    if (t->source->rewind && !t->source->rewind())
      return fail(HttpFailureKind::Other, "request body cannot be read");
    set(CURLOPT_POST, 1L);
    set(CURLOPT_READFUNCTION, &HttpResponse::Transfer::on_read);
    set(CURLOPT_READDATA, static_cast<void*>(t.get()));
    set(CURLOPT_SEEKFUNCTION, &HttpResponse::Transfer::on_seek);
    set(CURLOPT_SEEKDATA, static_cast<void*>(t.get()));
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t->source->size));
  } else if (request.method == HttpMethod::Post) {
    t->body = request.body ? request.body : std::make_shared<const std::string>();
    set(CURLOPT_POST, 1L);
    set(CURLOPT_POSTFIELDS, t->body->data());
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t->body->size()));
  } else {
    set(CURLOPT_HTTPGET, 1L);
  }
  if (!ok) return fail(HttpFailureKind::Other, "libcurl rejected the request settings");

  if (curl_multi_add_handle(t->multi, e) != CURLM_OK)
    return fail(HttpFailureKind::Other, "libcurl refused the transfer");
  t->added = true;

  while (!t->headers_complete && !t->done) {
    t->step();
    if (t->headers_complete || t->done) break;
    t->wait();
    t->check_silence();
  }
  if (t->headers_too_large) return fail(HttpFailureKind::Other, MSG_HEADERS_TOO_LARGE);
  if (!t->headers_complete && t->challenge_skipped && t->result == CURLE_OK) {
    // libcurl did not answer the challenge: it is the response.
    t->received = std::move(t->challenge);
    t->in_challenge = false;
    t->headers_complete = true;
  }
  if (!t->headers_complete && t->result != CURLE_OK) {
    return fail(classify_curl_failure(t->result), t->failure_detail);
  }
  long status = 0;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
  outcome.response.reset(new HttpResponse(std::move(t)));
  outcome.response->status_ = status;
  return outcome;
}

}  // namespace gitclient
