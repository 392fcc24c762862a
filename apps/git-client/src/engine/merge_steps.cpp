/*
 * Holds the steps merge, cherry-pick and revert share, meant to run in a fixed order: refusals
 * first, then bringing a tree or merged index into the working tree, then either git's state files
 * for a stop or commit_index. checkout_locked does the work for both apply functions. It holds the
 * index lock throughout and uses a safe checkout whose notify callback collects the files in the
 * way into Obstacles. This lets a refusal name them. commit_index builds its tree from the index
 * file on disk and moves HEAD with move_head_to. move_head_to only succeeds if HEAD's target still
 * points at the expected commit.
 */
#include "engine/merge_steps.h"

#include <fstream>
#include <optional>
#include <vector>

#include "engine/conflict_state.h"
#include "engine/index_lock.h"
#include "engine/op_helpers.h"
#include "engine/tree_switch.h"
#include "support/git_error.h"
#include "support/utf8.h"

namespace gitclient {
namespace {

// The paths named in a refusal: the first few, as git lists them.
std::string path_list(const std::vector<std::string>& paths) {
  // At most eight paths are named: ten paths give the first eight followed by ", …".
  constexpr std::size_t kNamed = 8;
  std::string out;
  for (std::size_t i = 0; i < paths.size() && i < kNamed; ++i) {
    out += (i == 0 ? "" : ", ") + paths[i];
  }
  if (paths.size() > kNamed) out += ", …";
  return out;
}

// Which working files stand in the way of a checkout.
struct Obstacles {
  std::vector<std::string> changed;
  std::vector<std::string> untracked;
};

// Checkout notification callback. Returning 0 lets the checkout go on reporting, so every obstacle
// is collected before the call fails. A null baseline means the path has no HEAD version, so the
// file counts as untracked.
int note_obstacle(git_checkout_notify_t why, const char* path, const git_diff_file* baseline,
                  const git_diff_file* /*target*/, const git_diff_file* /*workdir*/,
                  void* payload) {
  // Only conflict notifications name obstacles; any other kind is ignored.
  if (why != GIT_CHECKOUT_NOTIFY_CONFLICT || path == nullptr) return 0;
  auto* obstacles = static_cast<Obstacles*>(payload);
  (baseline == nullptr ? obstacles->untracked : obstacles->changed).push_back(utf8_lossy(path));
  return 0;
}

}  // namespace

Status refuse_operation_in_progress(git_repository* repo, const std::string& doing) {
  // Each unfinished operation gets git's own wording; any state not listed falls to the generic
  // message.
  switch (git_repository_state(repo)) {
    case GIT_REPOSITORY_STATE_NONE:
      break;
    case GIT_REPOSITORY_STATE_MERGE:
      return Error(
          "you have not concluded your merge (MERGE_HEAD exists); commit or abort it "
          "before " +
          doing);
    case GIT_REPOSITORY_STATE_CHERRYPICK:
    case GIT_REPOSITORY_STATE_CHERRYPICK_SEQUENCE:
      return Error(
          "you have not concluded your cherry-pick (CHERRY_PICK_HEAD exists); commit "
          "or abort it before " +
          doing);
    case GIT_REPOSITORY_STATE_REVERT:
    case GIT_REPOSITORY_STATE_REVERT_SEQUENCE:
      return Error(
          "you have not concluded your revert (REVERT_HEAD exists); commit or abort "
          "it before " +
          doing);
    case GIT_REPOSITORY_STATE_REBASE:
    case GIT_REPOSITORY_STATE_REBASE_INTERACTIVE:
    case GIT_REPOSITORY_STATE_REBASE_MERGE:
    case GIT_REPOSITORY_STATE_APPLY_MAILBOX_OR_REBASE:
      return Error("a rebase is in progress; continue or abort it before " + doing);
    default:
      return Error("another operation is in progress; finish it before " + doing);
  }
  // A clean state can still leave conflict stages in the index, so those are checked last.
  return refuse_while_conflicted(repo, doing);
}

Status refuse_staged_changes(git_repository* repo, git_index* index, git_tree* head_tree,
                             const std::string& operation) {
  git_diff* raw = nullptr;
  // Every delta between HEAD's tree and the index is a staged change that blocks the operation.
  if (const int rc = git_diff_tree_to_index(&raw, repo, head_tree, index, nullptr); rc != 0)
    return libgit2_error(rc, "compare the index with HEAD");
  DiffPtr diff(raw);
  std::vector<std::string> paths;
  for (std::size_t i = 0, n = git_diff_num_deltas(diff.get()); i < n; ++i) {
    paths.push_back(utf8_lossy(git_diff_get_delta(diff.get(), i)->new_file.path));
  }
  // No deltas means the index matches HEAD.
  if (paths.empty()) return {};
  return Error("your local changes would be overwritten by " + operation +
               "; commit or stash them first (staged: " + path_list(paths) + ")");
}

namespace {

// Checks `target` (a tree, or an index when `tree` is null) out safely with
// the index lock held, naming what stands in the way as git does.
Status checkout_locked(git_repository* repo, git_tree* tree, git_index* merged,
                       const ConflictLabels& labels, const std::string& operation) {
  const std::string context = "cannot " + operation + " over local changes";
  // The lock is taken before the plan and the checkout so no other writer can change the index in
  // between.
  auto lock = IndexLock::acquire(repo, context);
  if (!lock.ok()) return std::move(lock).error();
  const auto untracked_refusal = [&](const std::vector<std::string>& paths) {
    return Error("the following untracked working tree files would be overwritten by " + operation +
                 ": " + path_list(paths) + "; move or remove them first");
  };
  // Set only when a tree is checked out; a merged index goes straight to git_checkout_index.
  std::optional<TreeSwitch> change;
  if (tree != nullptr) {
    // libgit2's safe checkout does not look at staged changes; git keeps
    // them only where the target leaves the path alone. Only the paths
    // where HEAD and the tree differ are looked at.
    auto planned = plan_tree_switch(repo, lock->index(), tree, context, operation,
                                    "git " + operation, untracked_refusal);
    if (!planned.ok()) return std::move(planned).error();
    change = std::move(*planned);
  }
  Obstacles obstacles;
  git_checkout_options options = GIT_CHECKOUT_OPTIONS_INIT;
  // Safe: a file with local changes or an untracked file in the way stops
  // the checkout before it writes anything.
  options.checkout_strategy = GIT_CHECKOUT_SAFE;
  // Only conflicts are reported to note_obstacle, which is all it records.
  options.notify_flags = GIT_CHECKOUT_NOTIFY_CONFLICT;
  options.notify_cb = &note_obstacle;
  options.notify_payload = &obstacles;
  // The labels point into `labels`, which the caller keeps alive for the whole checkout.
  options.our_label = labels.ours.c_str();
  options.their_label = labels.theirs.c_str();
  const int rc = change ? checkout_switched_paths(repo, *lock, reinterpret_cast<git_object*>(tree),
                                                  *change, options)
                        : git_checkout_index(repo, merged, &options);
  // Files with local changes are reported before untracked ones; libgit2's own error is used only
  // if the callback saw neither.
  if (rc != 0) {
    if (!obstacles.changed.empty()) {
      return Error("your local changes to the following files would be overwritten by " +
                   operation + ": " + path_list(obstacles.changed) +
                   "; commit or stash them first");
    }
    if (!obstacles.untracked.empty()) return untracked_refusal(obstacles.untracked);
    return libgit2_error(rc, context);
  }
  // The index is saved only after the checkout succeeded.
  return lock->commit(context);
}

}  // namespace

Status apply_merged_index(git_repository* repo, git_index* merged, const ConflictLabels& labels,
                          const std::string& operation) {
  return checkout_locked(repo, nullptr, merged, labels, operation);
}

Status apply_tree(git_repository* repo, git_tree* tree, const std::string& operation) {
  return checkout_locked(repo, tree, nullptr, ConflictLabels{}, operation);
}

std::vector<std::string> conflicted_paths(git_index* index) {
  std::vector<std::string> paths;
  for (std::size_t i = 0, n = git_index_entrycount(index); i < n; ++i) {
    const git_index_entry* e = git_index_get_byindex(index, i);
    // Stage 0 entries are resolved paths. Conflict stages of one path sit next to each other in
    // the sorted index, so comparing with the last path stored is enough to list each path once.
    if (e == nullptr || GIT_INDEX_ENTRY_STAGE(e) == 0) continue;
    if (!paths.empty() && paths.back() == e->path) continue;
    paths.emplace_back(e->path);
  }
  return paths;
}

std::string conflicts_note(const std::vector<std::string>& paths) {
  if (paths.empty()) return {};
  // For example ["a.c", "b/c.h"] gives "\n# Conflicts:\n#\ta.c\n#\tb/c.h\n".
  std::string note = "\n# Conflicts:\n";
  for (const std::string& p : paths) note += "#\t" + p + "\n";
  return note;
}

Status write_git_file(git_repository* repo, const std::string& name, const std::string& bytes) {
  // git_repository_path ends with a slash, so the name is appended directly.
  const std::string path = std::string(git_repository_path(repo)) + name;
  // Binary mode writes the bytes untranslated; trunc replaces any earlier contents.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  out.close();
  // The stream's state after close catches a failed open, write or flush alike.
  if (!out) return Error("cannot write " + path);
  return {};
}

Result<SignaturePtr> configured_signature(git_repository* repo) {
  git_signature* raw = nullptr;
  if (const int rc = git_signature_default(&raw, repo); rc != 0)
    return libgit2_error(rc, "no committer identity — set user.name and user.email");
  return SignaturePtr(raw);
}

Status move_head_to(git_repository* repo, const git_oid& id, const git_oid& expected,
                    const std::string& reflog, const std::string& context) {
  git_reference* head_raw = nullptr;
  if (const int rc = git_reference_lookup(&head_raw, repo, "HEAD"); rc != 0)
    return libgit2_error(rc, context);
  ReferencePtr head(head_raw);
  // A symbolic HEAD moves its branch, such as refs/heads/main; a detached HEAD is moved itself.
  const char* target = git_reference_type(head.get()) == GIT_REFERENCE_SYMBOLIC
                           ? git_reference_symbolic_target(head.get())
                           : "HEAD";
  git_reference* moved = nullptr;
  // Forced creation compared against `expected`: the update fails rather than overwrite a ref that
  // moved to another commit meanwhile.
  if (const int rc =
          git_reference_create_matching(&moved, repo, target, &id, 1, &expected, reflog.c_str());
      rc != 0)
    return libgit2_error(rc, context);
  git_reference_free(moved);
  return {};
}

void write_orig_head(git_repository* repo, const git_oid& id) {
  git_reference* orig = nullptr;
  // Forced, so an existing ORIG_HEAD is replaced.
  if (git_reference_create(&orig, repo, "ORIG_HEAD", &id, 1, nullptr) == 0) {
    git_reference_free(orig);
  } else {
    git_error_clear();  // a convenience, as with git
  }
}

Result<git_oid> commit_index(git_repository* repo, const std::vector<const git_commit*>& parents,
                             const git_signature* author, const std::string& message,
                             const std::string& reflog) {
  // The identity is checked first so a missing name or email fails before anything is written.
  auto committer = configured_signature(repo);
  if (!committer) return std::move(committer).error();
  // The index file as the step left it (the repository's own index object
  // may still be the one the step's lock opened).
  git_index* raw_index = nullptr;
  if (const int rc =
          git_index_open(&raw_index, (std::string(git_repository_path(repo)) + "index").c_str());
      rc != 0)
    return libgit2_error(rc, "read index");
  IndexPtr index(raw_index);
  git_oid tree_id;
  // Writing a tree fails while the index still has conflict stages.
  if (const int rc = git_index_write_tree_to(&tree_id, index.get(), repo); rc != 0)
    return libgit2_error(rc, "write index tree");
  git_tree* tree_raw = nullptr;
  if (const int rc = git_tree_lookup(&tree_raw, repo, &tree_id); rc != 0) return libgit2_error(rc);
  TreePtr tree(tree_raw);
  // The copy gives the non-const pointer array the commit call takes.
  std::vector<const git_commit*> list = parents;
  git_oid id;
  // No ref is updated here; the branch moves only in the move_head_to step after this.
  if (const int rc = git_commit_create(
          &id, repo, nullptr, author != nullptr ? author : committer->get(), committer->get(),
          nullptr, message.c_str(), tree.get(), list.size(), list.data());
      rc != 0)
    return libgit2_error(rc, "create commit");
  // `parents` must not be empty. Its first entry is the value HEAD's target must still hold for
  // the move to succeed.
  GC_TRY(move_head_to(repo, id, *git_commit_id(parents.front()), reflog, "create commit"));
  return id;
}

std::string commit_label(const git_commit* commit) {
  // git_commit_summary takes a non-const commit, hence the cast.
  const char* summary = git_commit_summary(const_cast<git_commit*>(commit));
  // For example "1a2b3c4 (Fix typo)"; a commit with no summary gives "1a2b3c4 ()".
  return short_oid(*git_commit_id(commit)) + " (" + utf8_lossy(summary != nullptr ? summary : "") +
         ")";
}

}  // namespace gitclient
