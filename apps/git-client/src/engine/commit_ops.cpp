/*
 * Commit operations on a repository opened afresh by each call: making a commit, reading HEAD's
 * message, telling whether HEAD's commit is already on its upstream, undoing the last commit and
 * setting the local identity. commit() gathers author and parents first, runs pre-commit before
 * the index tree is written, lets prepare-commit-msg and commit-msg rewrite the message through
 * COMMIT_EDITMSG, builds the commit text, signs it when asked, and only then writes the object and
 * moves HEAD, guarded by the id it expected. Failures come back as Error values carrying libgit2's
 * text.
 */
#include "engine/commit_ops.h"

#include <fstream>
#include <sstream>
#include <vector>

#include "engine/commit_hooks.h"
#include "engine/commit_signing.h"
#include "engine/conflict_state.h"
#include "engine/op_helpers.h"
#include "engine/repository.h"
#include "engine/upstream.h"
#include "support/git_error.h"
#include "support/git_handles.h"
#include "support/utf8.h"

namespace gitclient {
namespace {

// Callback for git_repository_mergehead_foreach: each MERGE_HEAD id is appended in the order
// given, and returning 0 keeps the iteration going.
int collect_merge_head(const git_oid* id, void* payload) {
  static_cast<std::vector<git_oid>*>(payload)->push_back(*id);
  return 0;
}

// For a message with no newline, find gives npos and substr takes the whole message; the result
// goes into the reflog entry.
std::string summary_of(const std::string& message) {
  std::string first(trim_whitespace(message.substr(0, message.find('\n'))));
  return first;
}

// The "Name <email>" identity passed to the signer.
std::string ident_of(const git_signature& sig) {
  return std::string(sig.name) + " <" + sig.email + ">";
}

// The identity from user.name and user.email; it serves as committer, and as author unless
// amending or concluding a cherry-pick.
Result<SignaturePtr> default_signature(git_repository* r) {
  git_signature* raw = nullptr;
  if (const int rc = git_signature_default(&raw, r); rc != 0)
    return libgit2_error(rc, "no committer identity — set user.name and user.email");
  return SignaturePtr(raw);
}

// The slash is added only when the git directory path lacks one.
std::string editmsg_path(git_repository* r) {
  std::string dir = git_repository_path(r);
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir + "COMMIT_EDITMSG";
}

// The stream is checked after close, so a write that fails while flushing is reported too.
Status write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  out.close();
  if (!out) return Error("cannot write " + path);
  return {};
}

Result<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Error("cannot read " + path);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Moves what HEAD points at (its branch, or HEAD itself when detached) to
// `id`, provided it still points at `expected` (null: the branch is unborn).
Status move_head(git_repository* r, const git_oid& id, const git_oid* expected,
                 const std::string& log_message, const std::string& context) {
  git_reference* head_raw = nullptr;
  if (const int rc = git_reference_lookup(&head_raw, r, "HEAD"); rc != 0) return libgit2_error(rc);
  ReferencePtr head(head_raw);
  // A symbolic HEAD moves the branch it names, which also works while that branch is unborn; a
  // detached HEAD is moved itself.
  const char* target = git_reference_type(head.get()) == GIT_REFERENCE_SYMBOLIC
                           ? git_reference_symbolic_target(head.get())
                           : "HEAD";
  git_reference* moved = nullptr;
  // With an expected id the reference is only replaced while it still holds that id, so a change
  // made meanwhile is not overwritten; without one, force 0 fails if the reference already exists.
  const int rc =
      expected != nullptr
          ? git_reference_create_matching(&moved, r, target, &id, 1, expected, log_message.c_str())
          : git_reference_create(&moved, r, target, &id, 0, log_message.c_str());
  if (rc != 0) return libgit2_error(rc, context);
  git_reference_free(moved);
  return {};
}

// The author of the commit in CHERRY_PICK_HEAD; null when it names none.
Result<SignaturePtr> cherry_pick_author(git_repository* r) {
  // A missing or short file leaves fewer than 40 hex characters, which gives a null author and not
  // an error; only the first 40 characters are parsed.
  std::ifstream in(std::string(git_repository_path(r)) + "CHERRY_PICK_HEAD");
  std::string hex;
  std::getline(in, hex);
  git_oid id;
  if (hex.size() < GIT_OID_HEXSZ || git_oid_fromstrn(&id, hex.c_str(), GIT_OID_HEXSZ) != 0) {
    git_error_clear();
    return SignaturePtr();
  }
  git_commit* raw = nullptr;
  if (const int rc = git_commit_lookup(&raw, r, &id); rc != 0)
    return libgit2_error(rc, "read CHERRY_PICK_HEAD");
  CommitPtr picked(raw);
  git_signature* author = nullptr;
  if (const int rc = git_signature_dup(&author, git_commit_author(picked.get())); rc != 0)
    return libgit2_error(rc);
  return SignaturePtr(author);
}

}  // namespace

