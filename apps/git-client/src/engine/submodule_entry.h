// Index entries that record a submodule's commit (gitlinks). Staging one
// records the submodule's checked-out commit, as `git add` does; its diff is
// a single "Subproject commit" line, so hunk actions do not apply to it.
#pragma once

#include <git2.h>

#include <string>

#include "support/result.h"

namespace gitclient {

// Whether `file` has a stage-0 index entry recording a submodule commit.
bool is_submodule_entry(git_index* index, const std::string& file);

// Fails with `context` when `file` is a submodule entry: a hunk of it cannot
// be staged or discarded on its own.
Status refuse_submodule_hunk(git_index* index, const std::string& file, const std::string& context);

// Discards the unstaged change of submodule `file`, as
// `git restore --recurse-submodules` does: the submodule's working tree and
// HEAD (detached) go to the commit the index records. Refused when the
// submodule has changes of its own (staged or not), when it is not checked
// out, or when the recorded commit is not in its repository. Nothing to do
// when the submodule is already at the recorded commit.
Status discard_submodule(git_repository* repo, const std::string& file, const std::string& context);

}  // namespace gitclient
