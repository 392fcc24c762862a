// The HTTP proxy of a remote, as git chooses it: `remote.<name>.proxy`,
// else `http.proxy`, else libcurl's reading of the environment (http_proxy,
// https_proxy, all_proxy, no_proxy). Proxy credentials come from the proxy
// URL, or from the credential helpers when the URL names only the user.
#pragma once

#include <git2.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.h"
#include "support/secure_wipe.h"
#include "transport/credentials.h"
#include "transport/http_client.h"

namespace gitclient {

// The proxy URL configured for `remote_name` (empty name: only http.proxy);
// nothing when neither key is set.
std::optional<std::string> configured_proxy_url(git_config* config, std::string_view remote_name);

// `url` split into the proxy and its credentials; a URL without a scheme is
// an HTTP proxy, as for git. When the URL names a user without a password,
// the helpers of `config` are asked for it (within `deadline`).
Result<HttpProxy> proxy_from_url(std::string_view url, git_config* config,
                                 std::chrono::steady_clock::time_point deadline);

}  // namespace gitclient
