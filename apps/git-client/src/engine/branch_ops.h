// Creating, checking out and deleting branches.
#pragma once

#include <optional>
#include <string>

#include "support/result.h"

namespace gitclient {

// Creates branch `name` at `start_point` (any revision expression; HEAD when
// absent) and, with `checkout`, checks it out. A failed checkout leaves the
// new branch in place.
Status create_branch(const std::string& repo_path, const std::string& name,
                     const std::optional<std::string>& start_point, bool checkout);

// Checks out `name`: a local branch (preferred when a tag or another
// reference has the same short name) makes HEAD name the branch; any other
// reference or revision detaches HEAD at its commit. Local changes that the
// switch would overwrite, staged ones included, make it fail without
// touching the working tree, the index or HEAD.
Status checkout_branch(const std::string& repo_path, const std::string& name);

// Deletes the local branch `name`; the checked-out branch cannot be deleted.
Status delete_branch(const std::string& repo_path, const std::string& name);

}  // namespace gitclient
