// The causes of remote failures that this program writes itself, in the
// user's language: the transports hand theirs to libgit2 as plain text,
// so they come back as text and are known here by it. The server's own
// lines and the libraries' messages have no words and pass through.
#pragma once

#include <optional>
#include <string_view>

#include "support/error.h"

namespace gitclient {

// The words of `cause` (the innermost part of a remote failure, without its
// diagnostics), when it is one of the program's own texts.
std::optional<Error::Words> remote_cause_words(std::string_view cause);

}  // namespace gitclient
