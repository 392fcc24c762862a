// Working-tree paths whose leading directories have been replaced by
// symbolic links. git never reads or writes a tracked path through such a
// link: `git add` refuses the path as "beyond a symbolic link", and
// `git restore` replaces the link with a real directory before writing.
#pragma once

#include <git2.h>

#include <optional>
#include <string>

#include "support/result.h"

namespace gitclient {

// The first leading directory of `file` (relative to `workdir`, which ends
// in "/") that is a symbolic link, as a path relative to `workdir`; nothing
// when every existing leading directory is a real directory. The last
// component of `file` itself is not looked at: a tracked symbolic link is an
// ordinary entry.
std::optional<std::string> symlinked_leading_dir(const std::string& workdir,
                                                 const std::string& file);

// Fails with `context` when `file` lies beyond a symbolic link, with git's
// wording.
Status refuse_beyond_symlink(git_repository* repo, const std::string& file,
                             const std::string& context);

// Removes every symbolic link standing in for a leading directory of `file`
// (the link itself, never what it points to), so that writing the file
// creates real directories as `git restore` does.
Status replace_symlinked_leading_dirs(git_repository* repo, const std::string& file,
                                      const std::string& context);

}  // namespace gitclient