Result<std::string> commit(const std::string& repo_path, const std::string& message_in,
                           const CommitOptions& options) {
  // Amending may leave the message empty: the old commit's message is then kept.
  if (!options.amend && trim_whitespace(message_in).empty()) return Error("empty commit message");
  auto repo = open_repository(repo_path);
  if (!repo.ok()) return std::move(repo).error();
  git_repository* r = repo->get();
  // A tree of the index cannot be written while it holds conflicts; say why.
  GC_TRY(refuse_while_conflicted(r, "committing"));

  auto committer = default_signature(r);
  if (!committer) return std::move(committer).error();

  // Null on an unborn branch.
  CommitPtr head = head_commit(r);
  const bool merging = git_repository_state(r) == GIT_REPOSITORY_STATE_MERGE;
  // While amending, a cherry-pick in progress is not concluded.
  const bool picking = !options.amend && git_repository_state(r) == GIT_REPOSITORY_STATE_CHERRYPICK;
  std::string message = message_in;
  bool keeping_message = false;
  SignaturePtr author;
  std::vector<CommitPtr> parents;
  // The amended commit keeps HEAD's author and HEAD's parents, so it takes HEAD's place instead of
  // going on top of it.
  if (options.amend) {
    if (head == nullptr) return Error("there is no commit to amend");
    if (merging) return Error("a merge is in progress; the last commit cannot be amended now");
    git_signature* author_raw = nullptr;
    if (const int rc = git_signature_dup(&author_raw, git_commit_author(head.get())); rc != 0)
      return libgit2_error(rc);
    author.reset(author_raw);
    // keeping_message later tells prepare-commit-msg that the message came from HEAD.
    if (trim_whitespace(message).empty()) {
      message = git_commit_message_raw(head.get());
      keeping_message = true;
    }
    for (unsigned i = 0; i < git_commit_parentcount(head.get()); ++i) {
      git_commit* parent_raw = nullptr;
      if (const int rc = git_commit_parent(&parent_raw, head.get(), i); rc != 0)
        return libgit2_error(rc, "amend commit");
      parents.emplace_back(parent_raw);
    }
  } else {
    auto own = default_signature(r);
    if (!own) return std::move(own).error();
    author = std::move(*own);
    // Concluding a cherry-pick keeps the picked commit's author, as git does.
    if (picking) {
      auto picked_author = cherry_pick_author(r);
      if (!picked_author) return std::move(picked_author).error();
      if (*picked_author != nullptr) author = std::move(*picked_author);
    }
    // Without a HEAD commit the new commit has no parents and starts the branch.
    if (head != nullptr) {
      git_commit* copy = nullptr;
      if (const int rc = git_commit_dup(&copy, head.get()); rc != 0) return libgit2_error(rc);
      parents.emplace_back(copy);
    }
  }
  // Parents: HEAD's commit, then, while a merge is being concluded, the
  // commits being merged (without them the merge would be recorded as an
  // ordinary commit and the repository would stay in its merge state).
  const bool concluding_merge = !options.amend && merging && head != nullptr;
  if (concluding_merge) {
    // Every merged commit is looked up before any hook runs, so a missing one stops the commit
    // with nothing changed.
    std::vector<git_oid> merged;
    if (const int rc = git_repository_mergehead_foreach(r, &collect_merge_head, &merged); rc != 0)
      return libgit2_error(rc, "create commit");
    for (const git_oid& id : merged) {
      git_commit* parent_raw = nullptr;
      if (const int rc = git_commit_lookup(&parent_raw, r, &id); rc != 0)
        return libgit2_error(rc, "create commit");
      parents.emplace_back(parent_raw);
    }
  }

  // The hooks, as git runs them: pre-commit may still change the index, so
  // the tree is written after it.
  const HookContext hooks = hook_context(r, *author.get(), options.cancel);
  // skip_hooks leaves out pre-commit and commit-msg but not prepare-commit-msg, as with git commit
  // --no-verify.
  if (!options.skip_hooks) GC_TRY(run_hook(r, "pre-commit", {}, hooks));
  const std::string message_file = editmsg_path(r);
  // The message file is written only for hooks that read it: a commit that
  // fails for another reason leaves the git directory as it was.
  if (find_hook(r, "prepare-commit-msg") || (!options.skip_hooks && find_hook(r, "commit-msg"))) {
    GC_TRY(write_file(message_file, message));
    // git's source argument: "commit HEAD" when the amended commit's message is kept, "message"
    // otherwise.
    const std::vector<std::string> source =
        keeping_message ? std::vector<std::string>{message_file, "commit", "HEAD"}
                        : std::vector<std::string>{message_file, "message"};
    GC_TRY(run_hook(r, "prepare-commit-msg", source, hooks));
    if (!options.skip_hooks) GC_TRY(run_hook(r, "commit-msg", {message_file}, hooks));
    // The file is read back because the hooks may have rewritten it; its contents become the
    // message.
    auto rewritten = read_file(message_file);
    if (!rewritten) return std::move(rewritten).error();
    message = std::move(*rewritten);
    if (trim_whitespace(message).empty())
      return Error("the commit message is empty after the hooks ran; nothing was committed");
  }

  git_index* index_raw = nullptr;
  if (const int rc = git_repository_index(&index_raw, r); rc != 0) return libgit2_error(rc);
  IndexPtr index(index_raw);
  // Reading the index again picks up whatever pre-commit staged.
  if (const int rc = git_index_read(index.get(), 0); rc != 0)
    return libgit2_error(rc, "read index");
  git_oid tree_id;
  if (const int rc = git_index_write_tree(&tree_id, index.get()); rc != 0)
    return libgit2_error(rc, "write index tree");
  git_tree* tree_raw = nullptr;
  if (const int rc = git_tree_lookup(&tree_raw, r, &tree_id); rc != 0) return libgit2_error(rc);
  TreePtr tree(tree_raw);

  std::vector<const git_commit*> parent_ptrs;
  for (const CommitPtr& p : parents) parent_ptrs.push_back(p.get());
  git_buf buffer = GIT_BUF_INIT;
  // The commit is only built as text here, not written, so that it can be signed first.
  if (const int rc = git_commit_create_buffer(&buffer, r, author.get(), committer->get(), nullptr,
                                              message.c_str(), tree.get(), parent_ptrs.size(),
                                              parent_ptrs.data());
      rc != 0)
    return libgit2_error(rc, "create commit");
  const std::string payload(buffer.ptr, buffer.size);
  git_buf_dispose(&buffer);

  std::optional<std::string> signature;
  // Signing happens when the option asks for it or when signing_requested says the repository
  // wants it.
  if (options.sign || signing_requested(r)) {
    auto signed_text = sign_commit_payload(r, payload, ident_of(*committer->get()), options.cancel);
    if (!signed_text) return std::move(signed_text).error();
    signature = std::move(*signed_text);
  }
  // Stopped after the last hook or the signer finished: nothing is written.
  if (options.cancel != nullptr && options.cancel->load())
    return Error("the commit was cancelled; nothing was committed");
  git_oid commit_id;
  // The signature, if any, goes into the commit's "gpgsig" header.
  if (const int rc = git_commit_create_with_signature(&commit_id, r, payload.c_str(),
                                                      signature ? signature->c_str() : nullptr,
                                                      signature ? "gpgsig" : nullptr);
      rc != 0)
    return libgit2_error(rc, "create commit");

  // The reflog prefix follows git's: amending a commit summarised "Fix typo" records "commit
  // (amend): Fix typo".
  const std::string kind = options.amend      ? "commit (amend): "
                           : head == nullptr  ? "commit (initial): "
                           : concluding_merge ? "commit (merge): "
                           : picking          ? "commit (cherry-pick): "
                                              : "commit: ";
  // The expected id is the old HEAD commit, so the branch only moves if nothing moved it while
  // hooks or signer ran.
  GC_TRY(move_head(r, commit_id, head != nullptr ? git_commit_id(head.get()) : nullptr,
                   kind + summary_of(message), "create commit"));
  if (concluding_merge) {
    // The commit exists and the branch moved; a leftover MERGE_HEAD would
    // only make the next commit a merge again, so failing to remove it is
    // not reported as a failed commit.
    git_repository_state_cleanup(r);
    git_error_clear();
  }
  // A picked or reverted commit concluded by hand, as git commit does.
  forget_concluded_pick(r);
  // git ignores how post-commit ends; the commit stands either way.
  (void)run_hook(r, "post-commit", {}, hooks);
  // The result is the new commit's short id.
  return short_oid(commit_id);
}

