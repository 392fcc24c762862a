/*
 * Recomputes the patch text a change list shows for one file and compares it with the text a hunk
 * action was picked from. shown_patch_text builds a diff limited to that one path: HEAD's tree
 * against the index when staged, the index against the working tree otherwise. It then takes that
 * path's text from file_diffs_of. refuse_if_changed_since calls it and turns any difference into a
 * refusal.
 */
#include "engine/hunk_identity.h"

#include <vector>

#include "engine/file_diffs.h"
#include "engine/op_helpers.h"
#include "support/git_error.h"
#include "support/git_handles.h"
#include "support/utf8.h"

namespace gitclient {

Result<std::string> shown_patch_text(git_repository* repo, const std::string& file, bool staged) {
  git_index* index_raw = nullptr;
  if (const int rc = git_repository_index(&index_raw, repo); rc != 0) return libgit2_error(rc);
  IndexPtr index(index_raw);
  // git_strarray holds non-const char pointers, so the cast is needed; the pointer stays valid
  // because `file` outlives the diff call.
  char* path = const_cast<char*>(file.c_str());
  git_diff* raw = nullptr;
  if (staged) {
    // An unborn HEAD leaves the tree null, so the staged diff compares the index with an empty
    // tree and the file shows as added.
    TreePtr head_tree;
    if (const CommitPtr head = head_commit(repo); head != nullptr) {
      git_tree* tree_raw = nullptr;
      if (const int rc = git_commit_tree(&tree_raw, head.get()); rc != 0) return libgit2_error(rc);
      head_tree.reset(tree_raw);
    }
    git_diff_options options = staged_diff_options();
    // Disabling pattern matching makes the pathspec a literal path, so a name holding wildcard
    // characters matches only itself.
    options.flags |= GIT_DIFF_DISABLE_PATHSPEC_MATCH;
    options.pathspec = git_strarray{&path, 1};
    if (const int rc = git_diff_tree_to_index(&raw, repo, head_tree.get(), index.get(), &options);
        rc != 0)
      return libgit2_error(rc);
  } else {
    git_diff_options options = unstaged_diff_options();
    options.pathspec = git_strarray{&path, 1};
    if (const int rc = git_diff_index_to_workdir(&raw, repo, index.get(), &options); rc != 0)
      return libgit2_error(rc);
  }
  DiffPtr diff(raw);
  // FileDiff paths are lossy UTF-8, so the wanted name is converted the same way before comparing.
  const std::string wanted = utf8_lossy(file);
  for (const FileDiff& shown : file_diffs_of(diff.get())) {
    if (shown.path == wanted && shown.text != nullptr) return *shown.text;
  }
  // No difference for the path gives an empty string, which is compared like any other recorded
  // text.
  return std::string();
}

Status refuse_if_changed_since(git_repository* repo, const std::string& file, bool staged,
                               const std::optional<std::string>& seen, const std::string& context) {
  // Without recorded text the action is not tied to a loaded patch, so nothing is checked.
  if (!seen) return {};
  auto current = shown_patch_text(repo, file, staged);
  if (!current.ok()) return std::move(current).error().context(context);
  if (*current == *seen) return {};
  // Shown as it is: the message tells the user what to do.
  return Error("the file changed; look again");
}

}  // namespace gitclient
