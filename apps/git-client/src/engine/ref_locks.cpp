/*
 * Refuses an operation before it writes anything, when another process holds a reference's lock
 * file or when a local branch is already checked out in another working tree. Each check returns
 * an empty Status when nothing stands in the way, and otherwise a failure wrapped in `context`.
 */
#include "engine/ref_locks.h"

#include <sys/stat.h>

#include "engine/checked_out.h"
#include "engine/op_helpers.h"

namespace gitclient {

Status refuse_if_refs_locked(git_repository* repo, const std::vector<std::string>& refs,
                             const std::string& context) {
  for (const std::string& ref : refs) {
    // HEAD's lock lives in the working tree's own git directory; other references use the common
    // directory. libgit2 returns both paths ending in '/', so "refs/heads/main" becomes
    // "<commondir>refs/heads/main.lock".
    const char* dir = ref == "HEAD" ? git_repository_path(repo) : git_repository_commondir(repo);
    if (dir == nullptr) continue;
    const std::string lock = std::string(dir) + ref + ".lock";
    struct stat st {};
    // lstat counts the lock even when it is a symlink. The first locked reference ends the loop.
    if (lstat(lock.c_str(), &st) != 0) continue;
    return libgit2_style_error(GIT_ELOCKED, GIT_ERROR_REFERENCE,
                               "the reference " + ref + " is locked (" + lock +
                                   " exists); this might be due to a concurrent or crashed process",
                               context);
  }
  return {};
}

Status refuse_if_checked_out_elsewhere(git_repository* repo, const std::string& ref,
                                       const std::string& context) {
  for (const CheckedOutBranch& branch : checked_out_branches(repo)) {
    // The current working tree may hold the branch. Only another working tree holding this exact
    // ref refuses.
    if (branch.this_worktree || branch.ref != ref) continue;
    // Strips the 11 characters of "refs/heads/", so the message names "main" rather than the full
    // reference.
    const std::string name = ref.rfind("refs/heads/", 0) == 0 ? ref.substr(11) : ref;
    return Error::wrap(context,
                       Error("'" + name + "' is already checked out at '" + branch.workdir + "'"));
  }
  return {};
}

}  // namespace gitclient