// The raw message, with its trailing newline if it has one.
Result<std::string> head_message(const std::string& repo_path) {
  auto repo = open_repository(repo_path);
  if (!repo.ok()) return std::move(repo).error();
  CommitPtr head = head_commit(repo->get());
  if (head == nullptr) return Error("there is no commit yet");
  return std::string(git_commit_message_raw(head.get()));
}

// The upstream's short name when HEAD's commit is already contained in the upstream's tip; nothing
// for an unborn or detached HEAD, a branch without an upstream, or an upstream reference that
// cannot be resolved.
Result<std::optional<std::string>> published_upstream(const std::string& repo_path) {
  auto repo = open_repository(repo_path);
  if (!repo.ok()) return std::move(repo).error();
  git_repository* r = repo->get();
  CommitPtr head = head_commit(r);
  if (head == nullptr) return std::optional<std::string>();
  git_reference* head_ref_raw = nullptr;
  if (git_repository_head(&head_ref_raw, r) != 0) {
    git_error_clear();
    return std::optional<std::string>();
  }
  ReferencePtr head_ref(head_ref_raw);
  if (!git_reference_is_branch(head_ref.get())) return std::optional<std::string>();
  git_config* config_raw = nullptr;
  if (const int rc = git_repository_config_snapshot(&config_raw, r); rc != 0)
    return libgit2_error(rc);
  ConfigPtr config(config_raw);
  const auto upstream = upstream_ref_name(config.get(), git_reference_shorthand(head_ref.get()));
  if (!upstream) return std::optional<std::string>();
  git_oid tip;
  if (git_reference_name_to_id(&tip, r, upstream->c_str()) != 0) {
    git_error_clear();
    return std::optional<std::string>();
  }
  const git_oid* id = git_commit_id(head.get());
  // git_graph_descendant_of returns 1 only when the tip descends from HEAD's commit; its error
  // results count as not contained, and the error is cleared.
  const bool contained = git_oid_equal(&tip, id) || git_graph_descendant_of(r, &tip, id) == 1;
  git_error_clear();
  if (!contained) return std::optional<std::string>();
  std::string name = *upstream;
  // "refs/remotes/origin/main" drops 13 characters to "origin/main"; a local upstream
  // "refs/heads/dev" drops 11 to "dev".
  if (name.starts_with("refs/remotes/"))
    name = name.substr(13);
  else if (name.starts_with("refs/heads/"))
    name = name.substr(11);
  return std::optional<std::string>(std::move(name));
}

