/*
 * Turns a set of commit ids, from a search or from one file's history, into history rows with a
 * lane graph. rows_of walks from the tips in topological order and reads each wanted commit into a
 * row. Through the `waiting` map it carries each shown row down through commits that are not
 * shown, so the first shown commit on each path becomes one of that row's parents.
 * drop_redundant_parents then removes parents already implied by another parent, and layout_graph
 * assigns the lanes. find_in_history and find_file_history collect the ids and the tips; the file
 * history also attaches each row's path.
 */
#include "engine/history_find.h"

#include <git2.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "engine/history_search.h"
#include "engine/op_helpers.h"
#include "engine/ref_decorations.h"
#include "engine/repository.h"
#include "support/git_error.h"
#include "support/git_handles.h"
#include "support/utf8.h"

namespace gitclient {
namespace {

// A commit reached by many shown descendants carries at most this many of
// them on to its own ancestors (wider fans add nothing readable).
constexpr std::size_t kWaitingLimit = 16;

// Read once per walk, so every row's relative date is measured from the same moment.
int64_t seconds_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Parents are not filled in here; rows_of adds them later. The body is everything after the first
// newline, trimmed, and is empty for a one-line message. A missing or non-UTF-8 author name
// becomes "?", and a non-UTF-8 email becomes empty.
CommitInfo read_row(git_commit* commit, const Decorations& decorations, int64_t now) {
  CommitInfo info;
  const git_oid* id = git_commit_id(commit);
  info.id = full_oid(*id);
  const char* summary = git_commit_summary(commit);
  info.summary = summary != nullptr ? utf8_lossy(summary) : std::string();
  if (const char* message = git_commit_message(commit)) {
    if (const char* nl = std::strchr(message, '\n')) {
      info.body = std::string(trim_whitespace(utf8_lossy(nl + 1)));
    }
  }
  const git_signature* author = git_commit_author(commit);
  std::optional<std::string> name = author != nullptr ? utf8_strict(author->name) : std::nullopt;
  info.author_name = name ? std::move(*name) : std::string(1, '?');
  if (author != nullptr) info.author_email = utf8_strict(author->email).value_or("");
  info.time = git_commit_time(commit);
  info.relative_date = relative_time(info.time, now);
  if (const auto it = decorations.find(*id); it != decorations.end()) info.refs = it->second;
  return info;
}

// A rewritten parent that is also an ancestor of another of the row's
// rewritten parents adds a line that says nothing (git's simplified history
// has none): it goes. Rows are in topological order, so an ancestor's row
// comes after its descendants'.
void drop_redundant_parents(std::vector<CommitInfo>& rows) {
  // Every parent must itself be a row, because `at` throws otherwise; rows_of only ever adds row
  // ids as parents.
  std::unordered_map<std::string, std::size_t> row_of;
  for (std::size_t i = 0; i < rows.size(); ++i) row_of.emplace(rows[i].id, i);
  std::vector<char> seen(rows.size(), 0);
  std::vector<std::size_t> stack;
  for (CommitInfo& row : rows) {
    // A row with fewer than two parents has nothing to prune.
    if (row.parents.size() < 2) continue;
    std::vector<std::size_t> parents;
    for (const std::string& p : row.parents) parents.push_back(row_of.at(p));
    std::vector<std::string> kept;
    for (std::size_t q = 0; q < parents.size(); ++q) {
      // Is parents[q] reached from another parent?
      std::fill(seen.begin(), seen.end(), 0);
      stack.clear();
      for (std::size_t o = 0; o < parents.size(); ++o) {
        // Only a newer parent (a smaller row index) can reach `parents[q]`, and the search also
        // stops at rows older than it. Example: parents Y at row 3 and Z at row 5, where Y's
        // parent is Z. For q = Z the stack starts as [3]; row 3 lists Z, so Z is dropped and only
        // Y is kept.
        if (o != q && parents[o] < parents[q]) stack.push_back(parents[o]);
      }
      bool reached = false;
      while (!stack.empty() && !reached) {
        const std::size_t at = stack.back();
        stack.pop_back();
        if (seen[at] != 0) continue;
        seen[at] = 1;
        for (const std::string& p : rows[at].parents) {
          const std::size_t next = row_of.at(p);
          if (next == parents[q]) reached = true;
          if (next < parents[q]) stack.push_back(next);
        }
      }
      // Kept parents stay in their original order.
      if (!reached) kept.push_back(rows[parents[q]].id);
    }
    row.parents = std::move(kept);
  }
}

// Rows for the commits `wanted` (full ids) reachable from `tips`, in
// topological order, each with its parents rewritten: walking down from a
// shown commit through commits not shown, the first shown commit on every
// path is a parent.
Result<FoundHistory> rows_of(git_repository* repo, const std::vector<git_oid>& tips,
                             const std::vector<std::string>& wanted,
                             const std::atomic<bool>* cancel, const std::string& context) {
  FoundHistory out;
  // With nothing wanted, the result is empty and its graph has width 0.
  if (wanted.empty()) return out;
  std::unordered_map<git_oid, uint32_t, OidHash, OidEqual> shown;
  for (const std::string& hex : wanted) {
    git_oid id;
    // Ids that do not parse are dropped and can never get a row.
    if (git_oid_fromstr(&id, hex.c_str()) == 0) shown.emplace(id, 0);
  }
  git_revwalk* raw_walk = nullptr;
  int rc = git_revwalk_new(&raw_walk, repo);
  if (rc < 0) return libgit2_error(rc, context);
  RevwalkPtr walk(raw_walk);
  // The topological order puts every shown descendant's row before its ancestors' rows, which
  // drop_redundant_parents relies on.
  git_revwalk_sorting(walk.get(), GIT_SORT_TOPOLOGICAL | GIT_SORT_TIME);
  for (const git_oid& tip : tips) git_revwalk_push(walk.get(), &tip);
  const Decorations decorations = read_decorations(repo);
  const int64_t now = seconds_now();

  // Rows waiting for their next shown ancestor, by the commit reached.
  std::unordered_map<git_oid, std::vector<uint32_t>, OidHash, OidEqual> waiting;
  // The walk stops as soon as every shown commit has been reached. A wanted id that cannot be
  // reached from the tips makes it run to the end of the history.
  std::size_t left = shown.size();
  git_oid id;
  while (left > 0 && (rc = git_revwalk_next(&id, walk.get())) == 0) {
    if (cancel != nullptr && cancel->load()) return Error::wrap(context, Error("cancelled"));
    std::vector<uint32_t> carried;
    // The rows waiting for this commit are taken out of the map, so the map holds only links still
    // open.
    if (auto it = waiting.find(id); it != waiting.end()) {
      carried = std::move(it->second);
      waiting.erase(it);
    }
    git_commit* raw = nullptr;
    // If the lookup fails, the rows carried to this commit go no further along this path.
    if (git_commit_lookup(&raw, repo, &id) < 0) continue;
    CommitPtr commit(raw);
    // A shown commit becomes a parent of each carried row, without duplicates. It then replaces
    // them as the only row carried down, because it is their nearest shown ancestor on this path.
    // Example: A is shown, U is not, B is shown. A is carried to U, then to B, and B joins A's
    // parents.
    if (auto it = shown.find(id); it != shown.end()) {
      const auto row = static_cast<uint32_t>(out.commits.size());
      it->second = row;
      out.commits.push_back(read_row(raw, decorations, now));
      for (uint32_t child : carried) {
        auto& parents = out.commits[child].parents;
        if (std::find(parents.begin(), parents.end(), out.commits.back().id) == parents.end())
          parents.push_back(out.commits.back().id);
      }
      carried.assign(1, row);
      --left;
    }
    // An unshown commit that no shown row reached passes nothing to its parents.
    if (carried.empty()) continue;
    const unsigned count = git_commit_parentcount(raw);
    for (unsigned p = 0; p < count; ++p) {
      const git_oid* parent = git_commit_parent_id(raw, p);
      if (parent == nullptr) continue;
      std::vector<uint32_t>& into = waiting[*parent];
      for (uint32_t child : carried) {
        // Past the limit, further carried rows get no parent along this path.
        if (into.size() >= kWaitingLimit) break;
        if (std::find(into.begin(), into.end(), child) == into.end()) into.push_back(child);
      }
    }
  }
  // Clears the libgit2 error state left by the end of the walk and by any skipped lookups.
  git_error_clear();
  // Redundant parents are pruned before the layout, so the graph draws only the links that remain.
  drop_redundant_parents(out.commits);
  out.graph = layout_graph(out.commits);
  return out;
}

// HEAD and every branch tip, as the history list walks.
std::vector<git_oid> history_tips(git_repository* repo) {
  // HEAD comes first, then every local and remote branch tip; anything that cannot be read just
  // leaves fewer tips.
  std::vector<git_oid> tips;
  git_oid head;
  if (git_reference_name_to_id(&head, repo, "HEAD") == 0) tips.push_back(head);
  git_branch_iterator* raw = nullptr;
  if (git_branch_iterator_new(&raw, repo, GIT_BRANCH_ALL) == 0) {
    BranchIteratorPtr iter(raw);
    git_reference* ref = nullptr;
    git_branch_t type;
    while (git_branch_next(&ref, &type, iter.get()) == 0) {
      ReferencePtr owner(ref);
      if (const git_oid* target = git_reference_target(ref)) tips.push_back(*target);
    }
  }
  git_error_clear();
  return tips;
}

}  // namespace

Result<FoundHistory> find_in_history(const std::string& repo_path, const std::string& query,
                                     const std::atomic<bool>* cancel, std::size_t limit) {
  // Errors from the search are returned unchanged; only the failure to open the repository gains
  // the context.
  auto ids = search_history(repo_path, query, cancel, limit);
  if (!ids.ok()) return std::move(ids).error();
  auto repo = open_repository(repo_path);
  if (!repo.ok()) return Error::wrap("search the history", std::move(repo).error());
  // Walking from every branch tip lets a matching commit reachable from any branch get a row.
  return rows_of(repo->get(), history_tips(repo->get()), *ids, cancel, "search the history");
}

Result<FoundHistory> find_file_history(const std::string& repo_path, const std::string& path,
                                       const std::string& revision,
                                       const std::atomic<bool>* cancel) {
  const std::string from = revision.empty() ? "HEAD" : revision;
  auto entries = file_history(repo_path, path, from, cancel);
  if (!entries.ok()) return std::move(entries).error();
  const std::string context = "history of " + path;
  auto repo = open_repository(repo_path);
  if (!repo.ok()) return Error::wrap(context, std::move(repo).error());
  // The revision is resolved and peeled to a commit, so a tag name starts the walk at its commit,
  // the same start file_history used.
  git_object* obj = nullptr;
  const int rc = git_revparse_single(&obj, repo->get(), from.c_str());
  if (rc < 0) return libgit2_error(rc, context);
  ObjectPtr owner(obj);
  git_object* peeled = nullptr;
  const int peel = git_object_peel(&peeled, obj, GIT_OBJECT_COMMIT);
  if (peel < 0) return libgit2_error(peel, context);
  ObjectPtr peeled_owner(peeled);
  std::vector<std::string> ids;
  ids.reserve(entries->size());
  for (const FileHistoryEntry& e : *entries) ids.push_back(e.commit_id);
  auto found = rows_of(repo->get(), {*git_object_id(peeled)}, ids, cancel, context);
  if (!found.ok()) return found;
  // `paths` is parallel to `commits`; emplace keeps the first path listed for an id, and a row
  // with no entry gets the requested path.
  std::unordered_map<std::string, std::string> path_in;
  for (const FileHistoryEntry& e : *entries) path_in.emplace(e.commit_id, e.path);
  found->paths.reserve(found->commits.size());
  for (const CommitInfo& c : found->commits) {
    const auto it = path_in.find(c.id);
    found->paths.push_back(it != path_in.end() ? it->second : path);
  }
  return found;
}

}  // namespace gitclient
