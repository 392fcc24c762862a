/*
 * Checks an SSH server's host key against OpenSSH known_hosts files, which are only read.
 * known_hosts_context fixes the files, host and port. verify_host_key runs verify_in_file on each
 * file. verify_in_file reads the whole file, first scans every line for an @revoked entry holding
 * the key, then collects the lines whose host patterns match the lower-cased host text, and
 * accepts if any of them lists the key. Plain patterns are compared case-insensitively and hashed
 * |1| patterns by HMAC-SHA1. Keys are decoded from base64 and compared by their public parts
 * through libssh.
 */
#include "transport/known_hosts.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <vector>

#include "support/utf8.h"

namespace gitclient {
namespace {

constexpr const char* NO_HOME = "no home directory for SSH host trust";
constexpr const char* CANNOT_READ =
    "cannot read ~/.ssh/known_hosts; trust the server explicitly first";
constexpr const char* MALFORMED_REVOKED = "malformed revoked SSH host key";
constexpr const char* REVOKED = "SSH host key is explicitly revoked";
constexpr const char* KEY_CHANGED = "The server key changed at line ";
constexpr const char* UNKNOWN_KEY =
    "unknown SSH host key; verify and add it to ~/.ssh/known_hosts first";

std::optional<std::filesystem::path> home_directory() {
  // HOME wins when it is set and non-empty. Otherwise the password database entry of the real user
  // id is used.
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf returns -1 when there is no fixed limit, and 16384 bytes are used then.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && *found->pw_dir != '\0') {
    return std::filesystem::path(found->pw_dir);
  }
  return std::nullopt;
}

int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Standard base64 with optional padding; nothing else is accepted.
std::optional<std::string> base64_decode(std::string_view text) {
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  // After padding is stripped, a length of 4n+1 would leave 6 stray bits, which cannot form a
  // byte, so it is refused. Lengths of 4n+2 and 4n+3 give one and two trailing bytes.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(text.size() * 3 / 4);
  uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    const int v = base64_value(c);
    if (v < 0) return std::nullopt;
    // Bits gather six at a time, and a byte is emitted whenever eight are available. For example,
    // "QQ==" becomes "QQ"; Q is 16, and after the second Q bits is 1040 and count is 12, so (1040
    // >> 4) & 0xFF = 65 gives one byte, 'A'. Fewer than eight leftover bits are dropped unchecked.
    bits = (bits << 6) | static_cast<uint32_t>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<char>((bits >> count) & 0xFF));
    }
  }
  return out;
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  // A last line without a newline is kept, and text ending in a newline yields no empty last line:
  // "a\nb\n" gives "a" and "b".
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

bool is_white(char c) {
  return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r';
}

// Splits on any whitespace except newline. Used for @revoked lines; host lines go through
// split_fields instead.
std::vector<std::string_view> split_words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_white(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !is_white(line[i])) ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

// Fields of a host line: separated by space characters only (a run of spaces
// counts as one separator); tabs stay inside a field.
std::vector<std::string_view> split_fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ') ++i;
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

// "|1|" base64(salt) "|" base64(HMAC-SHA1(salt, host text)).
bool hashed_pattern_matches(std::string_view pattern, std::string_view host_text) {
  // Callers pass only patterns starting with "|1|", so dropping three characters leaves salt|hash.
  pattern.remove_prefix(3);
  const std::size_t bar = pattern.find('|');
  if (bar == std::string_view::npos) return false;
  const auto salt = base64_decode(pattern.substr(0, bar));
  const auto hash = base64_decode(pattern.substr(bar + 1));
  // A hash that is not 20 bytes, the SHA-1 digest size, cannot match and is refused before the
  // HMAC is computed.
  if (!salt || !hash || hash->size() != 20) return false;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_len = 0;
  if (HMAC(EVP_sha1(), salt->data(), static_cast<int>(salt->size()),
           reinterpret_cast<const unsigned char*>(host_text.data()), host_text.size(), digest,
           &digest_len) == nullptr ||
      digest_len != hash->size()) {
    return false;
  }
  // CRYPTO_memcmp takes the same time whichever bytes differ.
  return CRYPTO_memcmp(digest, hash->data(), digest_len) == 0;
}

