// load_snapshot: the whole repository view in one call. Every step after
// opening degrades to an empty part of the snapshot; every handle is released
// (and every helper thread joined) before it returns.
#include "engine/snapshot.h"

#include <git2.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/conflict_state.h"
#include "engine/file_diffs.h"
#include "engine/graph_layout.h"
#include "engine/index_print.h"
#include "engine/ref_decorations.h"
#include "engine/repository.h"
#include "engine/shallow_history.h"
#include "engine/skip_worktree.h"
#include "engine/status_read.h"
#include "engine/topo_walk.h"
#include "engine/upstream.h"
#include "support/git_handles.h"
#include "support/utf8.h"
#include "transport/http_url.h"

namespace gitclient {
namespace {

std::string oid_hex(const git_oid* id) {
  char buf[GIT_OID_HEXSZ + 1];
  git_oid_tostr(buf, sizeof buf, id);
  return std::string(buf);
}

std::string text_or_empty(const char* s) {
  return s != nullptr ? utf8_lossy(s) : std::string();
}

// Step 2: name and path of the working directory.
void read_name_and_path(git_repository* repo, RepoSnapshot& snap) {
  const char* workdir = git_repository_workdir(repo);
  if (workdir == nullptr) return;
  snap.path = utf8_lossy(workdir);
  std::string_view dir = snap.path;
  while (!dir.empty() && dir.back() == '/') dir.remove_suffix(1);
  const std::size_t slash = dir.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? dir : dir.substr(slash + 1);
  snap.name = last.empty() ? "repository" : std::string(last);
}

// Step 3: the configured identity.
void read_identity(git_repository* repo, RepoSnapshot& snap) {
  git_config* raw = nullptr;
  if (git_repository_config(&raw, repo) != 0) return;
  ConfigPtr config(raw);
  const auto read = [&](const char* key) {
    GitBuf buf;
    if (git_config_get_string_buf(buf.get(), config.get(), key) != 0) return std::string();
    return utf8_lossy(std::string_view(buf.buf.ptr, buf.buf.size));
  };
  snap.user_name = read("user.name");
  snap.user_email = read("user.email");
}

// Step 4: what HEAD is.
std::string head_label(git_repository* repo) {
  git_reference* raw = nullptr;
  if (git_repository_head(&raw, repo) != 0) return "(no commits yet)";
  ReferencePtr head(raw);
  if (git_reference_is_branch(head.get())) {
    return utf8_strict(git_reference_shorthand(head.get())).value_or("HEAD");
  }
  const git_oid* target = git_reference_target(head.get());
  return "detached @ " + (target != nullptr ? short_id(oid_hex(target)) : std::string("HEAD"));
}

// Whether `path` has an index entry (at any stage).
bool in_index(git_index* index, const char* path) {
  if (index == nullptr || path == nullptr) return false;
  for (int stage = 0; stage <= 3; ++stage) {
    if (git_index_get_bypath(index, path, stage) != nullptr) return true;
  }
  return false;
}

// Paths added with intent to add (`git add -N`): git compares them with
// nothing in HEAD (they are not staged) and lists them as added in the
// working tree; libgit2 lists them as staged new files.
std::set<std::string> intent_to_add_paths(git_index* index) {
  std::set<std::string> out;
  if (index == nullptr) return out;
  for (std::size_t i = 0, n = git_index_entrycount(index); i < n; ++i) {
    const git_index_entry* entry = git_index_get_byindex(index, i);
    if (entry != nullptr && (entry->flags_extended & GIT_INDEX_ENTRY_INTENT_TO_ADD) != 0)
      out.emplace(entry->path);
  }
  return out;
}

// Pairs each intent-to-add file with a file deleted from the working tree
// whose index content it holds unchanged, as a rename in the working tree
// (git pairs similar content too; identical content is what a move gives).
// The others are listed as added in the working tree.
void pair_intent_to_add(git_repository* repo, const std::vector<std::string>& added,
                        const std::unordered_map<std::string, git_oid>& deleted,
                        std::vector<ChangeEntry>& unstaged) {
  std::set<std::string> paired;
  for (const std::string& path : added) {
    ChangeEntry entry;
    entry.path = path;
    entry.area = ChangeArea::Unstaged;
    entry.kind = ChangeKind::Added;
    git_oid id;
    if (!deleted.empty() &&
        git_repository_hashfile(&id, repo, path.c_str(), GIT_OBJECT_BLOB, path.c_str()) == 0) {
      for (const auto& [old_path, old_id] : deleted) {
        if (paired.count(old_path) != 0 || !git_oid_equal(&id, &old_id)) continue;
        paired.insert(old_path);
        entry.kind = ChangeKind::Renamed;
        entry.old_path = old_path;
        break;
      }
    }
    git_error_clear();
    unstaged.push_back(std::move(entry));
  }
  if (!paired.empty()) {
    std::erase_if(unstaged, [&](const ChangeEntry& e) {
      return e.kind == ChangeKind::Deleted && paired.count(e.path) != 0;
    });
  }
  std::stable_sort(unstaged.begin(), unstaged.end(),
                   [](const ChangeEntry& a, const ChangeEntry& b) { return a.path < b.path; });
}

// What changed in the submodule at `path`, as git status says it; the
// staged side names the recorded commit's change only.
std::string submodule_description(git_repository* repo, const std::string& path, bool staged) {
  unsigned int flags = 0;
  if (git_submodule_status(&flags, repo, path.c_str(), GIT_SUBMODULE_IGNORE_UNSPECIFIED) != 0) {
    git_error_clear();
    return "submodule";
  }
  std::vector<std::string> parts;
  if (staged) {
    if (flags & GIT_SUBMODULE_STATUS_INDEX_ADDED) parts.emplace_back("new submodule");
    if (flags & GIT_SUBMODULE_STATUS_INDEX_DELETED) parts.emplace_back("removed submodule");
    if (flags & GIT_SUBMODULE_STATUS_INDEX_MODIFIED) parts.emplace_back("new commits");
  } else {
    if (flags & GIT_SUBMODULE_STATUS_WD_MODIFIED) parts.emplace_back("new commits");
    if (flags & (GIT_SUBMODULE_STATUS_WD_INDEX_MODIFIED | GIT_SUBMODULE_STATUS_WD_WD_MODIFIED)) {
      parts.emplace_back("modified content");
    }
    if (flags & GIT_SUBMODULE_STATUS_WD_UNTRACKED) parts.emplace_back("untracked content");
    if (flags & GIT_SUBMODULE_STATUS_WD_DELETED) parts.emplace_back("removed submodule");
  }
  std::string out;
  for (const std::string& part : parts) out += (out.empty() ? "" : ", ") + part;
  return out.empty() ? "submodule" : out;
}

bool is_gitlink(const git_diff_delta* d) {
  return d != nullptr &&
         (d->old_file.mode == GIT_FILEMODE_COMMIT || d->new_file.mode == GIT_FILEMODE_COMMIT);
}

// Step 5: the three change lists from one status read (split over threads
// on a large working tree, see status_read.h). `worktree_paths` receives
// both paths of every working-tree difference the status found (whether or
// not it became an entry): the only paths the working-tree diff can
// contain. Returns how the status was read (in 0 slices: not at all).
struct StatusReadShape {
  std::size_t slices = 0;
  bool head_by_cache_tree = false;
  bool worktree_by_stat = false;
};
StatusReadShape read_status(git_repository* repo, RepoSnapshot& snap,
                            std::vector<std::string>& worktree_paths, const StatusSplit& split = {},
                            const std::vector<std::string>* only = nullptr) {
  const std::optional<StatusEntries> status = read_status_entries(repo, split, only);
  if (!status) return {};
  git_index* index_raw = nullptr;  // the handle's cached index, as the status read it
  if (git_repository_index(&index_raw, repo) != 0) git_error_clear();
  IndexPtr index(index_raw);
  std::vector<std::string> untracked_after_split;
  const std::set<std::string> intent_to_add = intent_to_add_paths(index.get());
  std::vector<std::string> intent_added;
  std::unordered_map<std::string, git_oid> deleted_in_worktree;
  for (const git_status_entry* e : status->entries) {
    unsigned s = e->status;
    // Outside the sparse cone: not a change (git shows nothing for it).
    const bool skipped = is_skipped_deletion(index.get(), e->index_to_workdir);
    if (skipped) s &= ~static_cast<unsigned>(GIT_STATUS_WT_DELETED);
    if (const git_diff_delta* d = skipped ? nullptr : e->index_to_workdir) {
      for (const char* p : {d->old_file.path, d->new_file.path}) {
        if (p != nullptr && *p != '\0' && (worktree_paths.empty() || worktree_paths.back() != p)) {
          worktree_paths.emplace_back(p);
        }
      }
    }
    const git_diff_delta* staged_delta = e->head_to_index;
    const git_diff_delta* worktree_delta = skipped ? nullptr : e->index_to_workdir;
    // libgit2 pairs a deleted file with an untracked one of the same content
    // as a rename in the working tree; git shows a deletion and an untracked
    // file until the new file is in the index (added, or with intent to add).
    if ((s & GIT_STATUS_WT_RENAMED) != 0 && worktree_delta != nullptr &&
        !in_index(index.get(), worktree_delta->new_file.path)) {
      // (Renamed with changes is one difference: a deletion, not a change.)
      s &= ~static_cast<unsigned>(GIT_STATUS_WT_RENAMED | GIT_STATUS_WT_MODIFIED);
      s |= GIT_STATUS_WT_DELETED;
      untracked_after_split.emplace_back(worktree_delta->new_file.path);
    }
    // Each side's path: the name after a rename, with the name before it.
    const char* staged_path = staged_delta != nullptr          ? staged_delta->new_file.path
                              : e->index_to_workdir != nullptr ? e->index_to_workdir->old_file.path
                                                               : nullptr;
    const char* worktree_old = worktree_delta != nullptr ? worktree_delta->old_file.path : nullptr;
    const char* worktree_path = (s & GIT_STATUS_WT_RENAMED) != 0 ? worktree_delta->new_file.path
                                : worktree_old != nullptr        ? worktree_old
                                                                 : staged_path;
    if (staged_path == nullptr || *staged_path == '\0') continue;
    if (worktree_path == nullptr || *worktree_path == '\0') continue;
    // The path's bytes as they are, UTF-8 or not: operations address the
    // file by them, and the views escape what is not UTF-8 when they show it.
    const auto add = [&](std::vector<ChangeEntry>& list, ChangeArea area, ChangeKind kind,
                         const char* path, const char* old_path) {
      ChangeEntry entry;
      entry.path = path;
      if (kind == ChangeKind::Renamed && old_path != nullptr) entry.old_path = old_path;
      entry.area = area;
      entry.kind = kind;
      const bool staged = area == ChangeArea::Staged;
      if (is_gitlink(staged ? e->head_to_index : e->index_to_workdir)) {
        entry.submodule = submodule_description(repo, path, staged);
      }
      list.push_back(std::move(entry));
    };
    // Conflicted paths are listed by read_conflicts, from the index stages.
    if (s & GIT_STATUS_CONFLICTED) continue;
    const char* staged_old = staged_delta != nullptr ? staged_delta->old_file.path : nullptr;
    if (!intent_to_add.empty() && (s & GIT_STATUS_INDEX_NEW) != 0 &&
        intent_to_add.count(staged_path) != 0) {
      // Not staged; present in the working tree it is added there.
      s &= ~static_cast<unsigned>(GIT_STATUS_INDEX_NEW);
      if ((s & GIT_STATUS_WT_DELETED) == 0) {
        s &= ~static_cast<unsigned>(GIT_STATUS_WT_MODIFIED);
        intent_added.emplace_back(staged_path);
      }
    }
    if (!intent_to_add.empty() && (s & GIT_STATUS_WT_DELETED) != 0 && worktree_delta != nullptr)
      deleted_in_worktree.emplace(worktree_path, worktree_delta->old_file.id);
    // A rename with changes (libgit2 sets both) is a rename, as git shows it.
    if (s & GIT_STATUS_INDEX_NEW) {
      add(snap.staged, ChangeArea::Staged, ChangeKind::Added, staged_path, nullptr);
    } else if (s & GIT_STATUS_INDEX_RENAMED) {
      add(snap.staged, ChangeArea::Staged, ChangeKind::Renamed, staged_path, staged_old);
    } else if (s & GIT_STATUS_INDEX_MODIFIED) {
      add(snap.staged, ChangeArea::Staged, ChangeKind::Modified, staged_path, nullptr);
    } else if (s & GIT_STATUS_INDEX_DELETED) {
      add(snap.staged, ChangeArea::Staged, ChangeKind::Deleted, staged_path, nullptr);
    }
    if (s & GIT_STATUS_WT_NEW) {
      add(snap.untracked, ChangeArea::Untracked, ChangeKind::Untracked, worktree_path, nullptr);
    } else if (s & GIT_STATUS_WT_MODIFIED) {
      add(snap.unstaged, ChangeArea::Unstaged, ChangeKind::Modified, worktree_path, nullptr);
    } else if (s & GIT_STATUS_WT_DELETED) {
      add(snap.unstaged, ChangeArea::Unstaged, ChangeKind::Deleted, worktree_path, nullptr);
    } else if (s & GIT_STATUS_WT_RENAMED) {
      add(snap.unstaged, ChangeArea::Unstaged, ChangeKind::Renamed, worktree_path, worktree_old);
    }
  }
  if (!intent_added.empty())
    pair_intent_to_add(repo, intent_added, deleted_in_worktree, snap.unstaged);
  if (!untracked_after_split.empty()) {
    for (std::string& path : untracked_after_split) {
      ChangeEntry entry;
      entry.path = std::move(path);
      entry.area = ChangeArea::Untracked;
      entry.kind = ChangeKind::Untracked;
      snap.untracked.push_back(std::move(entry));
    }
    std::stable_sort(snap.untracked.begin(), snap.untracked.end(),
                     [](const ChangeEntry& a, const ChangeEntry& b) { return a.path < b.path; });
  }
  return {status->slices, status->head_by_cache_tree, status->worktree_by_stat};
}

// The print of the index the status of `repo` read (its handle's own).
std::optional<IndexPrint> printed_index(git_repository* repo) {
  git_index* index_raw = nullptr;
  if (git_repository_index(&index_raw, repo) != 0) {
    git_error_clear();
    return std::nullopt;
  }
  IndexPtr index(index_raw);
  return print_index(index.get());
}

// Step 5b: the conflicted paths of the index and the operation that left
// them (read_conflicts and read_operation_in_progress, conflict_state.cpp).

// Step 6: the working tree against the index, for the given paths only
// (taken literally). Limiting the diff to the paths the status reported
// spares a second walk over every file of the working tree; the result for
// those paths is the same.
std::vector<FileDiff> unstaged_file_diffs(git_repository* repo,
                                          const std::vector<std::string>& paths,
                                          const std::atomic<bool>* cancel = nullptr) {
  const DiffPtr diff = unstaged_diff(repo, paths, cancel);
  if (diff == nullptr) return {};
  return file_diffs_of(diff.get(), cancel);
}

// Step 7: the index against HEAD's tree (an empty tree without HEAD); for
// the given paths only (taken literally) when there are any.
std::vector<FileDiff> staged_file_diffs(git_repository* repo,
                                        const std::vector<std::string>& paths = {},
                                        const std::atomic<bool>* cancel = nullptr) {
  const DiffPtr diff = staged_diff(repo, paths, cancel);
  if (diff == nullptr) return {};
  return file_diffs_of(diff.get(), cancel);
}

// One history row for commit `id`; nothing when it cannot be read. A commit
// on the shallow boundary is shown as git shows it: without parents.
std::optional<CommitInfo> history_row(git_repository* repo, const git_oid& id,
                                      const Decorations& decorations, const WallClock& now,
                                      const std::set<std::string>& boundary) {
  git_commit* raw_commit = nullptr;
  if (git_commit_lookup(&raw_commit, repo, &id) != 0) return std::nullopt;
  CommitPtr commit(raw_commit);

  CommitInfo info;
  info.id = oid_hex(&id);
  info.summary = text_or_empty(git_commit_summary(commit.get()));
  if (const char* message = git_commit_message(commit.get())) {
    if (const char* nl = std::strchr(message, '\n')) {
      info.body = std::string(trim_whitespace(utf8_lossy(nl + 1)));
    }
  }
  if (const git_signature* author = git_commit_author(commit.get())) {
    info.author_name = utf8_strict(author->name).value_or("?");
    info.author_email = utf8_strict(author->email).value_or("");
  } else {
    info.author_name = "?";
  }
  info.time = git_commit_time(commit.get());
  info.relative_date = relative_time(info.time, now());
  info.shallow_boundary = boundary.count(info.id) != 0;
  const unsigned parents = info.shallow_boundary ? 0 : git_commit_parentcount(commit.get());
  info.parents.reserve(parents);
  for (unsigned p = 0; p < parents; ++p) {
    if (const git_oid* parent = git_commit_parent_id(commit.get(), p)) {
      info.parents.push_back(oid_hex(parent));
    }
  }
  if (const auto it = decorations.find(id); it != decorations.end()) info.refs = it->second;
  return info;
}

// Steps 9 and 10: the history window, the first rows of the walk the
// history list goes on with (HistoryWalk).
void read_history(git_repository* repo, const Decorations& decorations, const WallClock& now,
                  RepoSnapshot& snap) {
  snap.commits.reserve(HISTORY_WINDOW);
  const std::set<std::string> boundary = shallow_boundary(repo);
  const std::unique_ptr<TopoWalk> walk = TopoWalk::open(repo, history_tips(repo), boundary);
  if (!walk) return;
  ObjectId next;
  while (snap.commits.size() < HISTORY_WINDOW && walk->next(next)) {
    git_oid id;
    std::memcpy(id.id, next.bytes.data(), next.bytes.size());
    if (auto row = history_row(repo, id, decorations, now, boundary))
      snap.commits.push_back(std::move(*row));
  }
}

// Step 11: local and remote-tracking branches; with `merged`, whether each
// local branch is merged.
void read_branches(git_repository* repo, RepoSnapshot& snap, bool merged) {
  git_branch_iterator* raw_iter = nullptr;
  if (git_branch_iterator_new(&raw_iter, repo, GIT_BRANCH_ALL) != 0) return;
  BranchIteratorPtr iter(raw_iter);
  git_config* raw_config = nullptr;
  ConfigPtr config;
  if (git_repository_config_snapshot(&raw_config, repo) == 0) config.reset(raw_config);
  git_reference* raw_ref = nullptr;
  git_branch_t type;
  git_oid head{};
  const bool has_head = git_reference_name_to_id(&head, repo, "HEAD") == 0;
  git_error_clear();
  while (git_branch_next(&raw_ref, &type, iter.get()) == 0) {
    ReferencePtr ref(raw_ref);
    // A symbolic remote reference (origin/HEAD) names another branch; it is
    // no branch of its own to check out.
    if (git_reference_type(ref.get()) == GIT_REFERENCE_SYMBOLIC) continue;
    const char* raw_name = nullptr;
    if (git_branch_name(&raw_name, ref.get()) != 0) continue;
    std::optional<std::string> name = utf8_strict(raw_name);
    if (!name) continue;
    BranchInfo branch;
    branch.name = std::move(*name);
    const git_oid* target = git_reference_target(ref.get());
    if (target != nullptr) branch.target = short_id(oid_hex(target));
    branch.is_remote = type == GIT_BRANCH_REMOTE;
    std::optional<std::string> upstream_name;
    if (!branch.is_remote && config) upstream_name = upstream_ref_name(config.get(), raw_name);
    git_reference* raw_upstream = nullptr;
    if (upstream_name && git_reference_lookup(&raw_upstream, repo, upstream_name->c_str()) == 0) {
      ReferencePtr upstream(raw_upstream);
      const char* shown = nullptr;
      if (git_branch_name(&shown, upstream.get()) == 0) {
        branch.upstream = utf8_lossy(shown);
        const git_oid* upstream_target = git_reference_target(upstream.get());
        std::size_t ahead = 0, behind = 0;
        if (target != nullptr && upstream_target != nullptr &&
            git_graph_ahead_behind(&ahead, &behind, repo, target, upstream_target) == 0) {
          branch.ahead = static_cast<uint32_t>(ahead);
          branch.behind = static_cast<uint32_t>(behind);
        }
      }
    }
    branch.is_current = !branch.is_remote && branch.name == snap.head_label;
    if (!branch.is_remote && !branch.is_current && target != nullptr && has_head) {
      if (merged) {
        branch.unmerged = !is_merged_branch(repo, config.get(), raw_name, *target);
      } else {
        branch.merge_known = false;
      }
    }
    snap.branches.push_back(std::move(branch));
  }
}

// Step 12: tags.
void read_tags(git_repository* repo, RepoSnapshot& snap) {
  GitStrArray names;
  if (git_tag_list(names.get(), repo) != 0) return;
  for (std::size_t i = 0; i < names.arr.count; ++i) {
    std::optional<std::string> name = utf8_strict(names.arr.strings[i]);
    if (!name) continue;
    TagInfo tag;
    tag.name = std::move(*name);
    git_object* raw = nullptr;
    const std::string spec = "refs/tags/" + tag.name;
    if (git_revparse_single(&raw, repo, spec.c_str()) == 0) {
      ObjectPtr object(raw);
      // An annotated tag is shown by the commit it points to.
      git_object* peeled_raw = nullptr;
      if (git_object_peel(&peeled_raw, object.get(), GIT_OBJECT_COMMIT) == 0) {
        ObjectPtr peeled(peeled_raw);
        tag.target = short_id(oid_hex(git_object_id(peeled.get())));
      } else {
        git_error_clear();
        tag.target = short_id(oid_hex(git_object_id(object.get())));
      }
      if (git_object_type(object.get()) == GIT_OBJECT_TAG) {
        const char* message = git_tag_message(reinterpret_cast<const git_tag*>(object.get()));
        if (std::optional<std::string> text = utf8_strict(message)) {
          tag.message = std::string(trim_whitespace(*text));
        }
      }
    }
    snap.tags.push_back(std::move(tag));
  }
}

// Step 13: the stash list, through a second handle.
int on_stash(std::size_t index, const char* message, const git_oid*, void* payload) {
  auto& stashes = *static_cast<std::vector<StashInfo>*>(payload);
  StashInfo stash;
  stash.message = text_or_empty(message);
  stash.branch = stash_branch(stash.message);
  stash.index = index;
  stashes.push_back(std::move(stash));
  return 0;
}

void read_stashes(git_repository* repo, RepoSnapshot& snap) {
  git_repository* raw = nullptr;
  if (git_repository_open(&raw, git_repository_path(repo)) != 0) return;
  RepositoryPtr second(raw);
  git_stash_foreach(second.get(), on_stash, &snap.stashes);
}

// Step 14: remotes. libgit2 1.5 built with PCRE2 leaks a match block for
// every configuration entry its regular expression rejects, and both
// git_remote_list and git_remote_lookup walk the configuration that way. A
// snapshot is loaded after every operation, so the same result is read here
// with a plain walk: the names that have a url or pushurl, sorted and unique,
// each with its url rewritten by the longest matching url.<base>.insteadOf.
void read_remotes(git_repository* repo, RepoSnapshot& snap) {
  git_config* raw = nullptr;
  if (git_repository_config_snapshot(&raw, repo) != 0) return;
  ConfigPtr config(raw);
  git_config_iterator* raw_iter = nullptr;
  if (git_config_iterator_new(&raw_iter, config.get()) != 0) return;
  GitOwner<git_config_iterator, git_config_iterator_free> iter(raw_iter);

  std::set<std::string> names;
  std::vector<std::pair<std::string, std::string>> instead_of;  // (prefix, replacement)
  constexpr std::string_view kRemote = "remote.", kUrl = ".url", kPushUrl = ".pushurl";
  constexpr std::string_view kUrlSection = "url.", kInsteadOf = ".insteadof";
  git_config_entry* entry = nullptr;
  while (git_config_next(&entry, iter.get()) == 0) {
    const std::string_view key = entry->name;
    if (key.starts_with(kRemote)) {
      for (const std::string_view tail : {kUrl, kPushUrl}) {
        if (key.size() >= kRemote.size() + tail.size() && key.ends_with(tail)) {
          names.emplace(key.substr(kRemote.size(), key.size() - kRemote.size() - tail.size()));
        }
      }
    } else if (key.starts_with(kUrlSection) && entry->value != nullptr &&
               key.size() >= kUrlSection.size() + kInsteadOf.size() && key.ends_with(kInsteadOf)) {
      instead_of.emplace_back(
          entry->value,
          key.substr(kUrlSection.size(), key.size() - kUrlSection.size() - kInsteadOf.size()));
    }
  }

  for (const std::string& name : names) {
    int valid = 0;
    if (!is_valid_utf8(name) || git_remote_name_is_valid(&valid, name.c_str()) != 0 || !valid) {
      continue;
    }
    RemoteInfo remote;
    remote.name = name;
    GitBuf url;
    const std::string key = "remote." + name + ".url";
    if (git_config_get_string_buf(url.get(), config.get(), key.c_str()) == 0 && url.buf.size > 0) {
      std::string value(url.buf.ptr, url.buf.size);
      const std::pair<std::string, std::string>* best = nullptr;
      for (const auto& rule : instead_of) {
        if (!rule.first.empty() && value.starts_with(rule.first) &&
            (best == nullptr || rule.first.size() > best->first.size())) {
          best = &rule;
        }
      }
      if (best != nullptr) value = best->second + value.substr(best->first.size());
      // A password written into the URL is never shown.
      remote.url = utf8_lossy(url_without_password(value));
    }
    snap.remotes.push_back(std::move(remote));
  }
}

// Runs `work` on a thread of its own, or right away on this one when no
// thread can be started. The destructor waits for it.
class Beside {
 public:
  template <typename F>
  explicit Beside(F& work) {
    try {
      thread_ = std::thread([&work] { work(); });
    } catch (const std::system_error&) {
      work();
    }
  }
  ~Beside() {
    if (thread_.joinable()) thread_.join();
  }
  Beside(const Beside&) = delete;
  Beside& operator=(const Beside&) = delete;

