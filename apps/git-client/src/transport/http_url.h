// HTTP(S) URL parts as the transports and credential scopes need them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace gitclient {

struct HttpUrl {
  std::string scheme;  // lower case
  std::string user;    // as written (percent-encoded); empty when absent
  bool has_password = false;
  std::string host;              // lower case; IPv6 literals keep their brackets
  std::optional<uint16_t> port;  // only when the URL names one
  std::string path;              // as written, at least "/"
  std::optional<std::string> query;
  bool has_fragment = false;
};

// Parses an absolute URL of any scheme. Nothing when it does not parse.
std::optional<HttpUrl> parse_url(std::string_view text);

// 80 for "http", 443 for "https", 0 otherwise.
uint16_t default_port(std::string_view scheme);

// The host, followed by ":" and the port when the URL names one other than
// the scheme's default.
std::string host_and_port(const HttpUrl& url);

// scheme "://" host [":" port], the standard origin serialisation.
std::string url_origin(const HttpUrl& url);

// The URL without user information: scheme, host, port, path and query.
std::string url_without_user(const HttpUrl& url);

// `url` with the password of its user information left out ("user:secret@"
// becomes "user@"); anything else, including text that is no URL, unchanged.
std::string url_without_password(std::string_view url);

// `text` (a message) with the password left out of every URL in it, the
// same way.
std::string text_without_url_passwords(std::string_view text);

// `reference` (a redirect's Location: absolute, or relative to `base`)
// resolved against `base`; nothing when either does not parse.
std::optional<std::string> resolve_url_reference(std::string_view base, std::string_view reference);

// Decodes %XX escapes; nothing when an escape is malformed.
std::optional<std::string> percent_decode(std::string_view text);

}  // namespace gitclient
