// Filter drivers: the clean and smudge commands that `.gitattributes`
// (`filter=<driver>`) and the configuration (`filter.<driver>.clean`,
// `.smudge`, `.process`, `.required`) attach to paths, as git runs them.
// libgit2 runs no external filter of its own, so without this a file with a
// clean filter (an encryption or LFS driver) would be stored as it is in the
// working tree.
//
// The filter is registered with libgit2 once per process (from
// open_repository) and then runs wherever libgit2 filters content: staging,
// status and diff of working files (clean), checkout and discard (smudge).
// As in git, the command runs through `sh -c` in the top of the working
// tree with the content on its standard input and the result taken from its
// standard output; `%f` becomes the path, quoted so that it is never shell
// syntax. A driver that fails passes the content through unchanged unless
// it is required; a required driver that fails, or has no command for the
// direction asked, fails the operation.
//
// A driver with `filter.<driver>.process` speaks git's long-running
// protocol (version 2, pkt-line) instead, as git prefers it over clean and
// smudge: one process per file, which gets the handshake, the capabilities,
// one command with the content and then the end of its input.
#pragma once

#include <git2.h>

#include <string>

#include "support/result.h"

namespace gitclient {

// Registers the filter with libgit2; later calls do nothing.
void ensure_filter_drivers();

// `path` in single quotes as a shell word (a quote inside becomes '\'').
std::string shell_quote(const std::string& path);

// A driver command with `%f` replaced by the quoted path and `%%` by `%`.
std::string expand_filter_command(const std::string& command, const std::string& path);

// Fails with `context` when the index version of `file` would have to pass
// a required smudge filter that fails. Checkout writes into the working
// file while it filters, so a failure found there would leave the file
// damaged; this runs the filter first and leaves everything untouched.
Status check_required_smudge(git_repository* repo, git_index* index, const std::string& file,
                             const std::string& context);

// The same for the tree entry (`mode`, `id`) a checkout writes at `file`;
// nothing to check unless it is a regular file.
Status check_required_smudge_of(git_repository* repo, const std::string& file, git_filemode_t mode,
                                const git_oid& id, const std::string& context);

// The same for every file whose content a checkout of `tree` over `index`
// writes.
Status check_required_smudges(git_repository* repo, git_index* index, git_tree* tree,
                              const std::string& context);

// The same for every file whose working-tree or index version differs from
// `tree` (what a reset of the working tree to `tree` writes).
Status check_required_smudges_over_workdir(git_repository* repo, git_tree* tree,
                                           const std::string& context);

}  // namespace gitclient
