/*
 * Creates and deletes tags under refs/tags, each call opening the repository at repo_path on its
 * own. Both calls check names the same way: non-empty, no leading dash, valid UTF-8, and accepted
 * by libgit2. create_tag resolves the target revision to a commit, refuses an existing tag, then
 * writes a lightweight or an annotated tag. Both calls return an id as full hexadecimal text built
 * by hex_of.
 */
#include "engine/tag_ops.h"

#include "engine/repository.h"
#include "support/git_error.h"
#include "support/git_handles.h"
#include "support/utf8.h"

namespace gitclient {
namespace {

std::string hex_of(const git_oid& id) {
  char hex[GIT_OID_HEXSZ + 1] = {};
  // The buffer is zeroed and has one byte more than the hex length, so it holds the full id and
  // its terminating NUL.
  git_oid_tostr(hex, sizeof hex, &id);
  return hex;
}

// git refuses a tag name that does not make a valid reference and one that
// starts with "-" (it would read as an option).
bool valid_tag_name(const std::string& name) {
  if (name.empty() || name.front() == '-' || !is_valid_utf8(name)) return false;
  ensure_libgit2();  // the name is checked before any repository is opened
  int valid = 0;
  // A failing check counts as an invalid name; the error is cleared so it does not linger for
  // later calls.
  if (git_tag_name_is_valid(&valid, name.c_str()) != 0) {
    git_error_clear();
    return false;
  }
  return valid != 0;
}

}  // namespace

Result<std::string> create_tag(const std::string& repo_path, const std::string& name,
                               const std::optional<std::string>& target,
                               const std::optional<std::string>& message) {
  const std::string context = "create tag " + name;
  // The name is checked before the repository is opened, so a bad name fails without touching the
  // repository.
  if (!valid_tag_name(name)) {
    return Error::wrap(context, Error("'" + name + "' is not a valid tag name"));
  }
  auto repo = open_repository(repo_path);
  if (!repo.ok()) return std::move(repo).error();
  git_repository* r = repo->get();

  // For example, a target of "v1.0~2" is parsed as given, and an absent target becomes "HEAD".
  const std::string spec = target ? *target : std::string("HEAD");
  git_object* raw = nullptr;
  if (const int rc = git_revparse_single(&raw, r, spec.c_str()); rc != 0)
    return libgit2_error(rc, context + ": no such commit " + spec);
  ObjectPtr resolved(raw);
  git_object* peeled_raw = nullptr;
  // Peeling turns an annotated tag or a commit into its commit; a tree or blob fails here with the
  // same "no such commit" message.
  if (const int rc = git_object_peel(&peeled_raw, resolved.get(), GIT_OBJECT_COMMIT); rc != 0)
    return libgit2_error(rc, context + ": no such commit " + spec);
  ObjectPtr commit(peeled_raw);

  {
    git_reference* existing = nullptr;
    const std::string ref = "refs/tags/" + name;
    // An explicit lookup gives the worded "git-error-tag-exists" error carrying the name, rather
    // than libgit2's own; a failed lookup's error is cleared just after.
    if (git_reference_lookup(&existing, r, ref.c_str()) == 0) {
      ReferencePtr owner(existing);
      return Error::wrap(context, Error("tag '" + name + "' already exists")
                                      .with_words("git-error-tag-exists", {{"name", name}}));
    }
    git_error_clear();
  }

  git_oid id;
  if (!message) {
    // A lightweight tag is a reference straight to the commit; force 0 means an existing tag is
    // not overwritten.
    if (const int rc = git_tag_create_lightweight(&id, r, name.c_str(), commit.get(), 0); rc != 0)
      return libgit2_error(rc, context);
  } else {
    git_signature* sig_raw = nullptr;
    if (const int rc = git_signature_default(&sig_raw, r); rc != 0)
      return libgit2_error(rc, context + ": no identity — set user.name and user.email");
    SignaturePtr tagger(sig_raw);
    git_buf cleaned = GIT_BUF_INIT;
    // Strip-comments mode with '#' drops lines starting with '#' and normalises blank lines and
    // the final line break.
    if (const int rc = git_message_prettify(&cleaned, message->c_str(), 1, '#'); rc != 0)
      return libgit2_error(rc, context);
    // A null buffer pointer reads as an empty message; the text is copied before git_buf_dispose
    // frees the buffer.
    const std::string text(cleaned.ptr != nullptr ? cleaned.ptr : "", cleaned.size);
    git_buf_dispose(&cleaned);
    if (const int rc =
            git_tag_create(&id, r, name.c_str(), commit.get(), tagger.get(), text.c_str(), 0);
        rc != 0)
      return libgit2_error(rc, context);
  }
  // The tagged commit's id is returned even for an annotated tag, not the tag object's id.
  return hex_of(*git_object_id(commit.get()));
}

Result<std::string> delete_tag(const std::string& repo_path, const std::string& name) {
  const std::string context = "delete tag " + name;
  auto repo = open_repository(repo_path);
  if (!repo.ok()) return std::move(repo).error();
  git_repository* r = repo->get();
  git_reference* raw = nullptr;
  const std::string ref = "refs/tags/" + name;
  // An invalid name is reported as "not found" without a lookup, the same as a missing tag.
  if (!valid_tag_name(name) || git_reference_lookup(&raw, r, ref.c_str()) != 0) {
    git_error_clear();
    return Error::wrap(context, Error("tag '" + name + "' not found"));
  }
  ReferencePtr tag(raw);
  // A symbolic reference has no direct target and is also reported as not found.
  const git_oid* held = git_reference_target(tag.get());
  if (held == nullptr) return Error::wrap(context, Error("tag '" + name + "' not found"));
  // The id is captured before deletion, since the reference handle no longer names a live ref
  // afterwards.
  const std::string was = hex_of(*held);
  if (const int rc = git_reference_delete(tag.get()); rc != 0) return libgit2_error(rc, context);
  return was;
}

}  // namespace gitclient