// Moves the branch back to the first parent; only the reference changes, so the undone commit's
// changes stay in the index and working tree. Returns the undone commit's short id.
Result<std::string> undo_last_commit(const std::string& repo_path) {
  auto repo = open_repository(repo_path);
  if (!repo.ok()) return std::move(repo).error();
  git_repository* r = repo->get();
  CommitPtr head = head_commit(r);
  if (head == nullptr) return Error("there is no commit to undo");
  if (git_repository_state(r) == GIT_REPOSITORY_STATE_MERGE)
    return Error("a merge is in progress; the last commit cannot be undone now");
  // Only a commit with exactly one parent can be undone: a root commit has nothing to return to,
  // and a merge is refused.
  const unsigned parents = git_commit_parentcount(head.get());
  if (parents == 0)
    return Error(
        "the last commit is the first commit of the branch; there is nothing to go back to");
  if (parents > 1) return Error("the last commit is a merge commit; undoing it is refused");
  const git_oid old_id = *git_commit_id(head.get());
  const git_oid parent_id = *git_commit_parent_id(head.get(), 0);
  // Guarded by the old id, so a branch moved meanwhile is not reset.
  GC_TRY(move_head(r, parent_id, &old_id, "reset: moving to HEAD~1", "undo last commit"));
  git_reference* orig = nullptr;
  // ORIG_HEAD is overwritten (force 1) with the undone commit so it can be found again.
  if (git_reference_create(&orig, r, "ORIG_HEAD", &old_id, 1, nullptr) == 0) {
    git_reference_free(orig);
  } else {
    git_error_clear();  // only a convenience, as with git
  }
  return short_oid(old_id);
}