 private:
  std::thread thread_;
};

// The history, branches, tags, stashes and remotes read beside the status.
void take_references(RepoSnapshot& snap, RepoSnapshot&& refs) {
  snap.commits = std::move(refs.commits);
  snap.branches = std::move(refs.branches);
  snap.tags = std::move(refs.tags);
  snap.stashes = std::move(refs.stashes);
  snap.remotes = std::move(refs.remotes);
  snap.graph_width = layout_graph(snap.commits).width;
}

}  // namespace

std::string stash_branch(std::string_view message) {
  constexpr std::string_view kWip = "WIP on ";
  if (!message.starts_with(kWip)) return {};
  const std::string_view rest = message.substr(kWip.size());
  return std::string(rest.substr(0, rest.find(':')));
}

std::optional<LoadedSnapshot> load_snapshot(const std::string& path) {
  return load_snapshot(path, WallClock(system_seconds));
}

std::optional<LoadedSnapshot> load_snapshot(const std::string& path, const WallClock& now) {
  return load_snapshot(path, now, SnapshotDiffs::All);
}

// Groups of steps that do not depend on each other run side by side, each
// on a repository handle of its own (handles never cross threads): the
// history with the references runs beside the status and the staged diff;
// then the working-tree diff of the paths the status reported runs in
// slices, one per processor (it dominates on large working trees).
std::optional<LoadedSnapshot> load_snapshot(const std::string& path, const WallClock& now,
                                            SnapshotDiffs diffs, Leftovers* after) {
  auto opened = open_repository(path);
  if (!opened.ok()) return std::nullopt;
  git_repository* repo = opened->get();

  LoadedSnapshot out;
  RepoSnapshot& snap = out.snapshot;
  read_name_and_path(repo, snap);
  read_identity(repo, snap);
  snap.head_label = head_label(repo);
  snap.in_progress = read_operation_in_progress(repo);
  // A bare repository has no working changes: its status fails, and the
  // index it is given is empty, so a staged diff would list every file of
  // HEAD as deleted.
  const bool bare = git_repository_is_bare(repo) != 0;

  RepoSnapshot refs;
  refs.head_label = snap.head_label;
  auto refs_work = [&] {
    auto handle = open_repository(path);
    if (!handle.ok()) return;
    git_repository* r = handle->get();
    const Decorations decorations = read_decorations(r);
    read_history(r, decorations, now, refs);
    read_branches(r, refs, diffs == SnapshotDiffs::All);
    read_tags(r, refs);
    read_stashes(r, refs);
    read_remotes(r, refs);
  };
  std::vector<FileDiff> staged;
  if (diffs == SnapshotDiffs::Selected) {
    // Only the change shown first: the references beside the status, then
    // the one diff on the status's handle.
    {
      Beside refs_task(refs_work);
      if (!bare) {
        std::vector<std::string> worktree_paths;
        read_status(repo, snap, worktree_paths);
        read_conflicts(repo, snap);
        out.index_print = printed_index(repo);
      }
    }
    if (const auto first = first_shown_change(snap)) {
      const ChangeEntry& entry = *first;
      std::vector<std::string> paths{entry.path};
      if (entry.old_path) paths.push_back(*entry.old_path);
      const bool in_index = entry.area == ChangeArea::Staged;
      store_file_diffs(in_index ? staged_file_diffs(repo, paths) : unstaged_file_diffs(repo, paths),
                       snap, out.diffs, in_index);
    }
    take_references(snap, std::move(refs));
    // The handle holds the whole index and the objects read: freed later
    // when the caller can wait.
    if (after != nullptr) after->keep(std::move(opened));
    return out;
  }

  // Helpers for the working-tree diff start now, so that their handles and
  // indexes are ready when the status has told which paths to diff.
  const std::size_t slices = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4);
  std::vector<std::vector<std::string>> slice_paths(slices);
  std::vector<std::vector<FileDiff>> unstaged(slices);
  std::promise<void> paths_known;
  const std::shared_future<void> paths_ready = paths_known.get_future().share();
  std::vector<std::function<void()>> slice_work;  // not resized once helpers run
  slice_work.reserve(slices);
  for (std::size_t k = 1; k < slices; ++k) {
    slice_work.emplace_back([&, k] {
      if (bare) return;
      auto handle = open_repository(path);
      if (handle.ok()) {
        git_index* index = nullptr;  // loaded into the handle's cache
        if (git_repository_index(&index, handle->get()) == 0) git_index_free(index);
      }
      paths_ready.wait();
      if (handle.ok()) unstaged[k] = unstaged_file_diffs(handle->get(), slice_paths[k]);
    });
  }
  {
    Beside refs_task(refs_work);
    std::vector<std::unique_ptr<Beside>> slice_tasks;
    for (auto& work : slice_work) slice_tasks.push_back(std::make_unique<Beside>(work));
    // Lets the helpers go on whatever happens here (they are joined after it).
    struct Release {
      std::promise<void>& promise;
      bool done = false;
      void operator()() {
        if (!done) promise.set_value();
        done = true;
      }
      ~Release() { (*this)(); }
    } release{paths_known};

    std::vector<std::string> worktree_paths;
    if (!bare) {
      read_status(repo, snap, worktree_paths);
      read_conflicts(repo, snap);
      out.index_print = printed_index(repo);
      // On the status's handle: its index and the trees it read are cached.
      staged = staged_file_diffs(repo);
    }
    // Consecutive slices of at least kMinSlice paths, at most one per helper.
    constexpr std::size_t kMinSlice = 128;
    const std::size_t used = std::clamp<std::size_t>(worktree_paths.size() / kMinSlice, 1, slices);
    for (std::size_t i = 0; i < worktree_paths.size(); ++i) {
      slice_paths[i * used / worktree_paths.size()].push_back(std::move(worktree_paths[i]));
    }
    release();
    unstaged[0] = unstaged_file_diffs(repo, slice_paths[0]);
  }
  for (std::vector<FileDiff>& part : unstaged)
    store_file_diffs(std::move(part), snap, out.diffs, false);
  store_file_diffs(std::move(staged), snap, out.diffs, true);
  take_references(snap, std::move(refs));
  return out;
}