// ASCII-only case folding; bytes outside A-Z are compared as they are.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto fold = [](char c) {
      return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

// Each comma-separated pattern is tried in turn. A plain pattern matches only by exact
// case-insensitive equality, so characters such as '*', '?' and '!' have no special meaning here.
bool patterns_match(std::string_view patterns, std::string_view host_text) {
  while (true) {
    const std::size_t comma = patterns.find(',');
    // For the last pattern comma is npos, and substr takes the rest.
    const std::string_view pattern = patterns.substr(0, comma);
    if (pattern.substr(0, 3) == "|1|") {
      if (hashed_pattern_matches(pattern, host_text)) return true;
    } else if (equals_ignoring_case(pattern, host_text)) {
      return true;
    }
    if (comma == std::string_view::npos) return false;
    patterns.remove_prefix(comma + 1);
  }
}

// The whole file, or nothing when it cannot be read.
std::optional<std::string> read_text_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string content;
  char buffer[8192];
  bool failed = false;
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      content.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      failed = true;
      break;
    }
  }
  ::close(fd);
  if (failed) return std::nullopt;
  return content;
}

bool same_key(ssh_key a, ssh_key b) {
  return ssh_key_cmp(a, b, SSH_KEY_CMP_PUBLIC) == 0;
}

// line_number is 1-based, as shown in the key-changed message.
struct HostEntry {
  std::size_t line_number;
  SshKeyPtr key;
};

}  // namespace

Result<KnownHostsContext> known_hosts_context(const SshTarget& target) {
  auto home = home_directory();
  if (!home) return Error(NO_HOME);
  KnownHostsContext context;
  // The home directory is required even when the target lists its own files. Those then replace
  // this default: the first becomes known_hosts_path and the rest are consulted after it.
  context.known_hosts_path = *home / ".ssh" / "known_hosts";
  if (!target.known_hosts_files.empty()) {
    context.known_hosts_path = target.known_hosts_files.front();
    context.more_known_hosts_paths.assign(target.known_hosts_files.begin() + 1,
                                          target.known_hosts_files.end());
  }
  context.host = target.host;
  context.port = target.port;
  return context;
}

std::string known_hosts_host_text(std::string_view host, uint16_t port) {
  // For example, host "example.com" on port 2222 gives "[example.com]:2222", and on
  // DEFAULT_SSH_PORT just "example.com".
  if (port == DEFAULT_SSH_PORT) return std::string(host);
  return "[" + std::string(host) + "]:" + std::to_string(port);
}

Result<SshKeyPtr> decode_ssh_public_key(std::string_view base64) {
  const auto blob = base64_decode(base64);
  if (!blob) return Error("invalid SSH public key: not base64");
  // The blob starts with the key type as an SSH string.
  if (blob->size() < 4) return Error("invalid SSH public key: truncated");
  const auto* bytes = reinterpret_cast<const unsigned char*>(blob->data());
  // The first four bytes are the big-endian length of the type name. For example, 00 00 00 0B
  // gives 11, the length of "ssh-ed25519".
  const std::size_t type_len = (std::size_t{bytes[0]} << 24) | (std::size_t{bytes[1]} << 16) |
                               (std::size_t{bytes[2]} << 8) | std::size_t{bytes[3]};
  // A length of zero, or one running past the blob, is refused. Subtracting 4 cannot wrap, because
  // the size is at least 4 here.
  if (type_len == 0 || type_len > blob->size() - 4)
    return Error("invalid SSH public key: truncated");
  const std::string type_name = blob->substr(4, type_len);
  const ssh_keytypes_e type = ssh_key_type_from_name(type_name.c_str());
  if (type == SSH_KEYTYPE_UNKNOWN) {
    return Error("invalid SSH public key: unsupported key type " + utf8_lossy(type_name));
  }
  ssh_key key = nullptr;
  const std::string text(base64);
  // libssh decodes the whole text again, with the type taken from inside the blob.
  if (ssh_pki_import_pubkey_base64(text.c_str(), type, &key) != SSH_OK || key == nullptr) {
    return Error("invalid SSH public key: cannot decode " + type_name + " key");
  }
  return SshKeyPtr(key);
}

