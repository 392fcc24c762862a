/*
 * Builds the HTTPS client for Git transports and loads extra trust roots for it. build_http_client
 * first refuses a configuration that turns certificate verification off. It then reads
 * http.sslCAInfo through load_ca_bundle (open, regular-file check, bounded read) and
 * parse_ca_bundle (PEM blocks to X509 certificates). Finally it sets up the remote's proxy and
 * creates the client. Every failure made here is an Error of class GIT_ERROR_NET with code -1,
 * built by net_error.
 */
#include "transport/https_trust.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <cerrno>
#include <cstring>

#include "shell/unique_fd.h"
#include "support/git_handles.h"
#include "transport/http_proxy.h"

namespace gitclient {

namespace {

Error net_error(const char* message) {
  return Error(message, -1, GIT_ERROR_NET);
}

struct BioDeleter {
  void operator()(BIO* b) const { BIO_free(b); }
};

// Frees what PEM_read_bio allocates.
struct PemBlock {
  char* name = nullptr;
  char* header = nullptr;
  unsigned char* data = nullptr;
  long length = 0;
  ~PemBlock() {
    OPENSSL_free(name);
    OPENSSL_free(header);
    OPENSSL_free(data);
  }
};

}  // namespace

Status check_ssl_verify(git_config* config_snapshot) {
  int verify = 1;
  // git_config_get_bool returns 0 only when the key is set and parses. An unset key or a
  // non-boolean value leaves verify at 1, so only an explicit false refuses.
  if (git_config_get_bool(&verify, config_snapshot, "http.sslVerify") == 0 && verify == 0) {
    return net_error(MSG_SSL_VERIFY_DISABLED);
  }
  return {};
}

Result<std::vector<X509Ptr>> parse_ca_bundle(std::string_view pem) {
  // The cast to int stays in range when called from load_ca_bundle, whose input is at most
  // CA_BUNDLE_LIMIT (4194304) bytes.
  std::unique_ptr<BIO, BioDeleter> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return net_error("invalid Git HTTPS CA bundle");
  std::vector<X509Ptr> certs;
  // Errors left by earlier OpenSSL calls on this thread are cleared, so the error peeked after a
  // failed read belongs to this parse.
  ERR_clear_error();
  for (;;) {
    PemBlock block;
    if (PEM_read_bio(bio.get(), &block.name, &block.header, &block.data, &block.length) != 1) {
      const unsigned long err = ERR_peek_last_error();
      ERR_clear_error();
      // "No start line" is how the end of the input shows.
      if (ERR_GET_LIB(err) == ERR_LIB_PEM && ERR_GET_REASON(err) == PEM_R_NO_START_LINE) break;
      return net_error("invalid Git HTTPS CA bundle");
    }
    const std::string_view name(block.name);
    const unsigned char* p = block.data;
    X509* cert = nullptr;
    if (name == "CERTIFICATE" || name == "X509 CERTIFICATE") {
      // d2i_X509 advances p. block frees the DER buffer when it leaves scope each round, including
      // on continue.
      cert = d2i_X509(nullptr, &p, block.length);
    } else if (name == "TRUSTED CERTIFICATE") {
      cert = d2i_X509_AUX(nullptr, &p, block.length);
    } else {
      continue;  // keys, parameters and the like
    }
    if (cert == nullptr) {
      ERR_clear_error();
      return net_error("invalid Git HTTPS CA bundle");
    }
    certs.emplace_back(cert);
  }
  // A bundle holding only keys or non-PEM text gives an empty list and fails here instead of
  // adding no roots.
  if (certs.empty()) return net_error("Git HTTPS CA bundle contains no certificates");
  return certs;
}

Result<std::vector<X509Ptr>> load_ca_bundle(const std::string& path) {
  // Non-blocking so that a FIFO named as bundle cannot hang the open; the
  // regular-file check follows before anything is read.
  shell::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return net_error("could not open Git HTTPS CA bundle");
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return net_error("could not inspect Git HTTPS CA bundle");
  if (!S_ISREG(st.st_mode)) return net_error("Git HTTPS CA bundle must be a regular file");
  std::string bytes;
  // One byte beyond the limit is read so that a larger file shows without reading all of it: got
  // reaches CA_BUNDLE_LIMIT + 1 only when the file is bigger.
  bytes.resize(CA_BUNDLE_LIMIT + 1);
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t r = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
    if (r < 0) {
      if (errno == EINTR) continue;
      return net_error("could not read Git HTTPS CA bundle");
    }
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  if (got > CA_BUNDLE_LIMIT) return net_error("Git HTTPS CA bundle exceeds 4 MiB");
  bytes.resize(got);
  return parse_ca_bundle(bytes);
}

Result<std::shared_ptr<HttpClient>> build_http_client(git_config* config_snapshot,
                                                      std::string_view remote_name) {
  GC_TRY(check_ssl_verify(config_snapshot));

  HttpClientSettings settings;
  settings.user_agent = GIT_USER_AGENT;
  settings.connect_timeout = std::chrono::seconds(60);
  settings.default_timeout = std::chrono::seconds(60);

  GitBuf path;
  // rc 0 means the path is set. GIT_ENOTFOUND means it is unset, and only the system roots are
  // used. Any other code fails instead of going on without the configured bundle.
  const int rc = git_config_get_path(path.get(), config_snapshot, "http.sslCAInfo");
  if (rc == 0) {
    auto roots = load_ca_bundle(std::string(path.buf.ptr, path.buf.size));
    if (!roots.ok()) return std::move(roots).error();
    settings.extra_roots = std::move(roots.value());
  } else if (rc != GIT_ENOTFOUND) {
    return net_error("invalid Git HTTPS CA bundle configuration");
  }

  if (auto proxy_url = configured_proxy_url(config_snapshot, remote_name)) {
    auto proxy = proxy_from_url(*proxy_url, config_snapshot,
                                std::chrono::steady_clock::now() + CREDENTIAL_LOOKUP_LIMIT);
    // The proxy URL is wiped right after parsing, before the result is checked, so this happens on
    // both the failure and the success path.
    secure_wipe(*proxy_url);
    if (!proxy.ok()) return std::move(proxy).error();
    settings.proxy = std::move(proxy.value());
  }

  auto client = HttpClient::create(std::move(settings));
  // The client's own error is replaced by a fixed message of class GIT_ERROR_NET.
  if (!client.ok()) return net_error("could not initialize the Git TLS client");
  return client;
}

}  // namespace gitclient
