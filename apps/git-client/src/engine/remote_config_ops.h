// Adding, removing, renaming and re-pointing remotes, as `git remote add`,
// `remove`, `rename` and `set-url` do. A URL is stored as given, a password
// in it included, but never appears in a message these return.
#pragma once

#include <string>

#include "support/result.h"

namespace gitclient {

// Whether git accepts `name` as a remote's name (`refs/remotes/NAME/x` must
// be a valid reference name).
bool valid_remote_name(const std::string& name);

// Adds remote `name` fetching "+refs/heads/*:refs/remotes/NAME/*" from `url`
// (git remote add). Refused: an invalid name ("'x y' is not a valid remote
// name"), an existing remote ("remote origin already exists"), an empty URL.
Status add_remote(const std::string& repo_path, const std::string& name, const std::string& url);

// Removes remote `name` (git remote remove): its configuration section, its
// remote-tracking references, and `branch.<b>.remote` / `branch.<b>.merge`
// of every branch whose upstream it was, `branch.<b>.pushRemote` and
// `remote.pushDefault` that named it. Refused when there is no such
// remote ("No such remote: 'x'").
Status remove_remote(const std::string& repo_path, const std::string& name);

// Renames remote `from` to `to` (git remote rename): its configuration, its
// default fetch refspec, its remote-tracking references with their reflogs,
// `branch.<b>.remote` / `branch.<b>.pushRemote` of every branch that named
// it, and `remote.pushDefault`. Refused like add (invalid new name, existing new name) and
// remove (no such remote).
Status rename_remote(const std::string& repo_path, const std::string& from, const std::string& to);

// Replaces the URL of remote `name` (git remote set-url). Refused when there
// is no such remote ("No such remote 'x'") and for an empty URL.
Status set_remote_url(const std::string& repo_path, const std::string& name,
                      const std::string& url);

}  // namespace gitclient