Status set_repository_identity(const std::string& repo_path, const std::string& name,
                               const std::string& email) {
  // Newlines and angle brackets would break the "Name <email>" lines git writes, so values holding
  // them are refused before anything is opened.
  const auto single_line = [](const std::string& s) {
    return !trim_whitespace(s).empty() && s.find_first_of("\n\r<>") == std::string::npos;
  };
  if (!single_line(name)) return Error("the name must be one non-blank line without < or >");
  if (!single_line(email)) return Error("the email must be one non-blank line without < or >");
  auto repo = open_repository(repo_path);
  if (!repo.ok()) return std::move(repo).error();
  git_config* all_raw = nullptr;
  if (const int rc = git_repository_config(&all_raw, repo->get()); rc != 0)
    return libgit2_error(rc, "open configuration");
  ConfigPtr all(all_raw);
  git_config* local_raw = nullptr;
  // Only the repository's own configuration file is changed; global and system settings are left
  // alone.
  if (const int rc = git_config_open_level(&local_raw, all.get(), GIT_CONFIG_LEVEL_LOCAL); rc != 0)
    return libgit2_error(rc, "open the repository's configuration");
  ConfigPtr local(local_raw);
  // The stored values are trimmed, e.g. " Ann " is saved as "Ann".
  const std::string n(trim_whitespace(name));
  const std::string e(trim_whitespace(email));
  if (const int rc = git_config_set_string(local.get(), "user.name", n.c_str()); rc != 0)
    return libgit2_error(rc, "set user.name");
  if (const int rc = git_config_set_string(local.get(), "user.email", e.c_str()); rc != 0)
    return libgit2_error(rc, "set user.email");
  return {};
}

}  // namespace gitclient
