#include "engine/rebase_ops.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <vector>

#include "engine/commit_signing.h"
#include "engine/conflict_state.h"
#include "engine/op_helpers.h"
#include "engine/rebase_todo.h"
#include "engine/repository.h"
#include "support/git_error.h"
#include "support/git_handles.h"
#include "support/utf8.h"

namespace gitclient {
namespace {

namespace fs = std::filesystem;

// Only this backend's directory is created and removed here; the apply backend's rebase-apply is
// only looked for, to explain why there is nothing to act on.
constexpr const char* kStateDir = "rebase-merge/";

// ------------------------------------------------------------ state files

std::string git_dir(git_repository* r) {
  // git_repository_path names the git directory; a slash is added when missing so that state file
  // names can be appended directly, e.g. "/work/.git" becomes "/work/.git/".
  std::string dir = git_repository_path(r);
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir;
}

std::string state_dir(git_repository* r) {
  return git_dir(r) + kStateDir;
}

bool state_exists(git_repository* r) {
  struct stat st {};
  // Both the stat and the directory check must pass, so a plain file named rebase-merge counts as
  // no rebase.
  return stat(state_dir(r).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Why there is nothing to continue, skip or abort here: no rebase, or one
// run by git's apply backend (.git/rebase-apply), whose state is its own.
Error no_rebase_error(git_repository* r) {
  struct stat st {};
  if (stat((git_dir(r) + "rebase-apply").c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    return Error("this rebase was started with git's apply backend; finish it with git rebase");
  return Error("there is no rebase in progress")
      .with_words("git-text-there-is-no-rebase-in-progress");
}

std::optional<std::string> read_text(const std::string& path) {
  // Binary mode keeps line ends exactly as stored. A file that cannot be opened gives nullopt
  // while an empty file gives an empty string, so callers can tell a missing file from an empty
  // one, as the current-fixups check in continue_rebase does.
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

Status write_text(const std::string& path, const std::string& bytes) {
  // The bytes go to path + ".tmp" first and are then renamed over path, so the state file is
  // replaced in one step rather than rewritten in place.
  const std::string temporary = path + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << bytes;
    // The stream is closed before it is tested, so an error while flushing the last bytes is
    // reported too.
    out.close();
    if (!out) return Error("cannot write " + path);
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    // The temporary is removed when the rename fails, so no stray .tmp file is left in the state
    // directory.
    std::remove(temporary.c_str());
    return Error("cannot write " + path);
  }
  return {};
}

// The first line of a state file, without its line end.
std::optional<std::string> read_line(const std::string& path) {
  std::optional<std::string> text = read_text(path);
  if (!text) return std::nullopt;
  // With no line break the whole text is the line; an empty file gives an empty string, not
  // nullopt. "abc\r\n" gives "abc".
  std::string line = text->substr(0, text->find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

void remove_file(const std::string& path) {
  std::remove(path.c_str());
}

std::string hex(const git_oid& id) {
  // GIT_OID_HEXSZ hex digits plus the terminating zero.
  char buf[GIT_OID_HEXSZ + 1];
  git_oid_tostr(buf, sizeof buf, &id);
  return buf;
}

std::optional<git_oid> oid_in(const std::string& path) {
  const std::optional<std::string> line = read_line(path);
  if (!line) return std::nullopt;
  git_oid id{};
  // Only the first GIT_OID_HEXSZ characters are parsed, so text after the id on that line is
  // ignored; a shorter line or one that is not hex gives nullopt, and libgit2's error is cleared
  // so it is not reported by a later call.
  if (line->size() < GIT_OID_HEXSZ || git_oid_fromstrn(&id, line->data(), GIT_OID_HEXSZ) != 0) {
    git_error_clear();
    return std::nullopt;
  }
  return id;
}

// ------------------------------------------------------------ objects

Result<CommitPtr> lookup_commit(git_repository* r, const git_oid& id) {
  git_commit* raw = nullptr;
  if (const int rc = git_commit_lookup(&raw, r, &id); rc != 0)
    return libgit2_error(rc, "cannot read commit " + hex(id));
  return CommitPtr(raw);
}

// The commit a revision names (a branch, a remote-tracking branch, an id).
Result<CommitPtr> resolve_commit(git_repository* r, const std::string& revision,
                                 const std::string& what) {
  git_object* raw = nullptr;
  if (git_revparse_single(&raw, r, revision.c_str()) != 0) {
    git_error_clear();
    return Error("invalid " + what + " '" + utf8_lossy(revision) + "'");
  }
  ObjectPtr object(raw);
  git_object* peeled = nullptr;
  // Peeling lets a tag or a reference that ends at a commit resolve to that commit; both failures
  // give the same message.
  if (git_object_peel(&peeled, object.get(), GIT_OBJECT_COMMIT) != 0) {
    git_error_clear();
    return Error("invalid " + what + " '" + utf8_lossy(revision) + "'");
  }
  return CommitPtr(reinterpret_cast<git_commit*>(peeled));
}

std::string summary(git_commit* c) {
  const char* s = git_commit_summary(c);
  // A commit without a summary gives an empty string rather than a null pointer.
  return s != nullptr ? std::string(s) : std::string();
}

std::string message(git_commit* c) {
  const char* m = git_commit_message(c);
  return m != nullptr ? std::string(m) : std::string();
}

// "a6abee3 (topic one)": how git names a replayed commit in markers.
std::string commit_label(git_commit* c) {
  return short_oid(*git_commit_id(c)) + " (" + summary(c) + ")";
}

git_oid tree_id_of(git_commit* c) {
  return *git_commit_tree_id(c);
}

// Whether a commit changes nothing against its first parent.
bool starts_empty(git_commit* c) {
  // A root commit counts as empty only when its tree has no entries.
  if (git_commit_parentcount(c) == 0) {
    TreePtr tree;
    git_tree* raw = nullptr;
    if (git_commit_tree(&raw, c) != 0) return false;
    tree.reset(raw);
    return git_tree_entrycount(tree.get()) == 0;
  }
  const git_oid* parent = git_commit_parent_id(c, 0);
  git_commit* raw = nullptr;
  // A parent that cannot be read answers false, so the commit is then treated as one that changed
  // something.
  if (git_commit_lookup(&raw, git_commit_owner(c), parent) != 0) return false;
  CommitPtr p(raw);
  // Equal tree ids mean the commit left its parent's content unchanged.
  return git_oid_equal(git_commit_tree_id(p.get()), git_commit_tree_id(c));
}

Result<SignaturePtr> committer(git_repository* r) {
  git_signature* raw = nullptr;
  if (const int rc = git_signature_default(&raw, r); rc != 0)
    return libgit2_error(rc, "no committer identity — set user.name and user.email");
  return SignaturePtr(raw);
}

Result<SignaturePtr> dup_signature(const git_signature* sig) {
  git_signature* raw = nullptr;
  if (const int rc = git_signature_dup(&raw, sig); rc != 0) return libgit2_error(rc);
  return SignaturePtr(raw);
}

AuthorScript author_script_of(git_commit* c) {
  const git_signature* a = git_commit_author(c);
  // when.time is seconds since the epoch and when.offset the time zone offset in minutes, the two
  // values the author script records.
  return AuthorScript{a->name, a->email, static_cast<int64_t>(a->when.time), a->when.offset};
}

Result<git_oid> make_commit(git_repository* r, const git_signature* author, const std::string& text,
                            const char* encoding, const git_oid& tree_id,
                            const std::vector<const git_commit*>& parents) {
  // The committer is looked up first, so a missing identity fails before any object is made.
  auto who = committer(r);
  if (!who.ok()) return std::move(who).error();
  git_tree* raw_tree = nullptr;
  if (const int rc = git_tree_lookup(&raw_tree, r, &tree_id); rc != 0) return libgit2_error(rc);
  TreePtr tree(raw_tree);
  std::vector<const git_commit*> list = parents;
  git_buf buffer = GIT_BUF_INIT;
  // The commit is built as a buffer instead of being written at once, so that its exact bytes can
  // be signed before the object exists.
  if (const int rc = git_commit_create_buffer(&buffer, r, author, who->get(), encoding,
                                              text.c_str(), tree.get(), list.size(), list.data());
      rc != 0)
    return libgit2_error(rc, "cannot create the commit");
  const std::string payload(buffer.ptr, buffer.size);
  git_buf_dispose(&buffer);
  // Signed when commit.gpgSign asks for it, as git's rebase signs.
  std::optional<std::string> signature;
  if (signing_requested(r)) {
    const git_signature* c = who->get();
    auto signed_text =
        sign_commit_payload(r, payload, std::string(c->name) + " <" + c->email + ">", nullptr);
    if (!signed_text.ok()) return std::move(signed_text).error();
    signature = std::move(*signed_text);
  }
  git_oid id{};
  // Without a signature both the signature and its field name are null and the payload is stored
  // as built; with one it goes into the "gpgsig" header.
  if (const int rc = git_commit_create_with_signature(&id, r, payload.c_str(),
                                                      signature ? signature->c_str() : nullptr,
                                                      signature ? "gpgsig" : nullptr);
      rc != 0)
    return libgit2_error(rc, "cannot create the commit");
  return id;
}

Status set_head_detached(git_repository* r, const git_oid& id, const std::string& log) {
  git_reference* raw = nullptr;
  // Forcing over HEAD replaces even a symbolic HEAD, so afterwards HEAD is detached at `id` while
  // the branch it named stays where it was; the message goes to HEAD's reflog.
  if (const int rc = git_reference_create(&raw, r, "HEAD", &id, 1, log.c_str()); rc != 0)
    return libgit2_error(rc, "cannot move HEAD");
  git_reference_free(raw);
  return {};
}

Result<CommitPtr> current_head(git_repository* r) {
  CommitPtr head = head_commit(r);
  // head_commit gives null when HEAD names no commit; that becomes an error here.
  if (head == nullptr) return Error("HEAD does not name a commit");
  return head;
}

Result<git_oid> index_tree(git_repository* r) {
  git_index* raw = nullptr;
  if (const int rc = git_repository_index(&raw, r); rc != 0) return libgit2_error(rc);
  IndexPtr index(raw);
  // The index is reloaded from disk first, so changes staged by another program since it was last
  // loaded are part of the tree.
  git_index_read(index.get(), 0);
  git_oid id{};
  // The tree the next commit would hold, built from the index as it stands now.
  if (const int rc = git_index_write_tree(&id, index.get()); rc != 0) return libgit2_error(rc);
  return id;
}

// Which tracked files differ: in the working tree from the index, and in
// the index from HEAD (submodules left out, as git's rebase checks).
struct LocalChanges {
  bool unstaged = false;
  bool staged = false;
};

Result<LocalChanges> local_changes(git_repository* r) {
  git_status_options opts = GIT_STATUS_OPTIONS_INIT;
  opts.show = GIT_STATUS_SHOW_INDEX_AND_WORKDIR;
  opts.flags = GIT_STATUS_OPT_EXCLUDE_SUBMODULES;
  git_status_list* raw = nullptr;
  if (const int rc = git_status_list_new(&raw, r, &opts); rc != 0) return libgit2_error(rc);
  StatusListPtr list(raw);
  LocalChanges out;
  for (std::size_t i = 0, n = git_status_list_entrycount(list.get()); i < n; ++i) {
    const git_status_entry* e = git_status_byindex(list.get(), i);
    if (e == nullptr) continue;
    // Untracked files (GIT_STATUS_WT_NEW) are outside both masks, so a working tree with only new
    // untracked files reports neither unstaged nor staged changes.
    if ((e->status & (GIT_STATUS_WT_MODIFIED | GIT_STATUS_WT_DELETED | GIT_STATUS_WT_TYPECHANGE |
                      GIT_STATUS_WT_RENAMED)) != 0)
      out.unstaged = true;
    if ((e->status & (GIT_STATUS_INDEX_NEW | GIT_STATUS_INDEX_MODIFIED | GIT_STATUS_INDEX_DELETED |
                      GIT_STATUS_INDEX_RENAMED | GIT_STATUS_INDEX_TYPECHANGE)) != 0)
      out.staged = true;
  }
  return out;
}

Status checkout_commit(git_repository* r, git_commit* c, unsigned strategy) {
  git_checkout_options opts = GIT_CHECKOUT_OPTIONS_INIT;
  // Callers pass GIT_CHECKOUT_SAFE to move onto a commit without overwriting local changes, and
  // GIT_CHECKOUT_FORCE (skip, abort) to discard them.
  opts.checkout_strategy = strategy;
  if (const int rc = git_checkout_tree(r, reinterpret_cast<git_object*>(c), &opts); rc != 0)
    return libgit2_error(rc, "cannot check out " + short_oid(*git_commit_id(c)));
  return {};
}

// ------------------------------------------------------------ the todo list

struct State {
  // The state directory, with its trailing slash.
  std::string dir;
  // The commands still to run, the next one first.
  std::vector<TodoItem> todo;
  // The text of the done file, each command appended as it is taken from the list.
  std::string done;
  // How many commands have been taken from the list, counted against the total written to "end" at
  // the start.
  int msgnum = 0;
};

Result<State> load_state(git_repository* r) {
  State s;
  s.dir = state_dir(r);
  auto todo = parse_todo(read_text(s.dir + "git-rebase-todo").value_or(""));
  if (!todo.ok()) return std::move(todo).error();
  s.todo = std::move(*todo);
  s.done = read_text(s.dir + "done").value_or("");
  // A missing msgnum leaves 0, and so does text that atoi cannot read as a number.
  if (const auto num = read_line(s.dir + "msgnum")) s.msgnum = std::atoi(num->c_str());
  return s;
}

Status save_state(const State& s) {
  GC_TRY(write_text(s.dir + "git-rebase-todo", format_todo(s.todo)));
  GC_TRY(write_text(s.dir + "done", s.done));
  return write_text(s.dir + "msgnum", std::to_string(s.msgnum) + "\n");
}

// The last command done, when it can be read.
std::optional<TodoItem> last_done(const State& s) {
  // The done text is parsed afresh on each call; an empty or unparseable done gives nullopt, which
  // continue_rebase treats as having no previous command.
  auto items = parse_todo(s.done);
  if (!items.ok() || items->empty()) return std::nullopt;
  return items->back();
}

bool is_chain(TodoAction a) {
  return a == TodoAction::Squash || a == TodoAction::Fixup;
}

// Files of a stop, which the next step removes.
void clear_stop(git_repository* r) {
  const std::string dir = state_dir(r);
  // The stop files in the state directory, then the ones git keeps beside HEAD; remove_file's
  // result is not checked, so a missing file is simply passed over.
  for (const char* name : {"author-script", "message", "stopped-sha", "amend", "patch"})
    remove_file(dir + name);
  for (const char* name :
       {"REBASE_HEAD", "MERGE_MSG", "SQUASH_MSG", "AUTO_MERGE", "CHERRY_PICK_HEAD"})
    remove_file(git_dir(r) + name);
}

void clear_chain(git_repository* r) {
  const std::string dir = state_dir(r);
  // Removed whenever a command outside a chain runs and when the list ends, so the next squash or
  // fixup starts a new chain with extend_chain's count at 1.
  remove_file(dir + "current-fixups");
  remove_file(dir + "message-squash");
  remove_file(dir + "message-fixup");
}

std::string commented(const std::string& text) {
  std::string out;
  std::size_t start = 0;
  // Each line gets "# ", an empty line just "#"; "fix\n\nbody" becomes "# fix\n#\n# body\n", and a
  // final line break adds no extra line.
  while (start < text.size()) {
    std::size_t eol = text.find('\n', start);
    if (eol == std::string::npos) eol = text.size();
    const std::string line = text.substr(start, eol - start);
    out += line.empty() ? "#\n" : "# " + line + "\n";
    start = eol + 1;
  }
  return out;
}

// Adds `c` to the squash chain on top of HEAD (`head`), composing the
// message as git does in message-squash, and returns the chain's message.
Result<std::string> extend_chain(git_repository* r, git_commit* head, git_commit* c,
                                 TodoAction action) {
  const std::string dir = state_dir(r);
  // A missing file reads as empty here, which restarts the chain below.
  std::string fixups = read_text(dir + "current-fixups").value_or("");
  std::string composed = read_text(dir + "message-squash").value_or("");
  // current-fixups: one "action id" line per commit melded so far, without
  // a final line break, as git writes it.
  while (!fixups.empty() && fixups.back() == '\n') fixups.pop_back();
  int count = 1;
  // One line in current-fixups already means two commits in the chain, HEAD's and that one; each
  // further line break adds one more. "squash a" gives 1 + 1 + 0 = 2.
  if (!fixups.empty())
    count += 1 + static_cast<int>(std::count(fixups.begin(), fixups.end(), '\n'));
  // A chain without both files starts over: HEAD's own message becomes the first one, and the line
  // below raises the count to 2 for `c`.
  if (fixups.empty() || composed.empty()) {
    count = 1;
    fixups.clear();
    composed = "# This is the 1st commit message:\n\n" + message(head);
  }
  // The number of this commit's message: the first squash after a pick is #2, the next #3.
  ++count;
  const std::string text = message(c);
  if (!composed.empty() && composed.back() != '\n') composed += '\n';
  // A squash keeps its message for the combined commit, while a fixup's goes in as comment lines
  // under a "will be skipped" heading.
  if (action == TodoAction::Squash) {
    composed += "\n# This is the commit message #" + std::to_string(count) + ":\n\n" + text;
  } else {
    composed += "\n# The commit message #" + std::to_string(count) + " will be skipped:\n\n" +
                commented(text);
  }
  if (!fixups.empty()) fixups += '\n';
  // One "action id" line per melded commit, the id written in full.
  fixups += std::string(todo_action_name(action)) + " " + hex(*git_commit_id(c));
  // The first line counts the commits, as git's does.
  std::string body = composed;
  // A heading left by an earlier call is dropped before the new one is put on, so the message has
  // a single heading, e.g. "# This is a combination of 3 commits." on the third commit.
  if (body.starts_with("# This is a combination of")) body = body.substr(body.find('\n') + 1);
  composed = "# This is a combination of " + std::to_string(count) + " commits.\n" + body;
  GC_TRY(write_text(dir + "current-fixups", fixups));
  GC_TRY(write_text(dir + "message-squash", composed));
  // message-squash keeps the comment lines, while the returned message, used as the commit's text,
  // is passed through strip_message.
  return strip_message(composed);
}

// Replaces HEAD by a commit of `tree` with HEAD's parents and author.
Status amend_head(git_repository* r, const git_oid& tree, const std::string& text,
                  const std::string& log) {
  auto head = current_head(r);
  if (!head.ok()) return std::move(head).error();
  // The parent commits are kept owned in `owners` while `parents` lends their raw pointers to
  // make_commit, so they stay valid until the new commit exists.
  std::vector<CommitPtr> owners;
  std::vector<const git_commit*> parents;
  for (unsigned i = 0; i < git_commit_parentcount(head->get()); ++i) {
    git_commit* raw = nullptr;
    if (const int rc = git_commit_parent(&raw, head->get(), i); rc != 0) return libgit2_error(rc);
    owners.emplace_back(raw);
    parents.push_back(raw);
  }
  // The new commit keeps HEAD's author and message encoding, gets a fresh committer, and replaces
  // HEAD's message with `text`.
  auto id = make_commit(r, git_commit_author(head->get()), text,
                        git_commit_message_encoding(head->get()), tree, parents);
  if (!id.ok()) return std::move(id).error();
  return set_head_detached(r, *id, log);
}

// Records a stop at `c` (a conflict, or an `edit`/`reword` whose commit is
// `made`): what git writes for `git rebase --continue` to pick up.
Status write_stop(git_repository* r, git_commit* c, const git_oid* made) {
  const std::string dir = state_dir(r);
  // REBASE_HEAD and stopped-sha both hold the full id of the commit stopped at, with a line break.
  const std::string id = hex(*git_commit_id(c)) + "\n";
  GC_TRY(write_text(git_dir(r) + "REBASE_HEAD", id));
  GC_TRY(write_text(dir + "stopped-sha", id));
  GC_TRY(write_text(dir + "author-script", format_author_script(author_script_of(c))));
  GC_TRY(write_text(dir + "message", message(c) + "\n"));
  // An edit or reword stop only records in "amend" the commit the user may amend, and returns
  // before MERGE_MSG is written.
  if (made != nullptr) return write_text(dir + "amend", hex(*made) + "\n");
  // MERGE_MSG: the message and the conflicted paths as comments.
  std::string merge_msg = message(c);
  if (!merge_msg.empty() && merge_msg.back() != '\n') merge_msg += '\n';
  merge_msg += "\n# Conflicts:\n";
  git_index* raw = nullptr;
  if (git_repository_index(&raw, r) == 0) {
    IndexPtr index(raw);
    // A set lists each conflicted path once, sorted, even when it has entries at several stages,
    // e.g. a file at stages 1, 2 and 3 is listed once.
    std::set<std::string> paths;
    for (std::size_t i = 0, n = git_index_entrycount(index.get()); i < n; ++i) {
      const git_index_entry* e = git_index_get_byindex(index.get(), i);
      if (e != nullptr && GIT_INDEX_ENTRY_STAGE(e) != 0) paths.insert(e->path);
    }
    for (const std::string& p : paths) merge_msg += "#\t" + p + "\n";
  }
  // An index that cannot be opened leaves MERGE_MSG with its "# Conflicts:" heading and no paths;
  // the error is cleared so it is not reported later.
  git_error_clear();
  return write_text(git_dir(r) + "MERGE_MSG", merge_msg);
}

// Removes the state and puts HEAD back on the rebased branch.
Status finish(git_repository* r) {
  const std::string dir = state_dir(r);
  // With no head-name file the text does not start with "refs/heads/", so no branch is touched and
  // HEAD stays detached at the result.
  const std::string head_name = read_line(dir + "head-name").value_or("detached HEAD");
  const std::optional<git_oid> onto = oid_in(dir + "onto");
  auto head = current_head(r);
  if (!head.ok()) return std::move(head).error();
  if (head_name.starts_with("refs/heads/")) {
    // The branch is forced to HEAD's commit before HEAD is made symbolic again, so when HEAD names
    // the branch it already resolves to the rebased commit.
    const git_oid id = *git_commit_id(head->get());
    git_reference* raw = nullptr;
    const std::string log =
        "rebase (finish): " + head_name + " onto " + (onto ? hex(*onto) : std::string());
    if (const int rc = git_reference_create(&raw, r, head_name.c_str(), &id, 1, log.c_str());
        rc != 0)
      return libgit2_error(rc, "cannot update " + head_name);
    git_reference_free(raw);
    const std::string back = "rebase (finish): returning to " + head_name;
    if (const int rc =
            git_reference_symbolic_create(&raw, r, "HEAD", head_name.c_str(), 1, back.c_str());
        rc != 0)
      return libgit2_error(rc, "cannot return to " + head_name);
    git_reference_free(raw);
  }
  clear_stop(r);
  std::error_code ec;
  // The state directory goes last, and a failure to remove it is not reported.
  fs::remove_all(dir, ec);
  return {};
}

// Runs the commands left in the todo list until one stops or none is left.
Status run_todo(git_repository* r) {
  // The state is read from disk on every call, so whichever entry point calls this works from what
  // the files hold.
  auto loaded = load_state(r);
  if (!loaded.ok()) return std::move(loaded).error();
  State s = std::move(*loaded);
  while (!s.todo.empty()) {
    // The front item is resolved before it is erased, so an unknown id returns with the list
    // unchanged and nothing saved.
    const TodoItem item = s.todo.front();
    auto target = resolve_commit(r, item.id, "commit");
    if (!target.ok()) return std::move(target).error();
    git_commit* c = target->get();
    s.todo.erase(s.todo.begin());
    s.done += format_todo({TodoItem{item.action, hex(*git_commit_id(c)), item.subject}});
    ++s.msgnum;
    // The state is saved before the command acts, so a stop or a failure later in this pass leaves
    // the command counted as done; only the failed cherry-pick below undoes this.
    GC_TRY(save_state(s));
    // A drop is only recorded in done; nothing is applied.
    if (item.action == TodoAction::Drop) continue;
    // A command outside a chain ends any chain before it, so a following squash starts fresh.
    if (!is_chain(item.action)) clear_chain(r);

    auto head = current_head(r);
    if (!head.ok()) return std::move(head).error();
    const std::string log =
        "rebase (" + std::string(todo_action_name(item.action)) + "): " + summary(c);
    // Only edit and reword stop after a clean apply; pick, squash and fixup go on to the next
    // command.
    const bool stops = item.action == TodoAction::Edit || item.action == TodoAction::Reword;

    // A commit whose parent is HEAD already is reused as it is.
    if (!is_chain(item.action) && git_commit_parentcount(c) == 1 &&
        git_oid_equal(git_commit_parent_id(c, 0), git_commit_id(head->get()))) {
      GC_TRY(checkout_commit(r, c, GIT_CHECKOUT_SAFE));
      GC_TRY(set_head_detached(r, *git_commit_id(c), log));
      // The stop names `c` itself as the commit to amend.
      if (stops) return write_stop(r, c, git_commit_id(c));
      continue;
    }

    // Conflict markers show "HEAD" for the rebased side and, e.g., "a6abee3 (topic one)" for the
    // picked one.
    const std::string ours = "HEAD";
    const std::string theirs = commit_label(c);
    const std::string base = "parent of " + theirs;
    git_cherrypick_options opts = GIT_CHERRYPICK_OPTIONS_INIT;
    // GIT_CHECKOUT_SAFE will not overwrite local changes, and GIT_CHECKOUT_ALLOW_CONFLICTS writes
    // conflicted files with markers instead of failing the pick.
    opts.checkout_opts.checkout_strategy = GIT_CHECKOUT_SAFE | GIT_CHECKOUT_ALLOW_CONFLICTS;
    opts.checkout_opts.our_label = ours.c_str();
    opts.checkout_opts.their_label = theirs.c_str();
    opts.checkout_opts.ancestor_label = base.c_str();
    if (const int rc = git_cherrypick(r, c, &opts); rc != 0) {
      Error failure = libgit2_error(rc, "could not apply " + theirs);
      // Nothing was applied: the command waits in the list again.
      remove_file(git_dir(r) + "CHERRY_PICK_HEAD");
      remove_file(git_dir(r) + "MERGE_MSG");
      // The bookkeeping is undone: the item goes back to the front, its entry leaves done, msgnum
      // drops by one, and all of it is saved, so the next continue runs the command again.
      s.todo.insert(s.todo.begin(), item);
      auto done = parse_todo(s.done);
      if (done.ok() && !done->empty()) {
        done->pop_back();
        s.done = format_todo(*done);
      }
      --s.msgnum;
      GC_TRY(save_state(s));
      return failure;
    }
    // git_cherrypick leaves its own CHERRY_PICK_HEAD and MERGE_MSG; they are removed so that only
    // the rebase's state remains, and write_stop writes MERGE_MSG again where it is needed.
    remove_file(git_dir(r) + "CHERRY_PICK_HEAD");
    remove_file(git_dir(r) + "MERGE_MSG");

    git_index* raw_index = nullptr;
    if (const int rc = git_repository_index(&raw_index, r); rc != 0) return libgit2_error(rc);
    IndexPtr index(raw_index);
    if (git_index_has_conflicts(index.get())) {
      GC_TRY(write_stop(r, c, nullptr));
      // Outside a chain, a conflict stop returns success: the stop is recorded in the files and is
      // not an error.
      if (!is_chain(item.action)) return {};
      // Within a squash chain git records the chain so far and the message
      // it composes, and marks HEAD for amending.
      auto text = extend_chain(r, head->get(), c, item.action);
      if (!text.ok()) return std::move(text).error();
      // The full composed text, comment lines included, is read back from message-squash because
      // extend_chain returns it stripped.
      const std::string composed = read_text(s.dir + "message-squash").value_or("");
      GC_TRY(write_text(s.dir + "message", composed));
      GC_TRY(write_text(git_dir(r) + "MERGE_MSG", composed));
      if (item.action == TodoAction::Squash)
        GC_TRY(write_text(git_dir(r) + "SQUASH_MSG", composed));
      // "amend" names HEAD, the commit the chain will replace once the conflict is resolved.
      return write_text(s.dir + "amend", hex(*git_commit_id(head->get())) + "\n");
    }
    auto tree = index_tree(r);
    if (!tree.ok()) return std::move(tree).error();

    if (is_chain(item.action)) {
      auto text = extend_chain(r, head->get(), c, item.action);
      if (!text.ok()) return std::move(text).error();
      // A squash or fixup replaces HEAD by a commit of the combined tree and message, keeping
      // HEAD's author and parents, so the chain stays one commit.
      GC_TRY(amend_head(r, *tree, *text, log));
      continue;
    }
    const git_oid head_tree = tree_id_of(head->get());
    // A commit whose change is already in HEAD (same tree) is dropped, being in done already; a
    // commit that was empty to begin with is still committed.
    if (git_oid_equal(&*tree, &head_tree) && !starts_empty(c)) continue;  // became empty
    // The replayed commit always gets the single parent HEAD, even when `c` had none.
    const git_commit* parent = head->get();
    auto made = make_commit(r, git_commit_author(c), message(c), git_commit_message_encoding(c),
                            *tree, {parent});
    if (!made.ok()) {
      // Applied but not committed (a signer failed): stopped here, the
      // next continue commits it.
      GC_TRY(write_stop(r, c, nullptr));
      return std::move(made).error();
    }
    GC_TRY(set_head_detached(r, *made, log));
    // An edit or reword stops after its commit is made, naming the new commit as the one to amend.
    if (stops) return write_stop(r, c, &*made);
  }
  // An empty list ends any chain and puts HEAD back on the branch.
  clear_chain(r);
  return finish(r);
}

// ------------------------------------------------------------ starting

Status refuse_to_start(git_repository* r) {
  // Any state other than none is refused; the rebase states get their own message so callers can
  // tell it apart.
  switch (git_repository_state(r)) {
    case GIT_REPOSITORY_STATE_NONE:
      break;
    case GIT_REPOSITORY_STATE_REBASE:
    case GIT_REPOSITORY_STATE_REBASE_INTERACTIVE:
    case GIT_REPOSITORY_STATE_REBASE_MERGE:
    case GIT_REPOSITORY_STATE_APPLY_MAILBOX_OR_REBASE:
      return Error("cannot rebase: a rebase is already in progress")
          .with_words("git-error-rebase-in-progress");
    default:
      return Error(
          "cannot rebase: a merge, cherry-pick or revert is in progress; finish or abort it first");
  }
  GC_TRY(refuse_while_conflicted(r, "rebasing"));
  // A rebase needs an existing branch to record in head-name and to move at the end, so an unborn
  // or detached HEAD is refused.
  if (git_repository_head_unborn(r) == 1)
    return Error("cannot rebase: the current branch has no commits yet")
        .with_words("git-error-rebase-unborn");
  if (git_repository_head_detached(r) == 1)
    return Error("cannot rebase: HEAD is detached; check out a branch first")
        .with_words("git-error-rebase-detached");
  // Clears whatever error those probes may have left before the next checks report their own.
  git_error_clear();
  GC_TRY(refuse_if_index_locked(r, "cannot rebase"));
  auto changes = local_changes(r);
  if (!changes.ok()) return std::move(changes).error();
  // Unstaged changes are checked before staged ones, so a tree with both reports the unstaged
  // message.
  if (changes->unstaged)
    return Error("cannot rebase: you have unstaged changes")
        .with_words("git-error-rebase-unstaged");
  if (changes->staged)
    return Error("cannot rebase: your index contains uncommitted changes")
        .with_words("git-error-rebase-staged");
  return {};
}

// Writes the state of a new rebase of the current branch onto `onto` with
// `items` (full ids), checks `onto` out and runs the list.
Status start(git_repository* r, git_commit* onto, const std::string& onto_name,
             const std::vector<TodoItem>& items, bool interactive) {
  git_reference* raw_head = nullptr;
  if (const int rc = git_repository_head(&raw_head, r); rc != 0) return libgit2_error(rc);
  ReferencePtr head_ref(raw_head);
  // The branch, e.g. "refs/heads/topic", and its commit, which abort_rebase returns to and which
  // ORIG_HEAD records.
  const std::string head_name = git_reference_name(head_ref.get());
  const git_oid orig = *git_reference_target(head_ref.get());

  const std::string dir = state_dir(r);
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return Error("cannot create " + dir);
  // The writes run in a lambda so that the first failure reaches the single cleanup below.
  Status written = [&]() -> Status {
    GC_TRY(write_text(dir + "head-name", head_name + "\n"));
    GC_TRY(write_text(dir + "onto", hex(*git_commit_id(onto)) + "\n"));
    GC_TRY(write_text(dir + "orig-head", hex(orig) + "\n"));
    // "interactive" is written for both kinds of rebase; drop_redundant_commits only for
    // rebase_onto's.
    GC_TRY(write_text(dir + "interactive", ""));
    if (!interactive) GC_TRY(write_text(dir + "drop_redundant_commits", ""));
    GC_TRY(write_text(dir + "git-rebase-todo", format_todo(items)));
    GC_TRY(write_text(dir + "git-rebase-todo.backup", format_todo(items)));
    GC_TRY(write_text(dir + "done", ""));
    // "end" holds the number of commands, against which msgnum counts progress.
    GC_TRY(write_text(dir + "end", std::to_string(items.size()) + "\n"));
    return {};
  }();
  // The checkout runs only after every file is written; when either fails the whole directory
  // goes, so no half-written rebase is left behind.
  if (written.ok()) written = checkout_commit(r, onto, GIT_CHECKOUT_SAFE);
  if (!written.ok()) {
    fs::remove_all(dir, ec);
    return written;
  }
  git_reference* orig_ref = nullptr;
  // ORIG_HEAD is set where possible; its failure is ignored and its error cleared.
  if (git_reference_create(&orig_ref, r, "ORIG_HEAD", &orig, 1, nullptr) == 0)
    git_reference_free(orig_ref);
  git_error_clear();
  // HEAD is detached at `onto` only after its files are checked out; the branch ref stays at its
  // old commit until finish.
  GC_TRY(set_head_detached(r, *git_commit_id(onto), "rebase (start): checkout " + onto_name));
  return run_todo(r);
}

int count_merges(git_repository* r, const git_oid& from, const git_oid& hide) {
  git_revwalk* raw = nullptr;
  // Any failure counts as no merges, as does a commit that cannot be read.
  if (git_revwalk_new(&raw, r) != 0) return 0;
  RevwalkPtr walk(raw);
  git_revwalk_push(walk.get(), &from);
  git_revwalk_hide(walk.get(), &hide);
  int merges = 0;
  git_oid id{};
  while (git_revwalk_next(&id, walk.get()) == 0) {
    git_commit* c = nullptr;
    if (git_commit_lookup(&c, r, &id) != 0) continue;
    if (git_commit_parentcount(c) > 1) ++merges;
    git_commit_free(c);
  }
  git_error_clear();
  return merges;
}

// The patch id of a commit's change against its first parent.
std::optional<std::string> patch_id(git_repository* r, git_commit* c) {
  git_tree* raw_tree = nullptr;
  if (git_commit_tree(&raw_tree, c) != 0) return std::nullopt;
  TreePtr tree(raw_tree);
  TreePtr parent_tree;
  // A root commit is diffed against no tree, so each of its files counts as added.
  if (git_commit_parentcount(c) > 0) {
    git_commit* raw_parent = nullptr;
    if (git_commit_parent(&raw_parent, c, 0) != 0) return std::nullopt;
    CommitPtr parent(raw_parent);
    git_tree* raw_ptree = nullptr;
    if (git_commit_tree(&raw_ptree, parent.get()) != 0) return std::nullopt;
    parent_tree.reset(raw_ptree);
  }
  git_diff* raw_diff = nullptr;
  if (git_diff_tree_to_tree(&raw_diff, r, parent_tree.get(), tree.get(), nullptr) != 0)
    return std::nullopt;
  DiffPtr diff(raw_diff);
  git_oid id{};
  // Any failure gives nullopt, so that commit is neither matched nor left out by patch id.
  if (git_diff_patchid(&id, diff.get(), nullptr) != 0) return std::nullopt;
  return hex(id);
}

}  // namespace

namespace {

// The picks of the commits of `tip` that `hidden` lacks, oldest first, as
// git's default todo list has them: merge commits are left out, and so is
// every commit `skip` names.
template <typename Skip>
Result<std::vector<TodoItem>> picks_between(git_repository* r, const git_oid& tip,
                                            const git_oid& hidden, Skip skip) {
  std::vector<TodoItem> items;
  git_revwalk* raw = nullptr;
  if (const int rc = git_revwalk_new(&raw, r); rc != 0) return libgit2_error(rc);
  RevwalkPtr walk(raw);
  // Topological order reversed puts parents before children: with O hidden and O-A-B-C, the list
  // is pick A, pick B, pick C.
  git_revwalk_sorting(walk.get(), GIT_SORT_TOPOLOGICAL | GIT_SORT_REVERSE);
  git_revwalk_push(walk.get(), &tip);
  git_revwalk_hide(walk.get(), &hidden);
  git_oid id{};
  while (git_revwalk_next(&id, walk.get()) == 0) {
    auto c = lookup_commit(r, id);
    if (!c.ok()) return std::move(c).error();
    // Merge commits and the commits `skip` names get no line, but the walk still goes through them
    // to their parents.
    if (git_commit_parentcount(c->get()) > 1 || skip(c->get())) continue;
    items.push_back(TodoItem{TodoAction::Pick, hex(id), summary(c->get())});
  }
  // The walk ends with an iteration-over code, whose error is cleared.
  git_error_clear();
  return items;
}

}  // namespace

Status rebase_onto(const std::string& repo_path, const std::string& upstream_ref) {
  auto repo = open_repository(repo_path);
  if (!repo.ok()) return std::move(repo).error();
  git_repository* r = repo->get();
  GC_TRY(refuse_to_start(r));
  auto upstream = resolve_commit(r, upstream_ref, "upstream");
  if (!upstream.ok()) return std::move(upstream).error();
  auto head = current_head(r);
  if (!head.ok()) return std::move(head).error();
  const git_oid head_id = *git_commit_id(head->get());
  const git_oid up_id = *git_commit_id(upstream->get());

  git_oid base{};
  // Unrelated histories have no merge base; the rebase then goes on with `related` false and every
  // commit of HEAD not reachable from upstream picked.
  const bool related = git_merge_base(&base, r, &head_id, &up_id) == 0;
  git_error_clear();
  // Upstream being an ancestor of HEAD with no merges in between means nothing would change; with
  // merges the rebase goes on and replays their commits without the merges.
  if (related && git_oid_equal(&base, &up_id) && count_merges(r, head_id, up_id) == 0)
    return {};  // up to date

  // What upstream already has, by patch id.
  std::set<std::string> upstream_patches;
  {
    git_revwalk* raw = nullptr;
    if (const int rc = git_revwalk_new(&raw, r); rc != 0) return libgit2_error(rc);
    RevwalkPtr walk(raw);
    git_revwalk_push(walk.get(), &up_id);
    git_revwalk_hide(walk.get(), &head_id);
    git_oid id{};
    while (git_revwalk_next(&id, walk.get()) == 0) {
      auto c = lookup_commit(r, id);
      if (!c.ok() || git_commit_parentcount(c->get()) > 1) continue;
      if (auto p = patch_id(r, c->get())) upstream_patches.insert(*p);
    }
  }
  auto items = picks_between(r, head_id, up_id, [&](git_commit* c) {
    // With no upstream patches no patch id is computed for HEAD's commits.
    if (upstream_patches.empty()) return false;
    const auto p = patch_id(r, c);
    return p && upstream_patches.count(*p) != 0;
  });
  if (!items.ok()) return std::move(items).error();
  // An empty list still starts the rebase: run_todo finishes at once and the branch moves to
  // upstream.
  return start(r, upstream->get(), upstream_ref, *items, false);
}

Status interactive_rebase(const std::string& repo_path, const std::string& base,
                          const std::string& todo, const std::string& expected_head) {
  auto repo = open_repository(repo_path);
  if (!repo.ok()) return std::move(repo).error();
  git_repository* r = repo->get();
  GC_TRY(refuse_to_start(r));
  auto onto = resolve_commit(r, base, "base");
  if (!onto.ok()) return std::move(onto).error();
  auto head = current_head(r);
  if (!head.ok()) return std::move(head).error();
  const git_oid head_id = *git_commit_id(head->get());
  const git_oid base_id = *git_commit_id(onto->get());
  // An empty expected_head skips the check; otherwise it must equal HEAD's full id, as
  // rebase_plan_head gives it.
  if (!expected_head.empty() && hex(head_id) != expected_head)
    return Error("cannot rebase: the branch has moved since the list was made; make it again");
  // The base may be HEAD itself or one of its ancestors; any other commit is refused.
  if (!git_oid_equal(&head_id, &base_id) && git_graph_descendant_of(r, &head_id, &base_id) != 1) {
    git_error_clear();
    return Error("cannot rebase: " + short_oid(base_id) + " is not an ancestor of HEAD");
  }
  auto parsed = parse_todo(todo);
  if (!parsed.ok()) return std::move(parsed).error();
  std::vector<TodoItem> items;
  bool picked = false;
  // Each item is a copy whose id is rewritten to the full id and whose subject is taken from the
  // commit, whatever the list said.
  for (TodoItem item : *parsed) {
    auto c = resolve_commit(r, item.id, "commit");
    if (!c.ok()) return std::move(c).error().context("the todo list names an unknown commit");
    if (git_commit_parentcount(c->get()) > 1)
      return Error("cannot pick " + short_oid(*git_commit_id(c->get())) + ": it is a merge commit");
    // A squash or fixup needs an earlier command that is not a drop: "drop A, squash B" is refused
    // because B would have nothing to meld into.
    if (is_chain(item.action) && !picked)
      return Error("cannot '" + std::string(todo_action_name(item.action)) +
                   "' without a previous commit");
    if (item.action != TodoAction::Drop) picked = true;
    item.id = hex(*git_commit_id(c->get()));
    item.subject = summary(c->get());
    items.push_back(std::move(item));
  }
  // Only an empty list is refused; a list of drops alone still runs.
  if (items.empty()) return Error("nothing to do").with_words("git-error-nothing-to-do");
  return start(r, onto->get(), base, items, true);
}

Result<std::vector<TodoItem>> interactive_rebase_plan(const std::string& repo_path,
                                                      const std::string& base) {
  auto repo = open_repository(repo_path);
  if (!repo.ok()) return std::move(repo).error();
  git_repository* r = repo->get();
  GC_TRY(refuse_to_start(r));
  auto onto = resolve_commit(r, base, "base");
  if (!onto.ok()) return std::move(onto).error();
  auto head = current_head(r);
  if (!head.ok()) return std::move(head).error();
  const git_oid head_id = *git_commit_id(head->get());
  const git_oid base_id = *git_commit_id(onto->get());
  if (!git_oid_equal(&head_id, &base_id) && git_graph_descendant_of(r, &head_id, &base_id) != 1) {
    git_error_clear();
    return Error("cannot rebase: " + short_oid(base_id) + " is not an ancestor of HEAD");
  }
  // The plan skips nothing but merge commits, so commits already in another branch are listed too.
  return picks_between(r, head_id, base_id, [](git_commit*) { return false; });
}

std::optional<std::string> rebase_plan_head(const std::string& repo_path) {
  auto repo = open_repository(repo_path);
  // Any failure to open the repository or read HEAD gives nullopt rather than an error.
  if (!repo.ok()) return std::nullopt;
  const CommitPtr head = head_commit(repo->get());
  if (head == nullptr) return std::nullopt;
  return hex(*git_commit_id(head.get()));
}

Status continue_rebase(const std::string& repo_path) {
  auto repo = open_repository(repo_path);
  if (!repo.ok()) return std::move(repo).error();
  git_repository* r = repo->get();
  if (!state_exists(r)) return no_rebase_error(r);
  // Conflicts must be resolved first; staged changes are allowed because staging is how a
  // resolution or an amendment is handed over.
  GC_TRY(refuse_while_conflicted(r, "continuing the rebase"));
  GC_TRY(refuse_if_index_locked(r, "cannot continue the rebase"));
  auto changes = local_changes(r);
  if (!changes.ok()) return std::move(changes).error();
  if (changes->unstaged)
    return Error("cannot continue the rebase: you have unstaged changes; stage or discard them")
        .with_words("git-error-continue-unstaged");
  auto loaded = load_state(r);
  if (!loaded.ok()) return std::move(loaded).error();
  const std::string dir = state_dir(r);
  auto head = current_head(r);
  if (!head.ok()) return std::move(head).error();
  auto tree = index_tree(r);
  if (!tree.ok()) return std::move(tree).error();
  const git_oid head_tree = tree_id_of(head->get());
  // Staged means the index's tree differs from HEAD's tree.
  const bool staged = !git_oid_equal(&*tree, &head_tree);
  const std::optional<TodoItem> last = last_done(*loaded);

  const std::optional<git_oid> stopped_at = oid_in(dir + "stopped-sha");
  // Checked before "amend" because a conflict in a chain writes "amend" too and must instead amend
  // HEAD with the chain's message.
  if (last && is_chain(last->action) && stopped_at && read_text(dir + "current-fixups")) {
    // A squash or fixup that stopped on a conflict: HEAD takes the
    // resolution and the chain's message.
    const std::string text = strip_message(read_text(dir + "message-squash").value_or(""));
    // With an empty composed message HEAD's own message is kept.
    GC_TRY(amend_head(r, *tree, text.empty() ? message(head->get()) : text,
                      "rebase (continue): " + std::string(todo_action_name(last->action))));
  } else if (const std::optional<git_oid> amend = oid_in(dir + "amend")) {
    // At an edit or reword stop, staged changes amend HEAD while HEAD is still the stopped commit;
    // once the user has made another commit, more staged changes are refused, and with nothing
    // staged the list just goes on.
    if (staged) {
      if (!git_oid_equal(&*amend, git_commit_id(head->get())))
        return Error("cannot continue the rebase: you have staged changes; commit them first")
            .with_words("git-error-continue-staged");
      GC_TRY(amend_head(r, *tree, message(head->get()), "rebase (continue): amend"));
    }
  } else if (const std::optional<git_oid> stopped = oid_in(dir + "stopped-sha")) {
    auto c = lookup_commit(r, *stopped);
    if (!c.ok()) return std::move(c).error();
    const std::string log = "rebase (continue): " + summary(c->get());
    if (staged) {
      SignaturePtr author;
      // The author from the author script is preferred; a missing or unreadable script falls back
      // to the stopped commit's author.
      if (const auto script = read_text(dir + "author-script")) {
        if (const auto a = parse_author_script(*script)) {
          git_signature* raw = nullptr;
          if (git_signature_new(&raw, a->name.c_str(), a->email.c_str(), a->time,
                                a->offset_minutes) == 0)
            author.reset(raw);
          git_error_clear();
        }
      }
      if (author == nullptr) {
        auto dup = dup_signature(git_commit_author(c->get()));
        if (!dup.ok()) return std::move(dup).error();
        author = std::move(*dup);
      }
      std::string text;
      // MERGE_MSG may have been edited during the stop; its stripped text is used, and the
      // original message when that is empty.
      if (const auto merge_msg = read_text(git_dir(r) + "MERGE_MSG"))
        text = strip_message(*merge_msg);
      if (text.empty()) text = message(c->get());
      const git_commit* parent = head->get();
      auto made = make_commit(r, author.get(), text, git_commit_message_encoding(c->get()), *tree,
                              {parent});
      if (!made.ok()) return std::move(made).error();
      GC_TRY(set_head_detached(r, *made, log));
      // A conflict in an edit or reword, once committed, stops again as that command would have,
      // naming the new commit to amend.
      if (last && (last->action == TodoAction::Edit || last->action == TodoAction::Reword)) {
        clear_stop(r);
        return write_stop(r, c->get(), &*made);
      }
    }
  } else if (staged) {
    // Staged changes with no stop to give them to are refused rather than committed.
    return Error("cannot continue the rebase: you have staged changes; commit them first")
        .with_words("git-error-continue-staged");
  }
  // The stop is cleared before the list resumes, so its files never outlive it.
  clear_stop(r);
  return run_todo(r);
}

Status skip_rebase_commit(const std::string& repo_path) {
  auto repo = open_repository(repo_path);
  if (!repo.ok()) return std::move(repo).error();
  git_repository* r = repo->get();
  if (!state_exists(r)) return no_rebase_error(r);
  GC_TRY(refuse_if_index_locked(r, "cannot skip the commit"));
  auto head = current_head(r);
  if (!head.ok()) return std::move(head).error();
  // Forcing HEAD's tree back drops whatever the stopped command left in the index and working
  // tree; a command that stopped is already in done, so run_todo goes on with the next.
  GC_TRY(checkout_commit(r, head->get(), GIT_CHECKOUT_FORCE));
  clear_stop(r);
  return run_todo(r);
}

Status abort_rebase(const std::string& repo_path) {
  auto repo = open_repository(repo_path);
  if (!repo.ok()) return std::move(repo).error();
  git_repository* r = repo->get();
  if (!state_exists(r)) return no_rebase_error(r);
  GC_TRY(refuse_if_index_locked(r, "cannot abort the rebase"));
  const std::string dir = state_dir(r);
  // orig-head must hold a full id; without it there is nothing to return to.
  const std::optional<git_oid> orig = oid_in(dir + "orig-head");
  if (!orig) return Error("cannot abort the rebase: its orig-head is missing");
  auto c = lookup_commit(r, *orig);
  if (!c.ok()) return std::move(c).error();
  GC_TRY(checkout_commit(r, c->get(), GIT_CHECKOUT_FORCE));
  const std::string head_name = read_line(dir + "head-name").value_or("detached HEAD");
  // finish is the only place in this file that moves the branch, so making HEAD symbolic again
  // lands it on the branch's old commit, the one just checked out.
  if (head_name.starts_with("refs/heads/")) {
    const std::string log = "rebase (abort): returning to " + head_name;
    git_reference* raw = nullptr;
    if (const int rc =
            git_reference_symbolic_create(&raw, r, "HEAD", head_name.c_str(), 1, log.c_str());
        rc != 0)
      return libgit2_error(rc, "cannot return to " + head_name);
    git_reference_free(raw);
  } else {
    GC_TRY(set_head_detached(r, *orig, "rebase (abort): returning to " + hex(*orig)));
  }
  clear_stop(r);
  std::error_code ec;
  fs::remove_all(dir, ec);
  return {};
}

bool rebase_in_progress(const std::string& repo_path) {
  auto repo = open_repository(repo_path);
  // Only a rebase-merge directory counts; a rebase by the apply backend reports false.
  return repo.ok() && state_exists(repo->get());
}

}  // namespace gitclient
