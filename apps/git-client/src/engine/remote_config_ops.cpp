/*
 * Changes a repository's remotes the way git remote add, remove, rename and set-url do, on top of
 * libgit2's remote calls. Each public operation opens the repository, checks the name with
 * valid_remote_name, and checks existence with remote_exists over a configuration snapshot before
 * writing. Remove and rename also repoint branch.<b>.pushremote and remote.pushdefault; they
 * collect the branches before calling libgit2. Rename moves the remote-tracking references itself,
 * keeping their reflogs, before git_remote_rename runs. Failures that may quote a URL go through
 * hidden, so no password reaches a message.
 */
#include "engine/remote_config_ops.h"

#include <git2.h>

#include <optional>
#include <vector>

#include "engine/repository.h"
#include "support/git_error.h"
#include "support/git_handles.h"
#include "support/utf8.h"
#include "transport/http_url.h"

namespace gitclient {
namespace {

// This is the live configuration, not a snapshot: the deletes and sets made by remove and rename
// are written through it.
Result<ConfigPtr> repository_config(git_repository* repo) {
  git_config* raw = nullptr;
  if (const int rc = git_repository_config(&raw, repo); rc < 0) return libgit2_error(rc);
  return ConfigPtr(raw);
}

// Whether remote `name` is configured (it has a url, a pushurl or a fetch
// refspec, as git counts it). Read with a plain walk: libgit2's regular
// expression walk leaks for every entry it rejects.
Result<bool> remote_exists(git_repository* repo, const std::string& name) {
  git_config* raw = nullptr;
  // A snapshot gives the walk one fixed state of the configuration.
  if (const int rc = git_repository_config_snapshot(&raw, repo); rc < 0) return libgit2_error(rc);
  ConfigPtr config(raw);
  git_config_iterator* raw_iter = nullptr;
  if (const int rc = git_config_iterator_new(&raw_iter, config.get()); rc < 0)
    return libgit2_error(rc);
  GitOwner<git_config_iterator, git_config_iterator_free> iter(raw_iter);
  // The name is matched exactly as written, case included. For "origin" the prefix is
  // "remote.origin.".
  const std::string prefix = "remote." + name + ".";
  git_config_entry* entry = nullptr;
  // Any nonzero return ends the loop, including the end-of-iteration code. The clear after the
  // loop drops the error that code leaves behind.
  while (git_config_next(&entry, iter.get()) == 0) {
    const std::string_view key = entry->name;
    // libgit2 gives section and variable in lower case, the name as written.
    if (!key.starts_with(prefix)) continue;
    const std::string_view variable = key.substr(prefix.size());
    // Any one of url, pushurl or fetch is enough; other keys under the section, such as prune
    // alone, do not make the remote exist.
    if (variable == "url" || variable == "pushurl" || variable == "fetch") return true;
  }
  git_error_clear();
  return false;
}

// Every failure reads without a password a URL in it might carry.
Error hidden(Error error) {
  // Flattens the whole error chain into a single message with URL passwords removed, keeping the
  // code and class.
  return Error(text_without_url_passwords(error.chain()), error.code(), error.klass());
}

Error no_such_remote(const std::string& name) {
  return Error("No such remote: '" + name + "'");
}

// The branches whose `branch.<b>.<variable>` names remote `remote`.
Result<std::vector<std::string>> branches_naming(git_config* config, const std::string& remote,
                                                 std::string_view variable) {
  git_config* raw = nullptr;
  if (const int rc = git_config_snapshot(&raw, config); rc < 0) return libgit2_error(rc);
  ConfigPtr snapshot(raw);
  git_config_iterator* raw_iter = nullptr;
  if (const int rc = git_config_iterator_new(&raw_iter, snapshot.get()); rc < 0)
    return libgit2_error(rc);
  GitOwner<git_config_iterator, git_config_iterator_free> iter(raw_iter);
  std::vector<std::string> out;
  const std::string tail = "." + std::string(variable);
  git_config_entry* entry = nullptr;
  while (git_config_next(&entry, iter.get()) == 0) {
    const std::string_view key = entry->name;
    // The size check skips keys with an empty branch name. For "branch.main.pushremote" (22
    // characters) the tail ".pushremote" is 11 characters, 7 + 11 = 18 < 22, and the substring at
    // 7 of length 4 is "main". The value must equal `remote` exactly.
    if (!key.starts_with("branch.") || !key.ends_with(tail) || key.size() <= 7 + tail.size() ||
        entry->value == nullptr || remote != entry->value)
      continue;
    out.emplace_back(key.substr(7, key.size() - 7 - tail.size()));
  }
  git_error_clear();
  return out;
}

// One reflog line kept across a rename.
struct ReflogLine {
  // The id this line recorded.
  git_oid to;
  // An owned copy of the line's committer, freed with the line.
  GitOwner<git_signature, git_signature_free> who;
  std::string message;
};

// The reflog of `name`, oldest line first; nothing when it has none.
std::vector<ReflogLine> read_reflog(git_repository* repo, const std::string& name) {
  std::vector<ReflogLine> out;
  git_reflog* raw = nullptr;
  // A missing or unreadable reflog yields an empty list and a cleared error rather than a failure.
  if (git_reflog_read(&raw, repo, name.c_str()) != 0) {
    git_error_clear();
    return out;
  }
  GitOwner<git_reflog, git_reflog_free> log(raw);
  // libgit2 numbers entries newest first, so counting down from the last index yields the lines
  // oldest first.
  for (std::size_t i = git_reflog_entrycount(log.get()); i > 0; --i) {
    const git_reflog_entry* e = git_reflog_entry_byindex(log.get(), i - 1);
    git_signature* who = nullptr;
    // A null entry, or a committer that cannot be copied, skips that line rather than failing the
    // read.
    if (e == nullptr || git_signature_dup(&who, git_reflog_entry_committer(e)) != 0) continue;
    const char* message = git_reflog_entry_message(e);
    // The id is copied by value into the line. A null message becomes an empty string.
    out.push_back(ReflogLine{*git_reflog_entry_id_new(e),
                             GitOwner<git_signature, git_signature_free>(who),
                             message != nullptr ? message : ""});
  }
  return out;
}

// Writes `earlier` under the lines `name`'s reflog holds now.
void restore_reflog(git_repository* repo, const std::string& name,
                    const std::vector<ReflogLine>& earlier) {
  // With no earlier lines, the reflog the rename wrote is left as it is.
  if (earlier.empty()) return;
  // `now` holds what the rename itself wrote, such as its "remote: renamed" line.
  const std::vector<ReflogLine> now = read_reflog(repo, name);
  git_reflog* raw = nullptr;
  if (git_reflog_read(&raw, repo, name.c_str()) != 0) {
    git_error_clear();
    return;
  }
  GitOwner<git_reflog, git_reflog_free> log(raw);
  while (git_reflog_entrycount(log.get()) > 0) git_reflog_drop(log.get(), 0, 0);
  // Appending adds each line as the newest, so the earlier lines go first and the rename's lines
  // end up last. The result reads oldest first.
  for (const std::vector<ReflogLine>* lines : {&earlier, &now}) {
    for (const ReflogLine& l : *lines)
      git_reflog_append(log.get(), &l.to, l.who.get(), l.message.c_str());
  }
  // Errors from appending and writing are cleared rather than returned, so the rename carries on
  // without the restored lines.
  git_reflog_write(log.get());
  git_error_clear();
}

// Moves the remote-tracking references of `from` under `to`, as git remote
// rename does: each keeps its reflog, which gains a line "remote: renamed
// refs/remotes/a/x to refs/remotes/b/x"; a symbolic one (HEAD) is pointed
// at the moved branch. (libgit2's own rename recreates them and loses the
// reflogs; its reference rename drops the old reflog too, so it is read
// before and written back after.)
Status move_tracking_refs(git_repository* repo, const std::string& from, const std::string& to) {
  const std::string old_prefix = "refs/remotes/" + from + "/";
  const std::string new_prefix = "refs/remotes/" + to + "/";
  std::vector<std::string> names;
  {
    git_reference_iterator* raw_iter = nullptr;
    const std::string glob = old_prefix + "*";
    if (const int rc = git_reference_iterator_glob_new(&raw_iter, repo, glob.c_str()); rc < 0)
      return libgit2_error(rc);
    GitOwner<git_reference_iterator, git_reference_iterator_free> iter(raw_iter);
    const char* name = nullptr;
    while (git_reference_next_name(&name, iter.get()) == 0) names.emplace_back(name);
    git_error_clear();
  }
  for (const std::string& name : names) {
    git_reference* raw = nullptr;
    if (const int rc = git_reference_lookup(&raw, repo, name.c_str()); rc < 0)
      return libgit2_error(rc);
    ReferencePtr ref(raw);
    // For example, from "origin" to "up", "refs/remotes/origin/main" becomes
    // "refs/remotes/up/main".
    const std::string moved_name = new_prefix + name.substr(old_prefix.size());
    const std::string message = "remote: renamed " + name + " to " + moved_name;
    // The reflog is read before the rename, because git_reference_rename drops the old one.
    const std::vector<ReflogLine> earlier = read_reflog(repo, name);
    git_reference* raw_moved = nullptr;
    if (const int rc =
            git_reference_rename(&raw_moved, ref.get(), moved_name.c_str(), 0, message.c_str());
        rc < 0)
      return libgit2_error(rc, "rename " + name);
    ReferencePtr moved(raw_moved);
    restore_reflog(repo, moved_name, earlier);
    const char* symbolic = git_reference_symbolic_target(moved.get());
    // Only a symbolic target under the old prefix is rewritten. HEAD pointing at
    // refs/remotes/origin/main is pointed at refs/remotes/up/main; other targets stay as they are.
    if (symbolic != nullptr && std::string_view(symbolic).starts_with(old_prefix)) {
      const std::string target = new_prefix + std::string(symbolic).substr(old_prefix.size());
      git_reference* raw_retargeted = nullptr;
      if (const int rc = git_reference_symbolic_set_target(&raw_retargeted, moved.get(),
                                                           target.c_str(), message.c_str());
          rc < 0)
        return libgit2_error(rc, "retarget " + moved_name);
      // Held only so that the returned handle is freed.
      ReferencePtr retargeted(raw_retargeted);
    }
  }
  return {};
}

// remote.pushDefault when it names `remote`, as git remote rename and remove
// follow it: set to `to`, or unset when there is none.
Status follow_push_default(git_config* config, const std::string& remote,
                           const std::optional<std::string>& to) {
  GitBuf value;
  // When remote.pushdefault is unset or unreadable there is nothing to follow, and this succeeds.
  if (git_config_get_string_buf(value.get(), config, "remote.pushdefault") != 0) {
    git_error_clear();
    return {};
  }
  // The value is compared exactly, case included; any other remote leaves the key alone.
  if (std::string(value.buf.ptr, value.buf.size) != remote) return {};
  const int rc = to ? git_config_set_string(config, "remote.pushdefault", to->c_str())
                    : git_config_delete_entry(config, "remote.pushdefault");
  if (rc < 0) return libgit2_error(rc);
  return {};
}

}  // namespace

bool valid_remote_name(const std::string& name) {
  // An empty name or invalid UTF-8 is refused before libgit2 is asked.
  if (name.empty() || !is_valid_utf8(name)) return false;
  ensure_libgit2();
  int valid = 0;
  // If libgit2 fails to judge the name, the name counts as invalid and the error is cleared.
  if (git_remote_name_is_valid(&valid, name.c_str()) != 0) {
    git_error_clear();
    return false;
  }
  return valid != 0;
}

Status add_remote(const std::string& repo_path, const std::string& name, const std::string& url) {
  const std::string context = "git remote add " + name;
  // The name and the URL are checked before the repository is opened, so these refusals need no
  // repository.
  if (!valid_remote_name(name))
    return Error::wrap(context, Error("'" + name + "' is not a valid remote name"));
  if (url.empty()) return Error::wrap(context, Error("remote URL is empty"));
  auto repo = open_repository(repo_path);
  if (!repo.ok()) return std::move(repo).error();
  auto exists = remote_exists(repo->get(), name);
  if (!exists.ok()) return hidden(std::move(exists).error().context(context));
  // The words key lets the message be shown in the user's language, with the name as its argument.
  if (*exists)
    return Error::wrap(context, Error("remote " + name + " already exists")
                                    .with_words("git-error-remote-exists", {{"name", name}}));
  git_remote* raw = nullptr;
  // Per the header, git_remote_create writes the url and the default fetch refspec.
  if (const int rc = git_remote_create(&raw, repo->get(), name.c_str(), url.c_str()); rc < 0)
    return hidden(libgit2_error(rc, context));
  // Held only so the handle is freed; the remote is already written to the configuration.
  RemotePtr created(raw);
  return {};
}

Status remove_remote(const std::string& repo_path, const std::string& name) {
  const std::string context = "git remote remove " + name;
  auto repo = open_repository(repo_path);
  if (!repo.ok()) return std::move(repo).error();
  // An invalid name counts as absent, so it gets "No such remote" rather than a name error.
  auto exists = valid_remote_name(name) ? remote_exists(repo->get(), name) : Result<bool>(false);
  if (!exists.ok()) return hidden(std::move(exists).error().context(context));
  if (!*exists) return Error::wrap(context, no_such_remote(name));
  auto config = repository_config(repo->get());
  if (!config.ok()) return std::move(config).error();
  // git also forgets a push remote that named it.
  auto pushing = branches_naming(config->get(), name, "pushremote");
  // The pushremote branches are read before git_remote_delete, while the configuration still holds
  // the remote.
  if (!pushing.ok()) return std::move(pushing).error().context(context);
  if (const int rc = git_remote_delete(repo->get(), name.c_str()); rc < 0)
    return hidden(libgit2_error(rc, context));
  for (const std::string& b : *pushing) {
    const std::string key = "branch." + b + ".pushremote";
    // GIT_ENOTFOUND is tolerated, because the entry may already be gone after the delete; any
    // other failure stops here.
    if (const int rc = git_config_delete_entry(config->get(), key.c_str());
        rc < 0 && rc != GIT_ENOTFOUND)
      return libgit2_error(rc, context);
  }
  // Drops any error that a tolerated not-found left behind.
  git_error_clear();
  // Unsets remote.pushdefault only when it named the removed remote.
  if (auto followed = follow_push_default(config->get(), name, std::nullopt); !followed.ok())
    return std::move(followed).error().context(context);
  return {};
}

Status rename_remote(const std::string& repo_path, const std::string& from, const std::string& to) {
  const std::string context = "git remote rename " + from + " " + to;
  auto repo = open_repository(repo_path);
  if (!repo.ok()) return std::move(repo).error();
  auto exists = valid_remote_name(from) ? remote_exists(repo->get(), from) : Result<bool>(false);
  if (!exists.ok()) return hidden(std::move(exists).error().context(context));
  if (!*exists) return Error::wrap(context, no_such_remote(from));
  // The new name is checked only once the old remote is known to exist, so "No such remote" takes
  // precedence over a bad new name.
  if (!valid_remote_name(to))
    return Error::wrap(context, Error("'" + to + "' is not a valid remote name"));
  // Renaming a remote to its own name succeeds and changes nothing, after both names have been
  // checked.
  if (from == to) return {};
  auto taken = remote_exists(repo->get(), to);
  if (!taken.ok()) return hidden(std::move(taken).error().context(context));
  if (*taken)
    return Error::wrap(context, Error("remote " + to + " already exists")
                                    .with_words("git-error-remote-exists", {{"name", to}}));
  auto config = repository_config(repo->get());
  if (!config.ok()) return std::move(config).error();
  // The branches are collected before anything moves; they are repointed to `to` after the rename.
  auto pushing = branches_naming(config->get(), from, "pushremote");
  if (!pushing.ok()) return std::move(pushing).error().context(context);

  // The tracking references move before git_remote_rename, so their reflogs survive. A failure
  // here returns before the remote's configuration is touched.
  if (auto moved = move_tracking_refs(repo->get(), from, to); !moved.ok())
    return hidden(std::move(moved).error().context(context));
  // Receives the refspecs that libgit2 could not rename.
  GitStrArray problems;
  if (const int rc = git_remote_rename(problems.get(), repo->get(), from.c_str(), to.c_str());
      rc < 0)
    return hidden(libgit2_error(rc, context));
  for (const std::string& b : *pushing) {
    const std::string key = "branch." + b + ".pushremote";
    // A failure to set one branch returns at once, leaving the remaining branches as they were.
    if (const int rc = git_config_set_string(config->get(), key.c_str(), to.c_str()); rc < 0)
      return libgit2_error(rc, context);
  }
  if (auto followed = follow_push_default(config->get(), from, to); !followed.ok())
    return std::move(followed).error().context(context);
  return {};
}

Status set_remote_url(const std::string& repo_path, const std::string& name,
                      const std::string& url) {
  const std::string context = "git remote set-url " + name;
  // An empty URL is refused before the repository is opened.
  if (url.empty()) return Error::wrap(context, Error("remote URL is empty"));
  auto repo = open_repository(repo_path);
  if (!repo.ok()) return std::move(repo).error();
  // An invalid name counts as absent, as in remove and rename.
  auto exists = valid_remote_name(name) ? remote_exists(repo->get(), name) : Result<bool>(false);
  if (!exists.ok()) return hidden(std::move(exists).error().context(context));
  if (!*exists) return Error::wrap(context, Error("No such remote '" + name + "'"));
  if (const int rc = git_remote_set_url(repo->get(), name.c_str(), url.c_str()); rc < 0)
    return hidden(libgit2_error(rc, context));
  return {};
}

}  // namespace gitclient
