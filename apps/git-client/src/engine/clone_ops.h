// Cloning a repository through the system's own transports, with progress
// that another thread reads and a cancel request it can make.
#pragma once

#include <cstdint>
#include <string>

#include "engine/transfer_progress.h"
#include "support/result.h"

namespace gitclient {

// Shared between the thread that clones and the window that shows it.
using CloneProgress = TransferProgress;

inline constexpr std::string_view TEXT_CLONE_CANCELLED = "clone cancelled";

// The folder a clone of `url` gets by default, as git names it: the last
// path component without a trailing "/" or ".git" ("https://h/a/b.git" ->
// "b"); empty when the URL has none.
std::string clone_folder_name(const std::string& url);

// Clones `url` into `destination`. Refused, as git refuses, when the
// destination exists and is not an empty directory. On failure or cancel
// nothing of the clone stays: a folder the clone created is removed, an
// empty folder that was there before is emptied again. Returns the new
// working directory. Credentials and server trust follow the same rules as
// fetch (the user's global and system configuration).
Result<std::string> clone_repository(const std::string& url, const std::string& destination,
                                     CloneProgress& progress);

}  // namespace gitclient
