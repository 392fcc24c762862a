// The HTTP client of a transport: certificate verification always on, extra
// roots from `http.sslCAInfo` added to the system's, fixed limits and agent.
#pragma once

#include <git2.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"
#include "transport/http_client.h"

namespace gitclient {

inline constexpr const char* GIT_USER_AGENT = "git/pexa";
inline constexpr std::size_t CA_BUNDLE_LIMIT = 4194304;  // 4 MiB

inline constexpr const char* MSG_SSL_VERIFY_DISABLED =
    "disabling Git HTTPS certificate verification is not supported";

// Builds the client from the configuration snapshot of the network context,
// with the proxy of `remote_name` (see http_proxy.h). Failures carry the
// error class GIT_ERROR_NET.
Result<std::shared_ptr<HttpClient>> build_http_client(git_config* config_snapshot,
                                                      std::string_view remote_name = {});

// Fails when `http.sslVerify` is set and false; unset or unreadable counts as true.
Status check_ssl_verify(git_config* config_snapshot);

// Reads the PEM bundle at `path` with every check (regular file, size limit,
// at least one certificate).
Result<std::vector<X509Ptr>> load_ca_bundle(const std::string& path);

// The certificates of a PEM bundle, in file order. Text outside PEM blocks and
// blocks of other kinds are skipped; a malformed block fails.
Result<std::vector<X509Ptr>> parse_ca_bundle(std::string_view pem);

}  // namespace gitclient
