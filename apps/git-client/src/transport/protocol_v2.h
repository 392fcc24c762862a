// Git protocol version 2 for fetches under libgit2, which speaks only the
// original protocol: a subtransport that asks the server for version 2 on
// upload-pack and, when the server answers with it, lists the references
// with "ls-refs" and presents them to libgit2 as the original advertisement,
// then turns libgit2's negotiation requests into "fetch" commands and their
// answers (acknowledgments, packfile) back into what multi_ack_detailed and
// side-band-64k deliver. A server that answers with the original protocol is
// passed through unchanged. Pushes (receive-pack) always go straight through.
#pragma once

#include <git2.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"
#include "transport/subtransport.h"

namespace gitclient {

enum class ProtocolVersion : uint8_t { V0 = 0, V2 = 2 };

inline constexpr const char* MSG_V2_ADVERTISEMENT_TOO_LARGE =
    "Git server's reference listing exceeds 64 MiB";
inline constexpr std::uint64_t V2_LISTING_LIMIT = 67108864ULL;  // 64 MiB
inline constexpr const char* MSG_V2_PROTOCOL =
    "Git server sent an answer that does not follow protocol version 2";
inline constexpr const char* MSG_V2_UNKNOWN_ACK =
    "Git server acknowledged an object the client did not offer";

// protocol.version from the configuration: unset or 2 is version 2, 0 and
// 1 the original protocol (libgit2 has no version 1 of its own); any other
// value fails as git fails ("unknown value for config 'protocol.version'").
Result<ProtocolVersion> configured_protocol_version(git_config* config);

// The "ref-prefix" arguments of "ls-refs" for a fetch with `refspecs` (their
// source sides), as git sends them: a pattern's part before '*', every
// name a plain source may stand for, then HEAD and "refs/tags/" (tags that
// follow the fetched history, and the remote's default branch). Empty when
// some refspec cannot be read: the server then lists every reference.
std::vector<std::string> ls_refs_prefixes(const std::vector<std::string>& refspecs);

// One line of an "ls-refs" answer as lines of the original advertisement
// (framed packets): the reference, and its peeled object as "NAME^{}".
// `capabilities` (when given) goes after a NUL on the first line. Nothing
// for an "unborn" line; an error for a line that is not a reference.
Result<std::string> v0_lines_of_ls_refs_line(std::string_view line,
                                             const std::string* capabilities);

// Wraps `inner` so that fetches speak version 2 when `version` says so.
// `ref_prefixes` narrow the listing (see ls_refs_prefixes).
std::unique_ptr<Subtransport> wrap_protocol_v2(std::unique_ptr<Subtransport> inner,
                                               ProtocolVersion version,
                                               std::vector<std::string> ref_prefixes);

}  // namespace gitclient
