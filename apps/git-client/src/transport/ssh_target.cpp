#include "transport/ssh_target.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <optional>

#include "support/utf8.h"

namespace gitclient {
namespace {

constexpr const char* INVALID_URL = "invalid SSH URL";
constexpr const char* UNSUPPORTED_COMPONENTS = "unsupported SSH URL components";
constexpr const char* NO_HOST = "SSH URL has no host";
constexpr const char* NO_SEPARATOR = "SSH remote must have host:path or ssh:// form";
constexpr const char* BAD_PERCENT = "invalid percent escape in SSH URL";
constexpr const char* NOT_UTF8 = "SSH URL is not UTF-8";
constexpr const char* NO_USER = "SSH remote needs a username";
constexpr const char* INVALID_PARTS = "invalid SSH host, username, or repository path";

// The parts of an address before the user name is settled.
struct AddressParts {
  std::string host;
  uint16_t port = DEFAULT_SSH_PORT;
  // True only when a URL carried digits after the port colon; the scp form never sets it, so its
  // port stays the default.
  bool port_given = false;
  std::string user_name;
  std::string path;
};

bool is_ascii_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

// Returns -1 for any character that is not a hex digit, which percent_decode treats as a bad
// escape.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes %XX escapes in either letter case, e.g. "a%2Fb" becomes "a/b"; any other character is
// copied as is.
Result<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // The two hex characters must exist: "%4" at the end of the text (i + 2 equals the size)
    // fails.
    if (i + 2 >= text.size()) return Error(BAD_PERCENT);
    const int hi = hex_value(text[i + 1]);
    const int lo = hex_value(text[i + 2]);
    if (hi < 0 || lo < 0) return Error(BAD_PERCENT);
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  // The decoded bytes must be valid UTF-8, so an escape such as a lone high byte fails even when
  // its hex is well formed.
  if (!is_valid_utf8(out)) return Error(NOT_UTF8);
  return out;
}

// Drops every leading '[' and trailing ']', so "[::1]" becomes "::1"; unmatched brackets are
// removed too.
std::string strip_brackets(std::string_view host) {
  while (!host.empty() && host.front() == '[') host.remove_prefix(1);
  while (!host.empty() && host.back() == ']') host.remove_suffix(1);
  return std::string(host);
}

// Host characters a URL may not carry unencoded (NUL, tab, line breaks and
// the URL delimiters).
bool is_forbidden_host_char(char c) {
  switch (c) {
    case '\0':
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

Result<AddressParts> parse_url_form(std::string_view address) {
  const std::size_t scheme_end = address.find("://");
  const std::string_view scheme_text = address.substr(0, scheme_end);
  // Only called when "://" is present, so scheme_end is a real position; the scheme is lowercased
  // so "SSH" compares equal to "ssh".
  if (scheme_text.empty() || !is_ascii_alpha(scheme_text.front())) return Error(INVALID_URL);
  std::string scheme;
  for (const char c : scheme_text) {
    if (!is_ascii_alpha(c) && !is_ascii_digit(c) && c != '+' && c != '-' && c != '.')
      return Error(INVALID_URL);
    scheme.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }

  std::string_view rest = address.substr(scheme_end + 3);
  const std::size_t authority_end = rest.find_first_of("/?#");
  const std::string_view authority = rest.substr(0, authority_end);
  rest = authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);
  const std::size_t path_end = rest.find_first_of("?#");
  const std::string_view raw_path = rest.substr(0, path_end);
  const std::string_view suffix =
      path_end == std::string_view::npos ? std::string_view() : rest.substr(path_end);
  // A '#' anywhere in the suffix counts as a fragment, while a query counts only when the suffix
  // starts with '?'.
  const bool has_fragment = suffix.find('#') != std::string_view::npos;
  const bool has_query = !suffix.empty() && suffix.front() == '?';

  // userinfo@host:port; the user information ends at the last at sign.
  std::string_view userinfo;
  std::string_view hostport = authority;
  // Splitting at the last '@' lets the user part contain '@': "a@b@host" gives user "a@b".
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    userinfo = authority.substr(0, at);
    hostport = authority.substr(at + 1);
  }
  std::string_view raw_user = userinfo;
  bool has_password = false;
  if (const std::size_t colon = userinfo.find(':'); colon != std::string_view::npos) {
    raw_user = userinfo.substr(0, colon);
    // Only a non-empty text after the colon counts as a password, so "user:@host" is accepted with
    // user "user".
    has_password = colon + 1 < userinfo.size();
  }

  std::string_view host;
  std::string_view port_text;
  bool has_port = false;
  // A bracketed host must be an IPv6 literal that inet_pton accepts, optionally followed by
  // ":port", e.g. "[::1]:2222".
  if (!hostport.empty() && hostport.front() == '[') {
    const std::size_t close = hostport.find(']');
    if (close == std::string_view::npos) return Error(INVALID_URL);
    host = hostport.substr(0, close + 1);
    const std::string_view after = hostport.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return Error(INVALID_URL);
      port_text = after.substr(1);
      has_port = true;
    }
    const std::string literal(host.substr(1, host.size() - 2));
    in6_addr ignored{};
    if (inet_pton(AF_INET6, literal.c_str(), &ignored) != 1) return Error(INVALID_URL);
  } else {
    const std::size_t colon = hostport.find(':');
    host = hostport.substr(0, colon);
    if (colon != std::string_view::npos) {
      port_text = hostport.substr(colon + 1);
      has_port = true;
    }
    for (const char c : host) {
      if (is_forbidden_host_char(c)) return Error(INVALID_URL);
    }
  }
  uint16_t port = DEFAULT_SSH_PORT;
  // An empty port ("host:") keeps the default and leaves port_given false; the limit is checked
  // after each digit, so "70000" fails at its last digit.
  if (has_port && !port_text.empty()) {
    unsigned long value = 0;
    for (const char c : port_text) {
      if (!is_ascii_digit(c)) return Error(INVALID_URL);
      value = value * 10 + static_cast<unsigned long>(c - '0');
      if (value > 65535) return Error(INVALID_URL);
    }
    port = static_cast<uint16_t>(value);
  }

