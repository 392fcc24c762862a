// What a remote operation started from the window shares with its
// transports so that the window can ask the user: the HTTP sign-in (user
// name and password or token) when no credential helper answers or the
// server refuses what was given, and the passphrase of an encrypted SSH key
// file. The transports never wait for the user: they note what they need and
// fail; the window asks and runs the operation again with the answer.
// Without a window (scripts, --invoke) there is no NetworkPrompts and the
// transports fail with their own messages.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "support/secure_wipe.h"
#include "transport/credentials.h"
#include "transport/ssh_session.h"

namespace gitclient {

// An HTTP server that wants a sign-in the helpers could not give.
struct CredentialRequest {
  std::string protocol;             // "http" or "https"
  std::string host;                 // host, plus ":" port when not the default
  std::optional<std::string> path;  // with credential.useHttpPath only
  std::string username;             // known already (URL, configuration, helper); may be empty
  bool refused = false;             // the server refused the credentials it was given
};

// The origin a request names: "https://host:port" (with "/path" when set).
std::string credential_request_origin(const CredentialRequest& request);

// What the user entered in the window for one server.
struct EnteredCredentials {
  std::string protocol;
  std::string host;
  std::optional<std::string> path;
  SecretString username;
  SecretString password;
  // Stored through the helpers (git credential approve) once the server
  // accepted them.
  bool remember = false;
};

// An encrypted SSH key file whose passphrase is needed.
struct PassphraseRequest {
  std::string key_path;
  bool refused = false;  // the passphrase given did not open the key
};

struct EnteredPassphrase {
  std::string key_path;
  SecretString passphrase;
};

class NetworkPrompts : public std::enable_shared_from_this<NetworkPrompts> {
 public:
  static std::shared_ptr<NetworkPrompts> create(std::optional<EnteredCredentials> credentials = {},
                                                std::optional<EnteredPassphrase> passphrase = {});

  // HTTP: the credentials entered for `scope`'s server (protocol, host and
  // path equal), as a copy; nothing when none were entered for it.
  std::optional<Credentials> entered_for(const CredentialScope& scope) const;
  bool remember_entered() const;
  // Notes that the server of `scope` needs a sign-in (the first note wins).
  void need_credentials(const CredentialScope& scope, const std::string& username, bool refused);
  std::optional<CredentialRequest> credential_request() const;

  // SSH: answers with the entered passphrase for its key file; for another
  // file it notes the need and answers nothing. A key that the entered
  // passphrase did not open is noted as refused.
  SshPassphraseProvider passphrase_provider();
  std::optional<PassphraseRequest> passphrase_request() const;
  // Reads the failure of the operation: when the passphrase entered was
  // given out and its key refused it (MSG_PASSPHRASE_REFUSED), the key is
  // asked for again.
  void note_failure(std::string_view failure);

 private:
  NetworkPrompts() = default;
  mutable std::mutex mutex_;
  std::optional<EnteredCredentials> credentials_;
  std::optional<EnteredPassphrase> passphrase_;
  std::optional<CredentialRequest> credential_request_;
  std::optional<PassphraseRequest> passphrase_request_;
  bool passphrase_given_ = false;
};

}  // namespace gitclient
