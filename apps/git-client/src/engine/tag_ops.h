// Creating and deleting tags.
#pragma once

#include <optional>
#include <string>

#include "support/result.h"

namespace gitclient {

// Creates tag `name` on `target` (any revision expression; HEAD when absent).
// Without a message the tag is lightweight, as `git tag NAME [COMMIT]`; with
// one it is annotated, as `git tag -a NAME -m MSG [COMMIT]`, the tagger being
// the repository's identity and the message cleaned up as git does (comment
// lines, trailing blanks and surrounding blank lines removed, one final line
// break; a message of comments alone leaves an empty one, as with git). A name
// git refuses (`git check-ref-format`) and an existing tag are refused
// ("create tag x: tag 'x' already exists"). Returns the full id of the
// tagged commit.
Result<std::string> create_tag(const std::string& repo_path, const std::string& name,
                               const std::optional<std::string>& target,
                               const std::optional<std::string>& message);

// Deletes tag `name`, as `git tag -d`; returns the full id the tag reference
// held (the tag object's for an annotated tag).
Result<std::string> delete_tag(const std::string& repo_path, const std::string& name);

}  // namespace gitclient
