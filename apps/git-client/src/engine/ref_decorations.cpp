/*
 * Builds a map from each commit id to the labels drawn beside that commit. HEAD's label goes in
 * first. Then each direct reference, visited once, adds its short name, classed as a tag, a
 * remote-tracking branch or a local branch; an annotated tag is peeled so that its label sits on
 * the commit. Symbolic references and names that are not valid UTF-8 are left out.
 */
#include "engine/ref_decorations.h"

#include <optional>
#include <string>

#include "support/git_handles.h"
#include "support/utf8.h"

namespace gitclient {

Decorations read_decorations(git_repository* repo) {
  Decorations out;
  {
    git_reference* raw = nullptr;
    // When HEAD cannot be resolved, as on an unborn branch, no HEAD label is added.
    if (git_repository_head(&raw, repo) == 0) {
      ReferencePtr head(raw);
      if (const git_oid* target = git_reference_target(head.get())) {
        out[*target].push_back(RefLabel{"HEAD", RefKind::Head});
      }
    }
  }
  git_reference_iterator* raw_iter = nullptr;
  // If the references cannot be listed, only the HEAD label is returned.
  if (git_reference_iterator_new(&raw_iter, repo) != 0) return out;
  ReferenceIteratorPtr iter(raw_iter);
  git_reference* raw_ref = nullptr;
  while (git_reference_next(&raw_ref, iter.get()) == 0) {
    ReferencePtr ref(raw_ref);
    const git_oid* target = git_reference_target(ref.get());
    if (target == nullptr) continue;  // symbolic
    const char* shorthand = git_reference_shorthand(ref.get());
    // A reference whose short name is "HEAD" is skipped so that it does not add a second label
    // beside the one above.
    if (shorthand == nullptr || *shorthand == '\0' || std::strcmp(shorthand, "HEAD") == 0) continue;
    std::optional<std::string> label = utf8_strict(shorthand);
    if (!label) continue;
    const RefKind kind = git_reference_is_tag(ref.get())      ? RefKind::Tag
                         : git_reference_is_remote(ref.get()) ? RefKind::RemoteBranch
                                                              : RefKind::LocalBranch;
    // An annotated tag labels the commit it points to, not its tag object.
    git_oid labelled = *target;
    if (kind == RefKind::Tag) {
      git_object* peeled_raw = nullptr;
      if (git_reference_peel(&peeled_raw, ref.get(), GIT_OBJECT_COMMIT) == 0) {
        ObjectPtr peeled(peeled_raw);
        labelled = *git_object_id(peeled.get());
      } else {
        // When peeling fails, the label stays on the reference's own target, and the error is
        // cleared so it does not linger for later calls.
        git_error_clear();
      }
    }
    out[labelled].push_back(RefLabel{std::move(*label), kind});
  }
  return out;
}

}  // namespace gitclient
