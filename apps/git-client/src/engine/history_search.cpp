/*
 * Runs two libgit2 searches, each over a repository opened for that call. search_history walks
 * every commit reachable from HEAD and the branch tips in topological and time order. It matches
 * the folded query first against the id as a prefix, then the message, then "name <email>", and
 * stops at `limit` matches or on cancel. file_history follows one path backward with its own queue
 * ordered by commit time. It goes through a single parent wherever the file's blob is unchanged,
 * and switches to the old path where a single-parent commit gained the file by a rename.
 */
#include "engine/history_search.h"

#include <git2.h>

#include <algorithm>
#include <cstring>
#include <queue>
#include <set>
#include <string_view>
#include <utility>

#include "engine/op_helpers.h"
#include "engine/repository.h"
#include "support/git_error.h"
#include "support/git_handles.h"

namespace gitclient {
namespace {

// Lowercases ASCII letters only; other bytes, including each byte of a UTF-8 letter, pass
// unchanged, so non-ASCII letters match only in the same case.
char fold(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// `needle` (already folded) occurs in `hay`, ignoring ASCII case.
bool contains_folded(std::string_view hay, std::string_view needle) {
  if (needle.empty() || hay.size() < needle.size()) return false;
  // Only the haystack's characters are folded, so the needle must already be lowercase: an
  // uppercase needle letter would never match.
  return std::search(hay.begin(), hay.end(), needle.begin(), needle.end(),
                     [](char a, char b) { return fold(a) == b; }) != hay.end();
}

// Accepts lowercase digits only, which is enough because it is called on the folded needle; an
// empty string passes, but the caller requires four characters or more.
bool is_hex(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string_view trimmed(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// Pushes HEAD and every branch tip, as the history list walks.
void push_history_tips(git_repository* repo, git_revwalk* walk) {
  git_revwalk_push_head(walk);  // an unborn HEAD is fine: the branches follow
  git_branch_iterator* raw = nullptr;
  // When no iterator can be made, the walk keeps just HEAD.
  if (git_branch_iterator_new(&raw, repo, GIT_BRANCH_ALL) != 0) return;
  BranchIteratorPtr iter(raw);
  git_reference* ref = nullptr;
  git_branch_t type;
  while (git_branch_next(&ref, &type, iter.get()) == 0) {
    ReferencePtr owner(ref);
    // A symbolic reference has no direct target and is not pushed.
    if (const git_oid* target = git_reference_target(ref)) git_revwalk_push(walk, target);
  }
  // Drops the error that git_branch_next leaves at the end of the iteration, so it does not show
  // in a later error report.
  git_error_clear();
}

// Two absent blobs count as the same (the file is missing from both); one present and one absent
// differ.
bool same_blob(const std::optional<git_oid>& a, const std::optional<git_oid>& b) {
  if (!a || !b) return !a && !b;
  return git_oid_equal(&*a, &*b) != 0;
}

}  // namespace

Result<std::vector<std::string>> search_history(const std::string& repo_path,
                                                const std::string& query,
                                                const std::atomic<bool>* cancel,
                                                std::size_t limit) {
  std::string needle(trimmed(query));
  std::transform(needle.begin(), needle.end(), needle.begin(), fold);
  std::vector<std::string> out;
  if (needle.empty() || limit == 0) return out;
  // Four to forty hex digits after folding, so "ABCD" matches ids starting "abcd". A query such as
  // "face" is tried both as an id prefix and as text.
  const bool id_prefix = needle.size() >= 4 && needle.size() <= GIT_OID_HEXSZ && is_hex(needle);

  auto repo = open_repository(repo_path);
  if (!repo.ok()) return Error::wrap("search the history", std::move(repo).error());
  git_revwalk* raw_walk = nullptr;
  int rc = git_revwalk_new(&raw_walk, repo->get());
  if (rc < 0) return libgit2_error(rc, "search the history");
  RevwalkPtr walk(raw_walk);
  git_revwalk_sorting(walk.get(), GIT_SORT_TOPOLOGICAL | GIT_SORT_TIME);
  push_history_tips(repo->get(), walk.get());

  git_oid id;
  std::string author;
  while ((rc = git_revwalk_next(&id, walk.get())) == 0) {
    if (cancel != nullptr && cancel->load()) return Error("the search was cancelled");
    std::string hex = full_oid(id);
    // The commit is looked up only when the id did not match already; a commit that cannot be
    // looked up is skipped, not reported.
    bool match = id_prefix && std::string_view(hex).starts_with(needle);
    if (!match) {
      git_commit* raw = nullptr;
      if (git_commit_lookup(&raw, repo->get(), &id) < 0) continue;
      CommitPtr commit(raw);
      const char* message = git_commit_message(raw);
      match = message != nullptr && contains_folded(message, needle);
      if (!match) {
        if (const git_signature* a = git_commit_author(raw)) {
          // The author text is rebuilt in one reused string for each commit, as "name <email>"
          // with missing parts empty.
          author.assign(a->name != nullptr ? a->name : "");
          author += " <";
          author += a->email != nullptr ? a->email : "";
          author += ">";
          match = contains_folded(author, needle);
        }
      }
    }
    if (match) {
      out.push_back(std::move(hex));
      if (out.size() == limit) break;
    }
  }
  // The loop also ends on any non-zero walk code, including the normal end of the walk; the
  // matches found so far are returned either way.
  git_error_clear();
  return out;
}

Result<std::vector<FileHistoryEntry>> file_history(const std::string& repo_path,
                                                   const std::string& path,
                                                   const std::string& revision,
                                                   const std::atomic<bool>* cancel) {
  const std::string context = "history of " + path;
  auto repo = open_repository(repo_path);
  if (!repo.ok()) return Error::wrap(context, std::move(repo).error());
  git_repository* r = repo->get();
  git_object* obj = nullptr;
  int rc = git_revparse_single(&obj, r, revision.c_str());
  if (rc < 0) return libgit2_error(rc, context);
  ObjectPtr owner(obj);
  git_object* peeled = nullptr;
  // Peeling lets `revision` name a tag or other object that resolves to a commit.
  rc = git_object_peel(&peeled, obj, GIT_OBJECT_COMMIT);
  if (rc < 0) return libgit2_error(rc, context);
  ObjectPtr peeled_owner(peeled);

  // Newest commit first (as git log orders without --topo-order); among
  // equal times, the one found first.
  using Item = std::pair<std::pair<int64_t, int64_t>, std::pair<git_oid, std::string>>;
  struct Later {
    bool operator()(const Item& a, const Item& b) const { return a.first < b.first; }
  };
  std::priority_queue<Item, std::vector<Item>, Later> queue;
  // Keyed by full hex id, a commit is queued at most once, with the path of its first push; a
  // later push under another path is ignored.
  std::set<std::string> seen;
  int64_t order = 0;
  auto push = [&](git_commit* c, std::string p) {
    const git_oid* cid = git_commit_id(c);
    if (!seen.insert(full_oid(*cid)).second) return;
    queue.push(Item{{git_commit_time(c), -(order++)}, {*cid, std::move(p)}});
  };
  push(reinterpret_cast<git_commit*>(peeled), path);

  std::vector<FileHistoryEntry> out;
  while (!queue.empty()) {
    if (cancel != nullptr && cancel->load()) return Error::wrap(context, Error("cancelled"));
    // Copied before pop, which destroys the top element.
    const auto [commit_id, p] = queue.top().second;
    queue.pop();
    git_commit* raw = nullptr;
    rc = git_commit_lookup(&raw, r, &commit_id);
    if (rc < 0) return libgit2_error(rc, context);
    CommitPtr commit(raw);
    const auto here = blob_in_commit(raw, p);
    const unsigned count = git_commit_parentcount(raw);
    std::vector<CommitPtr> parents;
    std::vector<std::optional<git_oid>> there;
    bool followed = false;
    // Stops at the first parent whose blob equals this commit's; the parents after it are never
    // loaded or pushed.
    for (unsigned i = 0; i < count && !followed; ++i) {
      git_commit* parent = nullptr;
      rc = git_commit_parent(&parent, raw, i);
      if (rc < 0) return libgit2_error(rc, context);
      parents.emplace_back(parent);
      there.push_back(blob_in_commit(parent, p));
      // Unchanged from this parent: the file's history runs through it alone.
      if (same_blob(here, there.back())) {
        push(parent, p);
        followed = true;
      }
    }
    if (followed) continue;
    const std::string id = full_oid(commit_id);
    // A root commit is listed as an addition only when the path exists in it.
    if (count == 0) {
      if (here) out.push_back(FileHistoryEntry{id, p, 'A', std::nullopt});
      continue;
    }
    // Single parent without the file: a rename source found by path_before_rename continues the
    // history under the old path; otherwise the file was added here.
    if (count == 1 && here && !there[0]) {
      if (auto old = path_before_rename(r, parents[0].get(), raw, p)) {
        out.push_back(FileHistoryEntry{id, p, 'R', *old});
        push(parents[0].get(), *old);
      } else {
        out.push_back(FileHistoryEntry{id, p, 'A', std::nullopt});
      }
      continue;
    }
    // A merge that changed the file against every parent is walked through
    // but not listed: git log --follow shows only what a diff against the
    // single parent shows.
    if (count == 1) out.push_back(FileHistoryEntry{id, p, here ? 'M' : 'D', std::nullopt});
    for (const CommitPtr& parent : parents) push(parent.get(), p);
  }
  return out;
}

}  // namespace gitclient
