/*
 * Maps the failure texts this program writes itself to translatable words: a key, plus named
 * arguments where the text carries a value. The lookup first compares the text whole against
 * kExact, then tries the kAround patterns, where one value sits between a fixed lead and a fixed
 * end, then the server's "remote rejected" line. The first match wins, and any other text gives no
 * words.
 */
#include "engine/remote_failure_words.h"

#include <string>
#include <utility>

#include "engine/remote_ops.h"
#include "engine/shallow_fetch.h"
#include "transport/credentials.h"
#include "transport/known_hosts.h"

namespace gitclient {

namespace {

// Texts written whole.
constexpr std::pair<std::string_view, std::string_view> kExact[] = {
    {TEXT_TRANSFER_CANCELLED, "git-error-transfer-cancelled"},
    {MSG_SHALLOW_FETCH, "git-error-shallow-fetch"},
    {"cannot push non-fastforwardable reference", "git-error-push-non-fast-forward"},
    {"cannot push because a reference that you are trying to update on the remote contains "
     "commits that are not present locally.",
     "git-error-push-fetch-first"},
    {"authentication failed: Git server rejected the supplied credentials",
     "git-error-auth-rejected"},
    {"authentication failed: Git HTTP proxy requires credentials (status 407)",
     "git-error-auth-proxy"},
    {MSG_NO_CREDENTIALS, "git-error-auth-no-helper"},
    {"authentication failed: configure a Git credential helper or SSH agent",
     "git-error-auth-no-helper-or-agent"},
    {"unknown SSH host key; verify and add it to ~/.ssh/known_hosts first",
     "git-error-host-key-unknown"},
    {"SSH host key is explicitly revoked", "git-error-host-key-revoked"},
    {"cannot read ~/.ssh/known_hosts; trust the server explicitly first",
     "git-error-known-hosts-unreadable"},
    {MSG_SERVER_NOT_SHALLOW_CAPABLE, "git-error-shallow-not-capable"},
    {"Git server tried to change the shallow clone's boundary", "git-error-shallow-boundary"},
};

// Texts around one value: the text before it, the text after it, the key,
// the value's name.
struct Around {
  std::string_view lead;
  std::string_view end;
  std::string_view key;
  std::string_view value;
};
constexpr Around kAround[] = {
    {"The server key changed at line ", "", "git-error-host-key-changed", "line"},
    {"rejected non-fast-forward update of ", "", "git-error-fetch-non-fast-forward", "refs"},
    {"Git server sent an incomplete history: commit ", " is missing",
     "git-error-shallow-commit-missing", "commit"},
};

}  // namespace

std::optional<Error::Words> remote_cause_words(std::string_view cause) {
  // A whole-text match comes first and carries no arguments.
  for (const auto& [text, key] : kExact) {
    if (cause == text) return Error::Words{std::string(key), {}};
  }
  for (const Around& around : kAround) {
    // The length check requires a non-empty value between the lead and the end; the lead alone
    // never matches.
    if (cause.size() <= around.lead.size() + around.end.size() || !cause.starts_with(around.lead) ||
        !cause.ends_with(around.end))
      continue;
    // For example, "Git server sent an incomplete history: commit 1234 is missing" gives
    // {"commit", "1234"} under git-error-shallow-commit-missing.
    const std::string_view value =
        cause.substr(around.lead.size(), cause.size() - around.lead.size() - around.end.size());
    return Error::Words{std::string(around.key), {{std::string(around.value), std::string(value)}}};
  }
  // "remote rejected REF: REASON", the reason the server's own.
  constexpr std::string_view rejected = "remote rejected ";
  if (cause.starts_with(rejected)) {
    const std::string_view rest = cause.substr(rejected.size());
    // Splits at the first ": ". For example, "remote rejected refs/heads/main: hook declined"
    // gives ref "refs/heads/main" and reason "hook declined". Without ": " the line gets no words.
    const std::size_t colon = rest.find(": ");
    if (colon != std::string_view::npos)
      return Error::Words{"git-error-remote-rejected",
                          {{"ref", std::string(rest.substr(0, colon))},
                           {"reason", std::string(rest.substr(colon + 2))}}};
  }
  return std::nullopt;
}

}  // namespace gitclient
