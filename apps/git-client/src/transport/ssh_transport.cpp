#include "transport/ssh_transport.h"

namespace gitclient {

// Placeholder until the SSH session lands.
Result<std::unique_ptr<Subtransport>> make_ssh_subtransport(git_remote*, git_config*) {
  return Error("SSH transport is not available");
}

}  // namespace gitclient
