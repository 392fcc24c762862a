/*
 * Parses and rewrites URLs through libcurl's URL API and plain string scanning. parse_url and
 * resolve_url_reference each build a fresh CURLU handle owned by a unique_ptr, set the text on it,
 * then read parts back out. parse_url fills an HttpUrl with a lowercased scheme and host and a
 * range-checked port. host_and_port, url_origin and url_without_user rebuild text from such an
 * HttpUrl. The password-stripping helpers scan raw text and never call libcurl.
 */
#include "transport/http_url.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <memory>

namespace gitclient {

namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// Any libcurl error, including a part the URL lacks, becomes nothing; the text is copied into a
// std::string before curl_free releases libcurl's buffer.
std::optional<std::string> get_part(CURLU* u, CURLUPart part) {
  char* value = nullptr;
  if (curl_url_get(u, part, &value, 0) != CURLUE_OK || value == nullptr) return std::nullopt;
  std::string out(value);
  curl_free(value);
  return out;
}

// Only ASCII letters change, so other bytes pass through untouched whatever the locale.
std::string ascii_lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::string> resolve_url_reference(std::string_view base,
                                                 std::string_view reference) {
  // c_str() would cut the text at an embedded NUL, so such input is refused rather than quietly
  // shortened.
  if (base.find('\0') != std::string_view::npos || reference.find('\0') != std::string_view::npos)
    return std::nullopt;
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  if (!u) return std::nullopt;
  const std::string owned_base(base);
  const std::string owned_reference(reference);
  // The reference is set on the handle that already holds the base, so libcurl resolves a relative
  // reference against it; an absolute reference replaces it.
  if (curl_url_set(u.get(), CURLUPART_URL, owned_base.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
          CURLUE_OK ||
      curl_url_set(u.get(), CURLUPART_URL, owned_reference.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
          CURLUE_OK) {
    return std::nullopt;
  }
  // A fragment is never part of a request.
  curl_url_set(u.get(), CURLUPART_FRAGMENT, nullptr, 0);
  return get_part(u.get(), CURLUPART_URL);
}

std::optional<HttpUrl> parse_url(std::string_view text) {
  // libcurl's parser stops at a NUL; such a text is no URL.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  if (!u) return std::nullopt;
  const std::string owned(text);
  // CURLU_PATH_AS_IS keeps the path as written, without removing dot segments.
  if (curl_url_set(u.get(), CURLUPART_URL, owned.c_str(),
                   CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS) != CURLUE_OK) {
    return std::nullopt;
  }
  HttpUrl url;
  auto scheme = get_part(u.get(), CURLUPART_SCHEME);
  auto host = get_part(u.get(), CURLUPART_HOST);
  if (!scheme || !host) return std::nullopt;
  url.scheme = ascii_lower(*scheme);
  url.host = ascii_lower(*host);
  url.user = get_part(u.get(), CURLUPART_USER).value_or("");
  url.has_password = get_part(u.get(), CURLUPART_PASSWORD).has_value();
  if (auto port = get_part(u.get(), CURLUPART_PORT)) {
    unsigned value = 0;
    // The whole port text must be digits: "8080" gives 8080, while "70000" fails the 65535 check
    // and the URL does not parse.
    const auto [end, ec] = std::from_chars(port->data(), port->data() + port->size(), value);
    if (ec != std::errc() || end != port->data() + port->size() || value > 65535)
      return std::nullopt;
    url.port = static_cast<uint16_t>(value);
  }
  url.path = get_part(u.get(), CURLUPART_PATH).value_or("/");
  if (url.path.empty()) url.path = "/";
  url.query = get_part(u.get(), CURLUPART_QUERY);
  url.has_fragment = get_part(u.get(), CURLUPART_FRAGMENT).has_value();
  return url;
}

uint16_t default_port(std::string_view scheme) {
  if (scheme == "http") return 80;
  if (scheme == "https") return 443;
  return 0;
}

std::string host_and_port(const HttpUrl& url) {
  std::string out = url.host;
  // For https, port 443 gives "h" and port 8443 gives "h:8443"; an unknown scheme's default is 0,
  // so any named port is kept.
  if (url.port && *url.port != default_port(url.scheme)) out += ":" + std::to_string(*url.port);
  return out;
}

std::string url_origin(const HttpUrl& url) {
  return url.scheme + "://" + host_and_port(url);
}

std::string url_without_user(const HttpUrl& url) {
  std::string out = url.scheme + "://" + url.host;
  // Unlike host_and_port, a port is kept even when it is the default; the fragment is dropped.
  if (url.port) out += ":" + std::to_string(*url.port);
  out += url.path;
  if (url.query) out += "?" + *url.query;
  return out;
}

std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // A '%' needs two more characters: "%4" at the end fails because i + 2 reaches the size.
    if (i + 2 >= text.size()) return std::nullopt;
    const int hi = hex_value(text[i + 1]);
    const int lo = hex_value(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

std::string url_without_password(std::string_view url) {
  const std::size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::string(url);
  const std::size_t start = scheme_end + 3;
  const std::size_t end = std::min(url.find_first_of("/?#", start), url.size());
  const std::string_view authority = url.substr(start, end - start);
  // rfind takes the last '@', so an '@' inside the user information stays in it, and the first ':'
  // before that '@' splits user from password.
  const std::size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  const std::size_t colon = authority.substr(0, at).find(':');
  if (colon == std::string_view::npos) return std::string(url);
  std::string out(url.substr(0, start + colon));
  out += url.substr(start + at);
  return out;
}

std::string text_without_url_passwords(std::string_view text) {
  std::string out;
  std::size_t pos = 0;
  while (true) {
    const std::size_t separator = text.find("://", pos);
    if (separator == std::string_view::npos) break;
    const std::size_t start = separator + 3;
    // Quotes and whitespace also end the authority, so a URL quoted or embedded in a sentence
    // stops there; scanning resumes from that end.
    const std::size_t end = std::min(text.find_first_of("/?#\"' \t\r\n", start), text.size());
    const std::string_view authority = text.substr(start, end - start);
    out += text.substr(pos, start - pos);
    const std::size_t at = authority.rfind('@');
    // No '@', or no ':' before it, leaves the authority copied unchanged.
    const std::size_t colon = at == std::string_view::npos ? at : authority.substr(0, at).find(':');
    if (colon == std::string_view::npos) {
      out += authority;
    } else {
      out += authority.substr(0, colon);
      out += authority.substr(at);
    }
    pos = end;
  }
  out += text.substr(pos);
  return out;
}

}  // namespace gitclient
