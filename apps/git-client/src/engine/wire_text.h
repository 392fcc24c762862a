// Pieces of git's wire protocol read by the own fetch and push negotiations:
// object ids in hexadecimal, packet lines, the server's error texts.
#pragma once

#include <git2.h>

#include <optional>
#include <string_view>

#include "support/error.h"

namespace gitclient {

// A whole hexadecimal object id; nothing for anything else.
std::optional<git_oid> parse_oid(std::string_view hex);

// A packet's text without its line feed.
std::string_view line_of(std::string_view data);

// What the server says in an "ERR" packet or on the error band, kept
// printable: "remote error: TEXT".
Error remote_error(std::string_view text);

}  // namespace gitclient
