// Signing commits as git signs them (commit.gpgSign, `git commit -S`).
#pragma once

#include <git2.h>

#include <atomic>
#include <string>

#include "support/result.h"

namespace gitclient {

// Whether commit.gpgSign asks for every commit to be signed.
bool signing_requested(git_repository* repo);

// The signature of the commit buffer `payload`, made as git makes it for the
// configured gpg.format: "openpgp" (the default) runs gpg.program (or
// gpg.openpgp.program, or "gpg") with "--status-fd=2 -bsau <key>", the key
// being user.signingKey or else the committer's "Name <email>"; "ssh" runs
// gpg.ssh.program (or "ssh-keygen") with "-Y sign -n git -f <key>" on a
// temporary copy of the payload, the key being user.signingKey (a file, or
// a public key written literally after "key::", used through the agent).
// `committer` is "Name <email>". A signer that fails gives its own message.
Result<std::string> sign_commit_payload(git_repository* repo, const std::string& payload,
                                        const std::string& committer,
                                        const std::atomic<bool>* cancel);

}  // namespace gitclient