std::optional<ChangeListsRead> read_change_lists(const std::string& path,
                                                 const StatusSplit& split) {
  auto opened = open_repository(path);
  if (!opened.ok()) return std::nullopt;
  return read_change_lists_in(opened->get(), split);
}

std::optional<ChangeListsRead> read_change_lists_in(git_repository* repo, const StatusSplit& split,
                                                    const std::vector<std::string>* only) {
  RepoSnapshot snap;
  std::vector<std::string> worktree_paths;
  ChangeListsRead out;
  const StatusReadShape shape = read_status(repo, snap, worktree_paths, split, only);
  out.slices = shape.slices;
  out.head_by_cache_tree = shape.head_by_cache_tree;
  out.worktree_by_stat = shape.worktree_by_stat;
  out.staged = std::move(snap.staged);
  out.unstaged = std::move(snap.unstaged);
  out.untracked = std::move(snap.untracked);
  return out;
}

std::optional<ChangeEntry> first_shown_change(const RepoSnapshot& snapshot) {
  if (!snapshot.conflicts.empty()) return std::nullopt;
  for (const auto* list : {&snapshot.staged, &snapshot.unstaged, &snapshot.untracked}) {
    if (!list->empty()) return list->front();
  }
  return std::nullopt;
}

Result<std::optional<FileDiff>> load_file_diff(const std::string& path, const ChangeEntry& entry) {
  auto opened = open_repository(path);
  if (!opened.ok()) return opened.error();
  return file_diff_of_entry(opened->get(), entry);
}

