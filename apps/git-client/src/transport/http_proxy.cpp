/*
 * Reads the proxy URL from git config, the remote's key before http.proxy, then parses it with
 * libcurl's URL API, splitting the user and password out of the URL that is kept. A user without a
 * password is completed through the credential helpers. Secrets go into SecretString, and the
 * buffers libcurl and libgit2 returned are wiped once copied.
 */
#include "transport/http_proxy.h"

#include <curl/curl.h>

#include <cstring>
#include <memory>

#include "support/git_handles.h"
#include "support/utf8.h"

namespace gitclient {

namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

Error net_error(std::string message) {
  return Error(std::move(message), -1, GIT_ERROR_NET);
}

// The decoded part, in memory that is wiped on release.
std::optional<SecretString> secret_part(CURLU* u, CURLUPart part) {
  char* value = nullptr;
  // CURLU_URLDECODE yields a decoded copy allocated by libcurl; a part the URL lacks gives
  // nothing.
  if (curl_url_get(u, part, &value, CURLU_URLDECODE) != CURLUE_OK || value == nullptr)
    return std::nullopt;
  SecretString out{std::string(value)};
  // SecretString holds its own copy, so libcurl's buffer is wiped before it is freed.
  secure_wipe(value, std::strlen(value));
  curl_free(value);
  return out;
}

std::optional<std::string> config_value(git_config* config, const std::string& name) {
  GitBuf buf;
  // An unset key or any other lookup failure counts as unset, and the libgit2 error is cleared so
  // it does not linger.
  if (git_config_get_string_buf(buf.get(), config, name.c_str()) != 0) {
    git_error_clear();
    return std::nullopt;
  }
  std::string value(buf.get()->ptr != nullptr ? buf.get()->ptr : "", buf.get()->size);
  // The value may hold the proxy's password.
  if (buf.get()->ptr != nullptr) secure_wipe(buf.get()->ptr, buf.get()->size);
  // A value that is not valid UTF-8 is treated as unset.
  if (!is_valid_utf8(value)) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::string> configured_proxy_url(git_config* config, std::string_view remote_name) {
  if (!remote_name.empty()) {
    if (auto value = config_value(config, "remote." + std::string(remote_name) + ".proxy"))
      return value;
  }
  return config_value(config, "http.proxy");
}

Result<HttpProxy> proxy_from_url(std::string_view url, git_config* config,
                                 std::chrono::steady_clock::time_point deadline) {
  HttpProxy proxy;
  if (url.empty()) return proxy;
  // An embedded NUL would cut the text short once it is passed to libcurl as a C string.
  if (url.find('\0') != std::string_view::npos) return net_error("invalid Git HTTP proxy URL");
  SecretString text{std::string(url)};
  if (text.str().find("://") == std::string::npos) text.mut().insert(0, "http://");
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  if (!u || curl_url_set(u.get(), CURLUPART_URL, text.str().c_str(), CURLU_NON_SUPPORT_SCHEME) !=
                CURLUE_OK) {
    return net_error("invalid Git HTTP proxy URL");
  }
  proxy.username = secret_part(u.get(), CURLUPART_USER);
  proxy.password = secret_part(u.get(), CURLUPART_PASSWORD);
  // Setting a part to nullptr removes it, so `proxy.url` carries no credentials.
  curl_url_set(u.get(), CURLUPART_USER, nullptr, 0);
  curl_url_set(u.get(), CURLUPART_PASSWORD, nullptr, 0);
  char* bare = nullptr;
  if (curl_url_get(u.get(), CURLUPART_URL, &bare, 0) != CURLUE_OK || bare == nullptr)
    return net_error("invalid Git HTTP proxy URL");
  proxy.url = bare;
  curl_free(bare);

  if (proxy.username && !proxy.password) {
    // As git does: the helpers are asked for the proxy's password, in the
    // scope of the proxy URL with its user.
    auto scope = build_credential_scope(proxy.url, config);
    if (!scope.ok()) return std::move(scope).error();
    if (!scope->has_value()) return net_error("Git HTTP proxy needs a password");
    (*scope)->username = proxy.username->str();
    auto found = lookup_credentials(**scope, deadline);
    if (!found.ok()) return Error::wrap("Git HTTP proxy credentials unavailable", found.error());
    proxy.password = std::move(found->password);
  }
  return proxy;
}

}  // namespace gitclient
