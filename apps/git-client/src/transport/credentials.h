// HTTP(S) credentials from the user's Git credential helpers, run through
// the bounded command runner; and the libgit2 credentials callback of fetch
// and push. As git does, credentials a server accepted may be stored through
// the helpers ("store", git credential approve) and credentials from a
// helper that the server refused are erased there ("erase", git credential
// reject).
#pragma once

#include <git2.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"
#include "support/secure_wipe.h"

namespace gitclient {

inline constexpr std::size_t CREDENTIAL_HELPER_OUTPUT_LIMIT = 65536;
inline constexpr std::chrono::seconds CREDENTIAL_LOOKUP_LIMIT{5};

inline constexpr const char* MSG_NO_CREDENTIALS =
    "authentication failed: configure a Git credential helper";

// The credential context of one HTTP(S) URL of a remote.
struct CredentialScope {
  std::string url;                      // the remote URL exactly as configured
  std::vector<std::string> helpers;     // helper definitions, in the order they apply
  std::string protocol;                 // "http" or "https"
  std::string host;                     // host, plus ":" port when not the default
  std::optional<std::string> username;  // wiped when the scope goes, like the secrets
  std::optional<std::string> path;      // present only with useHttpPath

  CredentialScope() = default;
  CredentialScope(const CredentialScope&) = default;
  CredentialScope(CredentialScope&&) = default;
  CredentialScope& operator=(const CredentialScope& other) {
    if (this != &other) {
      wipe_username();
      url = other.url;
      helpers = other.helpers;
      protocol = other.protocol;
      host = other.host;
      username = other.username;
      path = other.path;
    }
    return *this;
  }
  CredentialScope& operator=(CredentialScope&& other) noexcept {
    if (this != &other) {
      wipe_username();
      url = std::move(other.url);
      helpers = std::move(other.helpers);
      protocol = std::move(other.protocol);
      host = std::move(other.host);
      username = std::move(other.username);
      path = std::move(other.path);
      other.wipe_username();
    }
    return *this;
  }
  ~CredentialScope() { wipe_username(); }

 private:
  // A moved-from string may keep its characters in its own buffer: the whole
  // capacity is zeroed either way.
  void wipe_username() {
    if (username) secure_wipe(*username);
  }
};

// The configuration keys consulted for `url`: "credential", then
// "credential." + origin, then "credential." + the URL text (unless equal to
// the previous one). Empty when `url` does not parse.
std::vector<std::string> credential_config_keys(std::string_view url);

// The scope of one URL, or nothing when it is not an HTTP(S) URL.
Result<std::optional<CredentialScope>> build_credential_scope(std::string_view url,
                                                              git_config* config);

// One scope per HTTP(S) URL of the remote: fetch URL, then push URL.
Result<std::vector<CredentialScope>> build_credential_scopes(git_remote* remote,
                                                             git_config* config);

struct Credentials {
  SecretString username;
  SecretString password;
};

// The text written to a helper's standard input. Fails with "invalid
// credential username" when the user name holds CR, LF or NUL.
Result<SecretString> helper_request_text(const CredentialScope& scope,
                                         const std::optional<std::string>& username);

// Reads a helper's answer into the values not yet known: a "username=" line
// only when no user name is known, the first "password=" line only when no
// password is known. Reading stops at the first empty line.
void read_helper_answer(std::string_view answer, std::optional<SecretString>& username,
                        std::optional<SecretString>& password);

// How a helper definition runs.
struct HelperCommand {
  bool shell_only = false;  // a "!" definition: never run without the shell
  std::string shell_text;   // run as: sh -c "<shell_text> get"
  std::string program;      // without a shell: program, args..., "get"
  std::vector<std::string> args;
};

Result<HelperCommand> helper_command(std::string_view definition);

using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

// Asks the scope's helpers in order until both user name and password are
// known, within `deadline`. `now` reads the monotonic clock (a seam for tests;
// empty means std::chrono::steady_clock).
Result<Credentials> lookup_credentials(const CredentialScope& scope,
                                       std::chrono::steady_clock::time_point deadline,
                                       const MonotonicClock& now = {});

enum class HelperVerdict : uint8_t { Approve = 0, Reject = 1 };

// Tells every helper of `scope`, in order, that the server accepted
// (Approve: "store") or refused (Reject: "erase") `credentials`, with
// protocol, host, path (when the scope uses one), username and password, as
// git credential approve and reject do. A helper that fails or times out is
// passed over. Refused without running anything when a value holds CR, LF
// or NUL.
Status tell_helpers(const CredentialScope& scope, const Credentials& credentials,
                    HelperVerdict verdict, std::chrono::steady_clock::time_point deadline,
                    const MonotonicClock& now = {});

// State of the libgit2 credentials callback for one operation: the
// configuration it reads and the credential types already offered.
struct CredentialCallbackState {
  git_config* config = nullptr;  // not owned
  bool offered_userpass = false;
  bool offered_agent = false;
  bool offered_username = false;
  bool offered_default = false;
};

// git_credential_acquire_cb; `payload` is a CredentialCallbackState.
int credentials_callback(git_credential** out, const char* url, const char* username_from_url,
                         unsigned int allowed_types, void* payload);

}  // namespace gitclient
