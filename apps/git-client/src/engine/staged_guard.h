// Refusing an operation that would replace staged work, as git does: a
// checkout, a fast-forward or anything else that rewrites the index to
// another tree keeps a staged change only where the new tree leaves the path
// alone.
#pragma once

#include <git2.h>

#include <string>

#include "support/result.h"

namespace gitclient {

// libgit2's safe checkout compares the working tree with HEAD but not the
// index: a staged change whose file was then edited back to HEAD's content
// is silently replaced by the target's version. Like `git checkout` and
// `git merge --ff-only`, fail with `context` when a path that differs
// between HEAD and `target` has staged content matching neither. The
// message reads "your staged changes to <paths> would be overwritten by
// <operation>".
Status refuse_staged_overwrites(git_repository* repo, git_tree* target, const std::string& context,
                                const std::string& operation = "checkout");

}  // namespace gitclient
