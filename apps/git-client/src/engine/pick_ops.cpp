/*
 * Cherry-picks or reverts one non-merge commit onto HEAD the way git does. pick checks that no
 * operation is in progress, that HEAD is a commit, that the index holds no staged changes and that
 * HEAD is not locked, then has libgit2 compute the merged index in memory. A result equal to
 * HEAD's tree is refused; otherwise the index is written to the working tree and either committed
 * on top of HEAD or, with conflicts, left with CHERRY_PICK_HEAD or REVERT_HEAD and MERGE_MSG so
 * the user finishes by committing. with_cherry_pick_note adds the "(cherry picked from commit
 * ...)" line to a message, joining a final trailer block when there is one.
 */
#include "engine/pick_ops.h"

#include <vector>

#include "engine/merge_steps.h"
#include "engine/op_helpers.h"
#include "engine/ref_locks.h"
#include "engine/repository.h"
#include "support/git_error.h"
#include "support/git_handles.h"
#include "support/utf8.h"

namespace gitclient {
namespace {

enum class PickKind : uint8_t { CherryPick = 0, Revert = 1 };

std::string hex_of(const git_oid& id) {
  char hex[GIT_OID_HEXSZ + 1] = {};
  git_oid_tostr(hex, sizeof hex, &id);
  return hex;
}

// Whether `line` reads as a trailer ("Token: value") or an earlier -x note.
bool is_trailer_line(std::string_view line) {
  // An earlier note counts as a trailer, so a second pick adds its note to the same block.
  if (line.starts_with("(cherry picked from commit ")) return true;
  // The token before ": " may hold only letters, digits and hyphens: "Signed-off-by: A" qualifies,
  // "See also: x" does not.
  const std::size_t colon = line.find(": ");
  if (colon == std::string_view::npos || colon == 0) return false;
  for (char c : line.substr(0, colon)) {
    const bool word =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    if (!word) return false;
  }
  return true;
}

std::string first_line_of(const std::string& message) {
  // The trimmed subject line, used in the text passed to commit_index at the end of pick.
  return std::string(trim_whitespace(message.substr(0, message.find('\n'))));
}

Result<MergeOutcome> pick(const std::string& repo_path, const std::string& commit_id, PickKind kind,
                          bool note) {
  const bool reverting = kind == PickKind::Revert;
  const std::string operation = reverting ? "revert" : "cherry-pick";
  auto repo = open_repository(repo_path);
  if (!repo.ok()) return std::move(repo).error();
  git_repository* r = repo->get();
  GC_TRY(refuse_operation_in_progress(r, reverting ? "reverting" : "cherry-picking"));
  CommitPtr head = head_commit(r);
  // head_commit gives null on an unborn branch, where there is nothing to apply onto.
  if (head == nullptr) return Error("there is no commit on this branch to " + operation + " onto");

  git_object* object_raw = nullptr;
  // Any revision form is accepted; a failure is reported only as a bad revision, with libgit2's
  // error cleared.
  if (git_revparse_single(&object_raw, r, commit_id.c_str()) != 0) {
    git_error_clear();
    return Error("bad revision '" + commit_id + "'");
  }
  ObjectPtr object(object_raw);
  git_object* peeled_raw = nullptr;
  // Peeling lets a tag name stand for the commit it points at.
  if (const int rc = git_object_peel(&peeled_raw, object.get(), GIT_OBJECT_COMMIT); rc != 0)
    return libgit2_error(rc, operation + " " + commit_id);
  CommitPtr picked(reinterpret_cast<git_commit*>(peeled_raw));
  const std::string full_id = hex_of(*git_commit_id(picked.get()));
  // Merges are refused because mainline 0 is passed below, which only suits single-parent commits.
  if (git_commit_parentcount(picked.get()) > 1)
    return Error("commit " + full_id + " is a merge but no -m option was given");
  // A root commit can still be cherry-picked, but reverting one is refused.
  if (git_commit_parentcount(picked.get()) == 0 && reverting)
    return Error("cannot revert " + short_oid(*git_commit_id(picked.get())) +
                 ": it is the first commit of its history");

  git_tree* head_tree_raw = nullptr;
  if (const int rc = git_commit_tree(&head_tree_raw, head.get()); rc != 0)
    return libgit2_error(rc, operation);
  TreePtr head_tree(head_tree_raw);
  {
    git_index* raw = nullptr;
    if (const int rc = git_repository_index(&raw, r); rc != 0) return libgit2_error(rc);
    IndexPtr index(raw);
    // Force-rereads the index from disk so changes staged by another process are seen by the check
    // below.
    if (const int rc = git_index_read(index.get(), 1); rc != 0)
      return libgit2_error(rc, "read index");
    GC_TRY(refuse_staged_changes(r, index.get(), head_tree.get(), operation));
  }
  // Checked before anything is written, so a locked HEAD stops the operation with the working tree
  // untouched.
  GC_TRY(refuse_if_refs_locked(r, {"HEAD"}, "cannot " + operation));

  git_merge_options merge_options = GIT_MERGE_OPTIONS_INIT;
  git_index* merged_raw = nullptr;
  // Both calls build the result in a new in-memory index; the repository and working tree are not
  // changed yet.
  const int rc =
      reverting
          ? git_revert_commit(&merged_raw, r, picked.get(), head.get(), 0, &merge_options)
          : git_cherrypick_commit(&merged_raw, r, picked.get(), head.get(), 0, &merge_options);
  if (rc != 0) return libgit2_error(rc, operation);
  IndexPtr merged(merged_raw);
  const std::vector<std::string> conflicts = conflicted_paths(merged.get());
  // Only a conflict-free index can be written as a tree; if that tree equals HEAD's, e.g. when the
  // picked changes were already applied, the operation is refused.
  if (conflicts.empty()) {
    git_oid tree_id;
    if (const int wrc = git_index_write_tree_to(&tree_id, merged.get(), r); wrc != 0)
      return libgit2_error(wrc, operation);
    if (git_oid_equal(&tree_id, git_tree_id(head_tree.get()))) {
      return Error("nothing to " + operation + ": the changes of " +
                   short_oid(*git_commit_id(picked.get())) +
                   (reverting ? " are not in HEAD" : " are already in HEAD"));
    }
  }

  std::string message;
  const git_signature* author = nullptr;
  // A revert uses git's default message and keeps author null; a cherry-pick keeps the raw message
  // and the picked commit's author.
  if (reverting) {
    const char* summary = git_commit_summary(picked.get());
    message = "Revert \"" + std::string(summary != nullptr ? summary : "") +
              "\"\n\nThis reverts commit " + full_id + ".\n";
  } else {
    message = git_commit_message_raw(picked.get());
    if (note) message = with_cherry_pick_note(message, full_id);
    author = git_commit_author(picked.get());
  }
  // Labels for the conflict markers: HEAD's side, and the picked commit or, for a revert, its
  // parent.
  const std::string theirs_label = (reverting ? "parent of " : "") + commit_label(picked.get());
  // Applied before the conflict test, so the working tree gets the conflict markers too.
  GC_TRY(apply_merged_index(r, merged.get(), ConflictLabels{"HEAD", theirs_label}, operation));

  MergeOutcome outcome;
  outcome.step = reverting ? MergeStep::Revert : MergeStep::CherryPick;
  outcome.subject = commit_label(picked.get());
  if (!conflicts.empty()) {
    // These files mark the operation as in progress and prefill the commit message with the
    // conflicts listed; no commit is made and the reported commit stays HEAD.
    GC_TRY(write_git_file(r, reverting ? "REVERT_HEAD" : "CHERRY_PICK_HEAD", full_id + "\n"));
    GC_TRY(write_git_file(r, "MERGE_MSG", message + conflicts_note(conflicts)));
    outcome.result = MergeResult::Conflicts;
    outcome.commit = short_oid(*git_commit_id(head.get()));
    outcome.conflicts = conflicts.size();
    outcome.summary = (reverting ? "Reverting " : "Cherry-picking ") + commit_label(picked.get()) +
                      " stopped on " + std::to_string(conflicts.size()) + " conflicted file" +
                      (conflicts.size() == 1 ? "" : "s") +
                      ": resolve them and commit, or abort the " + operation;
    return outcome;
  }
  // A clean result is committed with HEAD as its only parent.
  auto id =
      commit_index(r, {head.get()}, author, message, operation + ": " + first_line_of(message));
  if (!id) return std::move(id).error();
  outcome.result = MergeResult::Merged;
  outcome.commit = short_oid(*id);
  outcome.summary = (reverting ? "Reverted " : "Cherry-picked ") + commit_label(picked.get()) +
                    " as " + outcome.commit;
  return outcome;
}

}  // namespace

std::string cherry_pick_note(const std::string& full_id) {
  return "(cherry picked from commit " + full_id + ")";
}

std::string with_cherry_pick_note(const std::string& message, const std::string& full_id) {
  // Trailing newlines and spaces are trimmed so the note lands right after the last text.
  std::string out = message;
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  // The last paragraph, unless it is the subject.
  const std::size_t gap = out.rfind("\n\n");
  // Without a blank line the message is only a subject, which is never taken as trailers.
  bool trailers = gap != std::string::npos;
  if (trailers) {
    std::string_view block = std::string_view(out).substr(gap + 2);
    while (!block.empty()) {
      const std::size_t end = block.find('\n');
      // Every line of the last paragraph must read as a trailer; one ordinary line makes it prose.
      if (!is_trailer_line(block.substr(0, end))) {
        trailers = false;
        break;
      }
      block = end == std::string_view::npos ? std::string_view() : block.substr(end + 1);
    }
  }
  // E.g. "Add y\n\nSigned-off-by: A" gets the note on the next line after the sign-off, while "Add
  // y" alone gets a blank line and then the note, each ending in a newline.
  out += trailers ? "\n" : "\n\n";
  out += cherry_pick_note(full_id) + "\n";
  return out;
}

Result<MergeOutcome> cherry_pick(const std::string& repo_path, const std::string& commit_id,
                                 bool note) {
  return pick(repo_path, commit_id, PickKind::CherryPick, note);
}

Result<MergeOutcome> revert_commit(const std::string& repo_path, const std::string& commit_id) {
  return pick(repo_path, commit_id, PickKind::Revert, false);
}

}  // namespace gitclient
