// The SSH subtransport: agent-authenticated sessions running git-upload-pack
// or git-receive-pack, with strict known_hosts trust.
#pragma once

#include <git2.h>

#include <memory>

#include "support/result.h"
#include "transport/subtransport.h"

namespace gitclient {

// Builds the SSH subtransport for `remote` from the configuration snapshot the
// transport factory took from the network context. Refuses custom SSH
// commands (core.sshCommand, GIT_SSH_COMMAND, GIT_SSH) and reads
// credential.username.
Result<std::unique_ptr<Subtransport>> make_ssh_subtransport(git_remote* remote,
                                                            git_config* config_snapshot);

}  // namespace gitclient