  // Components are all parsed first, so a malformed port or host reports INVALID_URL before an
  // unsupported scheme is reported.
  if ((scheme != "ssh" && scheme != "git+ssh" && scheme != "ssh+git") || has_password ||
      has_query || has_fragment) {
    return Error(UNSUPPORTED_COMPONENTS);
  }
  if (host.empty()) return Error(NO_HOST);

  AddressParts parts;
  parts.host = strip_brackets(host);
  parts.port = port;
  parts.port_given = has_port && !port_text.empty();
  auto user = percent_decode(raw_user);
  if (!user) return std::move(user).error();
  parts.user_name = std::move(*user);
  std::string_view path = raw_path;
  // Only the slash before '~' is dropped: "/~/repo" becomes "~/repo", while "/repo" keeps its
  // slash.
  if (path.substr(0, 2) == "/~") path.remove_prefix(1);
  auto decoded_path = percent_decode(path);
  if (!decoded_path) return std::move(decoded_path).error();
  parts.path = std::move(*decoded_path);
  return parts;
}

Result<AddressParts> parse_scp_form(std::string_view address) {
  std::size_t separator = std::string_view::npos;
  // With a '[' the separator is the colon right after "]:", so "user@[::1]:repo" gives user
  // "user", host "::1" and path "repo"; a '[' without a later "]:" yields NO_SEPARATOR.
  if (const std::size_t open = address.find('['); open != std::string_view::npos) {
    const std::size_t close = address.find("]:", open);
    if (close != std::string_view::npos) separator = close + 1;
  } else {
    // Without brackets the first colon separates, so the path may itself contain colons.
    separator = address.find(':');
  }
  if (separator == std::string_view::npos) return Error(NO_SEPARATOR);

  const std::string_view authority = address.substr(0, separator);
  AddressParts parts;
  parts.path = std::string(address.substr(separator + 1));
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    parts.user_name = std::string(authority.substr(0, at));
    parts.host = strip_brackets(authority.substr(at + 1));
  } else {
    parts.host = strip_brackets(authority);
  }
  return parts;
}

// The value of an environment variable that is set and valid UTF-8.
std::optional<std::string> unicode_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

// Decodes code points and flags C0 controls (0 to 31), DEL and the C1 range (127 to 159).
bool has_control_char(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t c = utf8_next(text, pos);
    if (c <= 31 || (c >= 127 && c <= 159)) return true;
  }
  return false;
}

}  // namespace

// Wraps the path in single quotes and replaces each quote with '\'' , e.g. path a'b gives
// git-upload-pack 'a'\''b'.
std::string ssh_remote_command(Service service, std::string_view path) {
  std::string command = is_upload_pack(service) ? "git-upload-pack '" : "git-receive-pack '";
  for (const char c : path) {
    if (c == '\'') {
      command += "'\\''";
    } else {
      command.push_back(c);
    }
  }
  command.push_back('\'');
  return command;
}

Result<SshTarget> parse_ssh_target(std::string_view address, Service service,
                                   std::string_view configured_user_name) {
  auto parsed = address.find("://") != std::string_view::npos ? parse_url_form(address)
                                                              : parse_scp_form(address);
  if (!parsed) return std::move(parsed).error();
  AddressParts parts = std::move(*parsed);

  // Only an empty user name falls back, in this order; an environment value that is unset or not
  // UTF-8 is skipped.
  if (parts.user_name.empty()) {
    if (!configured_user_name.empty()) {
      parts.user_name = std::string(configured_user_name);
    } else if (auto user = unicode_env("USER")) {
      parts.user_name = std::move(*user);
    } else if (auto username = unicode_env("USERNAME")) {
      parts.user_name = std::move(*username);
    } else {
      return Error(NO_USER);
    }
  }

  // Runs after the fallback, so a user name from the environment is checked too; a host beginning
  // with '-' is refused.
  if (parts.host.empty() || parts.user_name.empty() || parts.path.empty() ||
      parts.host.front() == '-' || has_control_char(parts.host) ||
      has_control_char(parts.user_name) || has_control_char(parts.path)) {
    return Error(INVALID_PARTS);
  }

  SshTarget target;
  target.command = ssh_remote_command(service, parts.path);
  target.host = std::move(parts.host);
  target.port = parts.port;
  target.port_given = parts.port_given;
  target.user_name = std::move(parts.user_name);
  target.path = std::move(parts.path);
  return target;
}

}  // namespace gitclient