namespace {

Status verify_in_file(const std::filesystem::path& path, const KnownHostsContext& context,
                      ssh_key server_key) {
  auto text = read_text_file(path);
  if (!text || !is_valid_utf8(*text)) return Error(CANNOT_READ);
  // content must outlive lines, whose string_views point into it.
  const std::string content = std::move(*text);
  const std::vector<std::string_view> lines = split_lines(content);

  // Revocation applies to every host, whatever the line's host patterns say.
  for (const std::string_view line : lines) {
    const std::vector<std::string_view> words = split_words(line);
    if (words.empty() || words[0] != "@revoked") continue;
    // An @revoked line holds marker, patterns, key type and key, so the key is words[3]. A revoked
    // key that cannot be decoded fails the whole check.
    if (words.size() < 4) return Error(MALFORMED_REVOKED);
    auto revoked = decode_ssh_public_key(words[3]);
    if (!revoked) return std::move(revoked).error();
    if (same_key(revoked->get(), server_key)) return Error(REVOKED);
  }

  // OpenSSH compares host names in lower case (hashed names are of the
  // lower-case form).
  std::string host_text = known_hosts_host_text(context.host, context.port);
  for (char& c : host_text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  std::vector<HostEntry> entries;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    // Lines starting with '#' are comments. Lines with fewer than three fields (patterns, type,
    // key) are skipped, but a matching line whose key cannot be decoded fails.
    if (!line.empty() && line.front() == '#') continue;
    const std::vector<std::string_view> fields = split_fields(line);
    if (fields.size() < 3) continue;
    if (!patterns_match(fields[0], host_text)) continue;
    auto key = decode_ssh_public_key(fields[2]);
    if (!key) return std::move(key).error();
    entries.push_back(HostEntry{i + 1, std::move(*key)});
  }

  // As OpenSSH does: every line for the host is tried, and one listing the
  // server's key is enough (a host may have several keys of one type, e.g.
  // while its key is being replaced). Only when none lists it does a line
  // with another key of the same type mean that the key changed.
  const ssh_keytypes_e server_type = ssh_key_type(server_key);
  std::optional<std::size_t> changed_at;
  for (const HostEntry& entry : entries) {
    // Lines with a key of another type neither accept nor count as a change. For example, an
    // ed25519 server key with only an RSA line for the host ends in UNKNOWN_KEY.
    if (ssh_key_type(entry.key.get()) != server_type) continue;
    if (same_key(entry.key.get(), server_key)) return {};
    // The first differing key of the server's type, in file order, is the one reported.
    if (!changed_at) changed_at = entry.line_number;
  }
  if (changed_at) return Error(KEY_CHANGED + std::to_string(*changed_at));
  return Error(UNKNOWN_KEY);
}

}  // namespace

Status verify_host_key(const KnownHostsContext& context, ssh_key server_key) {
  // As OpenSSH: a key listed in any of the files is trusted, unless one of
  // them revokes it; otherwise the first file's finding is reported.
  Status first = verify_in_file(context.known_hosts_path, context, server_key);
  if (first.ok()) return first;
  for (const auto& path : context.more_known_hosts_paths) {
    Status found = verify_in_file(path, context, server_key);
    if (found.ok()) return found;
    // Later files are told apart by message text. A revocation or malformed revocation there ends
    // the search with that failure; any other failure moves on to the next file.
    const std::string text = found.error().text();
    if (text == REVOKED || text == MALFORMED_REVOKED) return found;
  }
  // When no later file decides, the first file's failure is reported, even if a later file gave a
  // different finding.
  return first;
}

}  // namespace gitclient