// The working-tree diff in slices, one per helper thread with a handle of its
// own, beside the staged diff on this one.
Result<LoadedSnapshot> load_file_diffs(const std::string& path, RepoSnapshot snapshot,
                                       const std::atomic<bool>* cancel) {
  auto opened = open_repository(path);
  if (!opened.ok()) return opened.error();
  LoadedSnapshot out;
  std::vector<std::string> worktree_paths;
  for (const auto* list : {&snapshot.unstaged, &snapshot.untracked}) {
    for (const ChangeEntry& entry : *list) {
      worktree_paths.push_back(entry.path);
      if (entry.old_path) worktree_paths.push_back(*entry.old_path);
    }
  }
  for (auto* list : {&snapshot.staged, &snapshot.unstaged, &snapshot.untracked}) {
    for (ChangeEntry& entry : *list) entry.added = entry.removed = 0;
  }
  const std::size_t slices = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4);
  constexpr std::size_t kMinSlice = 128;
  const std::size_t used = std::clamp<std::size_t>(worktree_paths.size() / kMinSlice, 1, slices);
  std::vector<std::vector<std::string>> slice_paths(used);
  for (std::size_t i = 0; i < worktree_paths.size(); ++i) {
    slice_paths[i * used / worktree_paths.size()].push_back(std::move(worktree_paths[i]));
  }
  std::vector<std::vector<FileDiff>> unstaged(used);
  std::vector<FileDiff> staged;
  std::vector<std::function<void()>> slice_work;
  slice_work.reserve(used);
  for (std::size_t k = 0; k < used; ++k) {
    slice_work.emplace_back([&, k] {
      auto handle = open_repository(path);
      if (handle.ok()) unstaged[k] = unstaged_file_diffs(handle->get(), slice_paths[k], cancel);
    });
  }
  {
    std::vector<std::unique_ptr<Beside>> slice_tasks;
    for (auto& work : slice_work) slice_tasks.push_back(std::make_unique<Beside>(work));
    if (git_repository_is_bare(opened->get()) == 0)
      staged = staged_file_diffs(opened->get(), {}, cancel);
  }
  if (cancel != nullptr && cancel->load()) return Error("cancelled");
  for (std::vector<FileDiff>& part : unstaged)
    store_file_diffs(std::move(part), snapshot, out.diffs, false);
  store_file_diffs(std::move(staged), snapshot, out.diffs, true);
  out.snapshot = std::move(snapshot);
  return out;
}

}  // namespace gitclient
