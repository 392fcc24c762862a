// A clone through the system's own transports, as libgit2 runs it, with the
// user's global configuration as the network context (there is no
// repository yet).
#pragma once

#include <git2.h>

#include <string>

#include "support/git_error.h"
#include "support/git_handles.h"
#include "transport/transport.h"

namespace clone_support {

// 0 on success, else libgit2's code; the message in `error`.
inline int clone_through_transports(const std::string& url, const std::string& destination,
                                    std::string& error) {
  gitclient::ensure_libgit2();
  if (!gitclient::ensure_transports_registered().ok()) return -1;
  git_config* config = nullptr;
  if (git_config_open_default(&config) != 0) return -1;
  gitclient::NetworkContextGuard guard{gitclient::ConfigPtr(config)};
  git_repository* repo = nullptr;
  git_clone_options options = GIT_CLONE_OPTIONS_INIT;
  const int rc = git_clone(&repo, url.c_str(), destination.c_str(), &options);
  if (rc != 0 && git_error_last() != nullptr) error = git_error_last()->message;
  git_repository_free(repo);
  return rc;
}

}  // namespace clone_support
