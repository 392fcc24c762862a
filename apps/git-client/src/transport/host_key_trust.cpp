/*
 * Builds the offer for an SSH host key that known_hosts does not list, and appends an accepted key
 * to that file. unknown_host_key_offer resolves the target as a fetch would, reads the server's
 * host key, and only when verification refuses it as unknown fills a HostKeyOffer with the key
 * type, the base64 blob and the SHA256 fingerprint. trust_host_key takes that offer, hashes the
 * host with a fresh random salt through hashed_known_hosts_line, and appends the line to the
 * offer's known_hosts path, so both steps use the same file.
 */
#include "transport/host_key_trust.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "transport/known_hosts.h"
#include "transport/ssh_config.h"

namespace gitclient {
namespace {

constexpr const char* ALREADY_TRUSTED = "SSH host key is already trusted";
constexpr const char* CANNOT_WRITE = "cannot write the SSH host key to ";

std::string base64(std::string_view bytes) {
  // EVP_EncodeBlock writes a trailing NUL, hence the extra byte: a 20-byte salt gets a 29-byte
  // buffer, n is 28, and the NUL is cut off by the resize.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return out;
}

// The target a fetch from `url` connects to.
Result<SshTarget> target_of(std::string_view url) {
  // This first parse only finds the host whose ~/.ssh/config options apply; the second parse uses
  // the configured user in place of "git" when one is set.
  auto written = parse_ssh_target(url, Service::UploadPackLs, "git");
  if (!written) return std::move(written).error();
  auto options = read_user_ssh_config(written->host);
  if (!options) return std::move(options).error();
  auto target =
      parse_ssh_target(url, Service::UploadPackLs, options->user ? *options->user : "git");
  if (!target) return std::move(target).error();
  GC_TRY(apply_ssh_host_options(*target, *options));
  return target;
}

Status write_all(int fd, std::string_view text) {
  // Partial writes resume where they stopped, and a write interrupted by a signal is retried.
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Error(std::strerror(errno));
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

Result<HostKeyOffer> unknown_host_key_offer(std::string_view url, const SshLimits& limits) {
  auto target = target_of(url);
  if (!target) return std::move(target).error();
  auto context = known_hosts_context(*target);
  if (!context) return std::move(context).error();
  auto key = SshSession::host_key(*target, limits);
  if (!key) return std::move(key).error();
  Status trusted = verify_host_key(*context, key->get());
  if (trusted.ok()) return Error(ALREADY_TRUSTED);
  // Only the unknown-key refusal leads to an offer; any other refusal, such as a changed or
  // revoked key, is returned unchanged.
  if (!trusted.error().text().starts_with(UNKNOWN_HOST_KEY_PREFIX)) {
    return std::move(trusted).error();
  }

  HostKeyOffer offer;
  offer.host = target->host;
  offer.port = target->port;
  offer.known_hosts_path = context->known_hosts_path;
  const char* type = ssh_key_type_to_char(ssh_key_type(key->get()));
  if (type == nullptr) return Error("unsupported SSH host key type");
  offer.key_type = type;
  char* encoded = nullptr;
  if (ssh_pki_export_pubkey_base64(key->get(), &encoded) != SSH_OK || encoded == nullptr) {
    return Error("cannot encode the SSH host key");
  }
  offer.key_base64 = encoded;
  // The libssh string is copied into the offer first, then released.
  ssh_string_free_char(encoded);
  unsigned char* hash = nullptr;
  size_t hash_len = 0;
  if (ssh_get_publickey_hash(key->get(), SSH_PUBLICKEY_HASH_SHA256, &hash, &hash_len) != 0 ||
      hash == nullptr) {
    return Error("cannot compute the SSH host key fingerprint");
  }
  char* fingerprint = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, hash_len);
  // The raw hash is released before the fingerprint is checked, so it is freed on both paths.
  ssh_clean_pubkey_hash(&hash);
  if (fingerprint == nullptr) return Error("cannot compute the SSH host key fingerprint");
  offer.fingerprint = fingerprint;
  ssh_string_free_char(fingerprint);
  return offer;
}

std::string hashed_known_hosts_line(const HostKeyOffer& offer, std::string_view salt) {
  std::string host = known_hosts_host_text(offer.host, offer.port);
  // Only ASCII letters are lowered, so the same host in any case gives the same HMAC.
  for (char& c : host) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_len = 0;
  HMAC(EVP_sha1(), salt.data(), static_cast<int>(salt.size()),
       reinterpret_cast<const unsigned char*>(host.data()), host.size(), digest, &digest_len);
  return "|1|" + base64(salt) + "|" +
         base64(std::string_view(reinterpret_cast<const char*>(digest), digest_len)) + " " +
         offer.key_type + " " + offer.key_base64;
}

Status trust_host_key(const HostKeyOffer& offer) {
  const std::string where = offer.known_hosts_path.string();
  unsigned char salt[20];
  // A fresh salt per call means two entries for the same host never share a hash.
  if (RAND_bytes(salt, sizeof salt) != 1) return Error("cannot make a random salt");
  const std::string line =
      hashed_known_hosts_line(offer, std::string_view(reinterpret_cast<char*>(salt), sizeof salt));

  const std::filesystem::path directory = offer.known_hosts_path.parent_path();
  if (!directory.empty()) {
    std::error_code ec;
    if (!std::filesystem::exists(directory, ec)) {
      // Only the last directory level is created; EEXIST is accepted in case the directory
      // appeared after the existence check.
      if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
        return Error::wrap(CANNOT_WRITE + where, Error(std::strerror(errno)));
      }
    }
  }
  const int fd =
      ::open(offer.known_hosts_path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return Error::wrap(CANNOT_WRITE + where, Error(std::strerror(errno)));
  // A last line without its end of line gets one first.
  std::string text;
  struct stat info {};
  // A file ending in "...key" with no newline gets "\n" first, so the new entry does not join the
  // previous line.
  if (::fstat(fd, &info) == 0 && info.st_size > 0) {
    char last = '\n';
    if (::pread(fd, &last, 1, info.st_size - 1) == 1 && last != '\n') text.push_back('\n');
  }
  text += line;
  text.push_back('\n');
  Status written = write_all(fd, text);
  // fsync runs only after a complete write, and the descriptor is closed before any error is
  // returned.
  if (written.ok() && ::fsync(fd) != 0) written = Error(std::strerror(errno));
  ::close(fd);
  if (!written.ok()) return Error::wrap(CANNOT_WRITE + where, std::move(written).error());
  return {};
}

}  // namespace gitclient
