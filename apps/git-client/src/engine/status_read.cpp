// The status read split by paths. Each slice is a list of literal paths
// (names at the top of the working tree, and inside its heaviest
// directories) read by git_status_list_new with pathspec matching off, on a
// handle of its own. Slices are disjoint and cover every name the working
// tree, the index and HEAD's tree have, so together they hold every entry
// of a whole read; each slice's entries are in the whole read's order, and
// sorting them all by the same key restores it. Only rename detection looks
// across paths: it is left to the slices when all the candidates of one
// side are in one slice, else the candidates of both sides are read again
// in one call of their own, which pairs them as a whole read does.
#include "engine/status_read.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "engine/cache_tree.h"
#include "engine/worktree_suspects.h"

namespace gitclient {
namespace {

constexpr unsigned kStatusFlags =
    GIT_STATUS_OPT_INCLUDE_UNTRACKED | GIT_STATUS_OPT_RECURSE_UNTRACKED_DIRS |
    GIT_STATUS_OPT_RENAMES_HEAD_TO_INDEX | GIT_STATUS_OPT_RENAMES_INDEX_TO_WORKDIR;

// One status list of `repo`, of everything or of the literal `paths`; of
// both sides, or of the working tree only.
StatusListPtr status_list(git_repository* repo, const std::vector<std::string>* paths,
                          git_status_show_t show = GIT_STATUS_SHOW_INDEX_AND_WORKDIR) {
  git_status_options opts = GIT_STATUS_OPTIONS_INIT;
  opts.show = show;
  opts.flags = kStatusFlags;
  std::vector<char*> specs;
  if (paths != nullptr) {
    for (const std::string& p : *paths) specs.push_back(const_cast<char*>(p.c_str()));
    opts.flags |= GIT_STATUS_OPT_DISABLE_PATHSPEC_MATCH;
    opts.pathspec.strings = specs.data();
    opts.pathspec.count = specs.size();
  }
  git_status_list* raw = nullptr;
  if (git_status_list_new(&raw, repo, &opts) != 0) {
    git_error_clear();
    return nullptr;
  }
  return StatusListPtr(raw);
}

// One name to read, and about how many files it holds.
struct Part {
  std::string path;
  std::size_t weight = 1;
  bool whole = false;  // not to be split further
  // A file in HEAD's tree or the index and a directory in the other: read
  // by its literal name, libgit2 can miss the index entries under it when
  // the slice holds a name sorting between "name" and "name/" too.
  bool clash = false;
};

// What the planner reads the names from.
struct Sources {
  git_repository* repo = nullptr;
  git_index* index = nullptr;
  git_tree* head = nullptr;             // nothing on an unborn branch
  std::string workdir;                  // ends in "/"
  std::vector<std::string_view> paths;  // the index's, sorted
};

// The names directly in directory `dir` ("" the top, else ending in "/") of
// the working tree, the index and HEAD's tree, weighted by the index entries
// under them; nothing when `dir` must be read whole: it is not a plain
// directory in all three, or it holds a repository of its own.
std::optional<std::vector<Part>> names_in(const Sources& src, const std::string& dir) {
  std::map<std::string, std::size_t> names;
  std::set<std::string, std::less<>> head_files, head_trees, index_files, index_dirs;
  if (!dir.empty()) {
    const std::string name = dir.substr(0, dir.size() - 1);
    if (git_index_get_bypath(src.index, name.c_str(), 0) != nullptr) return std::nullopt;
    struct stat st {};
    if (lstat((src.workdir + name).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  }
  // HEAD's tree.
  if (src.head != nullptr) {
    TreePtr owned;
    git_tree* tree = src.head;
    if (!dir.empty()) {
      git_tree_entry* raw = nullptr;
      const std::string name = dir.substr(0, dir.size() - 1);
      if (git_tree_entry_bypath(&raw, src.head, name.c_str()) == 0) {
        GitOwner<git_tree_entry, git_tree_entry_free> entry(raw);
        git_object* obj = nullptr;
        if (git_tree_entry_type(entry.get()) != GIT_OBJECT_TREE ||
            git_tree_entry_to_object(&obj, src.repo, entry.get()) != 0) {
          git_error_clear();
          return std::nullopt;
        }
        owned.reset(reinterpret_cast<git_tree*>(obj));
        tree = owned.get();
      } else {
        git_error_clear();
        tree = nullptr;
      }
    }
    if (tree != nullptr) {
      for (std::size_t i = 0, n = git_tree_entrycount(tree); i < n; ++i) {
        const git_tree_entry* e = git_tree_entry_byindex(tree, i);
        names.emplace(git_tree_entry_name(e), 0);
        (git_tree_entry_type(e) == GIT_OBJECT_TREE ? head_trees : head_files)
            .emplace(git_tree_entry_name(e));
      }
    }
  }
  // The working tree.
  if (DIR* d = opendir((src.workdir + dir).c_str())) {
    while (const dirent* e = readdir(d)) {
      const std::string_view name = e->d_name;
      if (name == "." || name == "..") continue;
      if (name == ".git") {
        if (!dir.empty()) {
          closedir(d);
          return std::nullopt;
        }
        continue;
      }
      names.emplace(std::string(name), 0);
    }
    closedir(d);
  } else if (dir.empty()) {
    return std::nullopt;
  }
  // The index: its entries under `dir` are one run of its sorted paths.
  auto it = std::lower_bound(src.paths.begin(), src.paths.end(), std::string_view(dir));
  for (; it != src.paths.end() && it->starts_with(dir); ++it) {
    const std::string_view rest = it->substr(dir.size());
    const std::size_t slash = rest.find('/');
    std::string name(rest.substr(0, slash));
    (slash == std::string_view::npos ? index_files : index_dirs).insert(name);
    names[std::move(name)] += 1;
  }
  std::vector<Part> out;
  out.reserve(names.size());
  for (auto& [name, weight] : names) {
    if (name.empty()) return std::nullopt;
    const bool clash = (head_files.count(name) != 0 && index_dirs.count(name) != 0) ||
                       (head_trees.count(name) != 0 && index_files.count(name) != 0);
    out.push_back(Part{dir + name, std::max<std::size_t>(weight, 1), false, clash});
  }
  return out;
}

}  // namespace

bool any_intent_to_add(git_index* index) {
  for (std::size_t i = 0, n = git_index_entrycount(index); i < n; ++i) {
    const git_index_entry* e = git_index_get_byindex(index, i);
    if (e != nullptr && (e->flags_extended & GIT_INDEX_ENTRY_INTENT_TO_ADD) != 0) return true;
  }
  return false;
}

bool finds_copies(git_repository* repo) {
  git_config* raw = nullptr;
  if (git_repository_config_snapshot(&raw, repo) != 0) {
    git_error_clear();
    return true;
  }
  ConfigPtr config(raw);
  GitBuf value;
  if (git_config_get_string_buf(value.get(), config.get(), "diff.renames") != 0) {
    git_error_clear();
    return false;
  }
  const std::string v(value.buf.ptr, value.buf.size);
  return strcasecmp(v.c_str(), "copies") == 0 || strcasecmp(v.c_str(), "copy") == 0;
}

namespace {

// The processors nobody else keeps busy: their count less the load average
// of the last minute (all of them when it cannot be read).
std::size_t idle_processors() {
  const long processors = static_cast<long>(std::thread::hardware_concurrency());
  double load = 0;
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &load) != 1) load = 0;
    std::fclose(f);
  }
  return static_cast<std::size_t>(std::max(processors - std::lround(load), 0L));
}

// Threads pay off only on processors that are free: on a busy machine
// the slices' extra work (a second index, more tree reads) only adds to
// the wait. One idle processor is left to the history, which is read
// beside the status.
std::size_t thread_count(const StatusSplit& split) {
  if (split.threads != 0) return split.threads;
  const std::size_t idle = idle_processors();
  return std::clamp<std::size_t>(idle > 0 ? idle - 1 : 0, 1, 4);
}

// What rename detection pairs: sources (deletions, type changes) with
// targets (additions, untracked files); a rename found is both.
bool rename_source(const git_diff_delta* d) {
  return d != nullptr && (d->status == GIT_DELTA_DELETED || d->status == GIT_DELTA_TYPECHANGE ||
                          d->status == GIT_DELTA_RENAMED || d->status == GIT_DELTA_COPIED);
}

bool rename_target(const git_diff_delta* d) {
  return d != nullptr && (d->status == GIT_DELTA_ADDED || d->status == GIT_DELTA_UNTRACKED ||
                          d->status == GIT_DELTA_TYPECHANGE || d->status == GIT_DELTA_RENAMED ||
                          d->status == GIT_DELTA_COPIED || d->status == GIT_DELTA_UNREADABLE);
}

// Whether a rename could pair a candidate of one slice with one of another:
// per side, the slices holding sources and targets, when there are both.
bool renames_could_cross(const std::vector<std::vector<const git_status_entry*>>& slices) {
  for (const bool staged : {true, false}) {
    std::set<std::size_t> sources, targets;
    for (std::size_t k = 0; k < slices.size(); ++k) {
      for (const git_status_entry* e : slices[k]) {
        const git_diff_delta* d = staged ? e->head_to_index : e->index_to_workdir;
        if (rename_source(d)) sources.insert(k);
        if (rename_target(d)) targets.insert(k);
      }
    }
    if (sources.empty() || targets.empty()) continue;
    sources.insert(targets.begin(), targets.end());
    if (sources.size() > 1) return true;
  }
  return false;
}

// Every path of an entry.
std::vector<const char*> entry_paths(const git_status_entry* e) {
  std::vector<const char*> out;
  for (const git_diff_delta* d : {e->head_to_index, e->index_to_workdir}) {
    if (d == nullptr) continue;
    for (const char* p : {d->old_file.path, d->new_file.path}) {
      if (p != nullptr) out.push_back(p);
    }
  }
  return out;
}

// The paths of every rename source and target of either side.
std::set<std::string, std::less<>> rename_candidates(
    const std::vector<std::vector<const git_status_entry*>>& slices) {
  std::set<std::string, std::less<>> out;
  for (const auto& slice : slices) {
    for (const git_status_entry* e : slice) {
      for (const git_diff_delta* d : {e->head_to_index, e->index_to_workdir}) {
        if (!rename_source(d) && !rename_target(d)) continue;
        for (const char* p : {d->old_file.path, d->new_file.path}) {
          if (p != nullptr) out.emplace(p);
        }
      }
    }
  }
  return out;
}

bool touches(const git_status_entry* e, const std::set<std::string, std::less<>>& paths) {
  for (const char* p : entry_paths(e)) {
    if (paths.count(std::string_view(p)) != 0) return true;
  }
  return false;
}

const char* sort_key(const git_status_entry* e) {
  const git_diff_delta* d = e->index_to_workdir != nullptr ? e->index_to_workdir : e->head_to_index;
  return d != nullptr && d->new_file.path != nullptr ? d->new_file.path : "";
}

// Runs `work` on a thread of its own; does nothing when no thread can start
// (the work waits for the plan, so it cannot run on the planning thread).
// The destructor waits for it.
class Helper {
 public:
  template <typename F>
  explicit Helper(F work) {
    try {
      thread_ = std::thread(std::move(work));
    } catch (const std::system_error&) {
    }
  }
  ~Helper() {
    if (thread_.joinable()) thread_.join();
  }
  bool started() const { return thread_.joinable(); }
  Helper(const Helper&) = delete;
  Helper& operator=(const Helper&) = delete;

 private:
  std::thread thread_;
};

// Whether the index file is large enough to hold `entries` entries (each
// takes at least 64 bytes): the helpers start before the index is read.
bool index_may_hold(git_repository* repo, std::size_t entries) {
  struct stat st {};
  const std::string file = std::string(git_repository_path(repo)) + "index";
  return stat(file.c_str(), &st) == 0 &&
         static_cast<std::size_t>(st.st_size) / 64 >= std::max<std::size_t>(entries, 1);
}

using Plan = std::vector<std::vector<std::string>>;

// The slices read side by side: slice 0 on `repo`, the others each on a
// handle of their own, opened (with its index loaded) while this thread
// plans the slices. Nothing when the tree is not split or when a slice
// fails. Of both sides, or of the working tree only.
std::optional<StatusEntries> read_slices(git_repository* repo, StatusSplit split,
                                         git_status_show_t show) {
  const std::size_t threads = thread_count(split);
  split.threads = threads;  // the plan counts the same threads
  const char* workdir = git_repository_workdir(repo);
  if (threads < 2 || workdir == nullptr || !index_may_hold(repo, split.min_entries))
    return std::nullopt;
  const std::string dir = workdir;
  std::vector<RepositoryPtr> handles(threads);
  std::vector<StatusListPtr> lists(threads);
  std::promise<Plan> planned;
  const std::shared_future<Plan> plan_ready = planned.get_future().share();
  Plan plan;
  {
    // Lets the helpers go on whatever happens here (they are joined after it).
    struct Publish {
      std::promise<Plan>& promise;
      Plan* plan = nullptr;
      ~Publish() { promise.set_value(plan != nullptr ? *plan : Plan{}); }
    };
    std::vector<std::unique_ptr<Helper>> helpers;
    {
      Publish publish{planned};
      for (std::size_t k = 1; k < threads; ++k) {
        helpers.push_back(std::make_unique<Helper>([&, k] {
          git_repository* raw = nullptr;
          if (git_repository_open_ext(&raw, dir.c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr) !=
              0) {
            git_error_clear();
            return;
          }
          handles[k].reset(raw);
          git_index* index = nullptr;  // loaded into the handle's cache now
          if (git_repository_index(&index, raw) == 0) git_index_free(index);
          git_error_clear();
          const Plan& slices = plan_ready.get();
          const char* own = git_repository_workdir(raw);
          if (k >= slices.size() || own == nullptr || dir != own) return;
          lists[k] = status_list(raw, &slices[k], show);
        }));
      }
      plan = plan_status_slices(repo, split);
      if (plan.size() > threads) plan.clear();
      publish.plan = &plan;
    }
    if (plan.size() >= 2) lists[0] = status_list(repo, &plan[0], show);
  }
  const std::size_t n = plan.size();
  if (n < 2) return std::nullopt;
  std::vector<std::vector<const git_status_entry*>> slices(n);
  for (std::size_t k = 0; k < n; ++k) {
    if (lists[k] == nullptr) return std::nullopt;
    for (std::size_t i = 0, c = git_status_list_entrycount(lists[k].get()); i < c; ++i) {
      if (const git_status_entry* e = git_status_byindex(lists[k].get(), i)) slices[k].push_back(e);
    }
  }
  StatusEntries out;
  if (renames_could_cross(slices)) {
    // The rename candidates of both sides read again together: each side's
    // detection then sees the candidates a whole read sees (the other paths
    // are neither sources nor targets), and pairs them alike. The slices
    // keep the entries of every other path.
    const std::set<std::string, std::less<>> candidates = rename_candidates(slices);
    std::vector<std::string> paths(candidates.begin(), candidates.end());
    StatusListPtr again = status_list(repo, &paths, show);
    if (again == nullptr) return std::nullopt;
    for (const auto& part : slices) {
      for (const git_status_entry* e : part) {
        if (!touches(e, candidates)) out.entries.push_back(e);
      }
    }
    for (std::size_t i = 0, c = git_status_list_entrycount(again.get()); i < c; ++i) {
      const git_status_entry* e = git_status_byindex(again.get(), i);
      if (e != nullptr && touches(e, candidates)) out.entries.push_back(e);
    }
    lists.push_back(std::move(again));
  } else {
    for (auto& part : slices) out.entries.insert(out.entries.end(), part.begin(), part.end());
  }
  std::stable_sort(out.entries.begin(), out.entries.end(),
                   [](const git_status_entry* a, const git_status_entry* b) {
                     return std::strcmp(sort_key(a), sort_key(b)) < 0;
                   });
  out.handles = std::move(handles);
  out.lists = std::move(lists);
  out.slices = n;
  return out;
}

// Whether `path` is one of `names` or lies under one of them.
bool covered(std::string_view path, const std::set<std::string, std::less<>>& names) {
  for (std::size_t end = path.size();;) {
    if (names.count(path.substr(0, end)) != 0) return true;
    if (end == 0) return false;
    const std::size_t slash = path.rfind('/', end - 1);
    if (slash == std::string_view::npos) return false;
    end = slash;
  }
}

// The entries of one status list.
std::vector<const git_status_entry*> entries_of(git_status_list* list) {
  std::vector<const git_status_entry*> out;
  if (list == nullptr) return out;
  for (std::size_t i = 0, n = git_status_list_entrycount(list); i < n; ++i) {
    if (const git_status_entry* e = git_status_byindex(list, i)) out.push_back(e);
  }
  return out;
}

// HEAD against the index through the index's cache tree, which names the
// few paths where they differ without reading the trees of the others:
// those paths are read on the staged side, the whole tree on the working
// tree's side only (where HEAD and the index agree a whole read has no
// staged side either), and the two joined as a whole read joins them.
// Nothing when the cache tree cannot be used; the caller reads both sides
// of everything then.
std::optional<StatusEntries> read_through_cache_tree(git_repository* repo,
                                                     const StatusSplit& split) {
  if (!split.cache_tree || git_repository_workdir(repo) == nullptr) return std::nullopt;
  // The working tree's suspects are found from the index file, in parts: on
  // threads of their own while libgit2 loads the index and HEAD is compared
  // with it, and on this thread too once that is done.
  std::optional<WorktreeSuspects> suspects;
  std::atomic<bool> stop{false};
  std::promise<WorktreeSuspectsSearch*> planned;
  std::future<WorktreeSuspectsSearch*> search = planned.get_future();
  std::unique_ptr<WorktreeSuspectsSearch> owned_search;  // outlives the helpers
  std::unique_ptr<Helper> finding;
  if (split.stat_first && index_may_hold(repo, split.min_entries)) {
    if (std::optional<WorktreeSuspectsSetup> setup = worktree_suspects_setup(repo)) {
      const std::size_t threads = thread_count(split);
      // Parts small enough for this thread to take some when it is done.
      const std::size_t parts = std::max<std::size_t>(threads * 4, 8);
      finding = std::make_unique<Helper>([&, parts, threads, setup = std::move(*setup)]() mutable {
        owned_search = WorktreeSuspectsSearch::start(setup, parts, &stop);
        WorktreeSuspectsSearch* s = owned_search.get();
        planned.set_value(s);
        if (s == nullptr) return;
        std::vector<std::unique_ptr<Helper>> more;
        for (std::size_t k = 1; k < threads; ++k)
          more.push_back(std::make_unique<Helper>([s] { s->help(); }));
        s->help();
      });
      if (!finding->started()) finding.reset();
    }
  }
  if (finding == nullptr) planned.set_value(nullptr);
  // Stops the search when the cache tree is not used after all (before the
  // helpers are joined).
  struct StopOnReturn {
    std::atomic<bool>& stop;
    ~StopOnReturn() { stop = true; }
  } stop_on_return{stop};
  git_index* index_raw = nullptr;  // the handle's own, which its status reads
  if (git_repository_index(&index_raw, repo) != 0) {
    git_error_clear();
    return std::nullopt;
  }
  IndexPtr index(index_raw);
  if (git_index_read(index.get(), 0) != 0) {
    git_error_clear();
    return std::nullopt;
  }
  const std::size_t count = git_index_entrycount(index.get());
  if (count < split.min_entries || count == 0) return std::nullopt;
  if ((git_index_caps(index.get()) & GIT_INDEX_CAPABILITY_IGNORE_CASE) != 0) return std::nullopt;
  if (git_index_has_conflicts(index.get()) || any_intent_to_add(index.get())) return std::nullopt;
  if (finds_copies(repo)) return std::nullopt;
  const git_oid* read = git_index_checksum(index.get());
  if (read == nullptr) return std::nullopt;
  const git_oid checksum = *read;
  const std::optional<CacheTreeNode> cache = read_index_cache_tree(index.get());
  if (!cache) return std::nullopt;
  git_object* tree_raw = nullptr;
  if (git_revparse_single(&tree_raw, repo, "HEAD^{tree}") != 0) {
    git_error_clear();
    return std::nullopt;
  }
  TreePtr head(reinterpret_cast<git_tree*>(tree_raw));
  std::optional<std::vector<std::string>> differing =
      paths_differing_from_tree(repo, index.get(), head.get(), *cache);
  // Past a quarter of the index the paths' own read costs what it saves.
  if (!differing || differing->size() > count / 4) return std::nullopt;

  // The staged side of those paths: without a rename among them, its entries
  // pair with the working tree's by path, as a whole read pairs them.
  StatusListPtr staged;
  if (!differing->empty()) {
    staged = status_list(repo, &*differing, GIT_STATUS_SHOW_INDEX_ONLY);
    if (staged == nullptr) return std::nullopt;
  }

  std::optional<StatusEntries> worktree;
  if (WorktreeSuspectsSearch* s = search.get()) {
    s->help();        // the parts no helper took yet
    finding.reset();  // waits for the helpers' parts
    suspects = s->finish();
  }
  // Found against the index libgit2 holds: the files whose stat data shows
  // no change are left out. However many the suspects, their read costs
  // about what a whole read costs (measured with every file touched, and
  // with 20,000 ignored files beside the tracked ones).
  if (suspects && git_oid_equal(&suspects->index_checksum, &checksum)) {
    worktree.emplace();
    worktree->worktree_by_stat = true;
    if (!suspects->paths.empty()) {
      StatusListPtr list = status_list(repo, &suspects->paths, GIT_STATUS_SHOW_WORKDIR_ONLY);
      if (list == nullptr) return std::nullopt;
      worktree->entries = entries_of(list.get());
      worktree->lists.push_back(std::move(list));
    }
  }
  if (!worktree) worktree = read_slices(repo, split, GIT_STATUS_SHOW_WORKDIR_ONLY);
  if (!worktree) {
    StatusListPtr list = status_list(repo, nullptr, GIT_STATUS_SHOW_WORKDIR_ONLY);
    if (list == nullptr) return std::nullopt;
    worktree.emplace();
    worktree->entries = entries_of(list.get());
    worktree->lists.push_back(std::move(list));
  }
  const std::vector<const git_status_entry*> staged_entries = entries_of(staged.get());
  if (std::none_of(staged_entries.begin(), staged_entries.end(), [](const git_status_entry* e) {
        return e->head_to_index != nullptr && (e->head_to_index->status == GIT_DELTA_RENAMED ||
                                               e->head_to_index->status == GIT_DELTA_COPIED);
      })) {
    read = git_index_checksum(index.get());
    if (read == nullptr || !git_oid_equal(read, &checksum)) return std::nullopt;
    std::unordered_map<std::string_view, const git_status_entry*> by_path;
    for (const git_status_entry* e : worktree->entries) {
      if (e->index_to_workdir != nullptr && e->index_to_workdir->old_file.path != nullptr)
        by_path.emplace(e->index_to_workdir->old_file.path, e);
    }
    StatusEntries out;
    std::unordered_set<const git_status_entry*> paired;
    for (const git_status_entry* e : staged_entries) {
      const auto it = e->head_to_index != nullptr && e->head_to_index->new_file.path != nullptr
                          ? by_path.find(e->head_to_index->new_file.path)
                          : by_path.end();
      if (it == by_path.end()) {
        out.entries.push_back(e);
        continue;
      }
      auto both = std::make_unique<git_status_entry>();
      both->status = static_cast<git_status_t>(e->status | it->second->status);
      both->head_to_index = e->head_to_index;
      both->index_to_workdir = it->second->index_to_workdir;
      out.entries.push_back(both.get());
      out.paired.push_back(std::move(both));
      paired.insert(it->second);
    }
    for (const git_status_entry* e : worktree->entries) {
      if (paired.count(e) == 0) out.entries.push_back(e);
    }
    std::stable_sort(out.entries.begin(), out.entries.end(),
                     [](const git_status_entry* a, const git_status_entry* b) {
                       return std::strcmp(sort_key(a), sort_key(b)) < 0;
                     });
    out.handles = std::move(worktree->handles);
    out.lists = std::move(worktree->lists);
    if (staged != nullptr) out.lists.push_back(std::move(staged));
    out.slices = worktree->slices;
    out.head_by_cache_tree = true;
    out.worktree_by_stat = worktree->worktree_by_stat;
    return out;
  }
  // With a rename, the paths are read on both sides; renames that could pair
  // a path of that read with a path of the working tree's are read again
  // together, as the slices do.
  StatusListPtr both = status_list(repo, &*differing);
  if (both == nullptr) return std::nullopt;
  const std::vector<const git_status_entry*> both_entries = entries_of(both.get());
  const std::vector<std::vector<const git_status_entry*>> reads{both_entries, worktree->entries};
  std::set<std::string, std::less<>> candidates;
  StatusListPtr again;
  if (renames_could_cross(reads)) {
    candidates = rename_candidates(reads);
    const std::vector<std::string> paths(candidates.begin(), candidates.end());
    again = status_list(repo, &paths);
    if (again == nullptr) return std::nullopt;
  }
  // The status calls read the index again when its file changed: the paths
  // found are then not those of the index they read.
  read = git_index_checksum(index.get());
  if (read == nullptr || !git_oid_equal(read, &checksum)) return std::nullopt;

  const std::set<std::string, std::less<>> names(differing->begin(), differing->end());
  StatusEntries out;
  for (const git_status_entry* e : both_entries) {
    if (!touches(e, candidates)) out.entries.push_back(e);
  }
  for (const git_status_entry* e : worktree->entries) {
    const std::vector<const char*> paths = entry_paths(e);
    if (touches(e, candidates) ||
        std::any_of(paths.begin(), paths.end(), [&](const char* p) { return covered(p, names); }))
      continue;
    out.entries.push_back(e);
  }
  for (const git_status_entry* e : entries_of(again.get())) {
    if (touches(e, candidates)) out.entries.push_back(e);
  }
  std::stable_sort(out.entries.begin(), out.entries.end(),
                   [](const git_status_entry* a, const git_status_entry* b) {
                     return std::strcmp(sort_key(a), sort_key(b)) < 0;
                   });
  out.handles = std::move(worktree->handles);
  out.lists = std::move(worktree->lists);
  for (StatusListPtr* list : {&both, &again}) {
    if (*list != nullptr) out.lists.push_back(std::move(*list));
  }
  out.slices = worktree->slices;
  out.head_by_cache_tree = true;
  out.worktree_by_stat = worktree->worktree_by_stat;
  return out;
}

}  // namespace

std::vector<std::vector<std::string>> plan_status_slices(git_repository* repo,
                                                         const StatusSplit& split) {
  const std::size_t threads = thread_count(split);
  const char* workdir = git_repository_workdir(repo);
  if (threads < 2 || workdir == nullptr) return {};
  git_index* index_raw = nullptr;  // the handle's own, which its status reads
  if (git_repository_index(&index_raw, repo) != 0) {
    git_error_clear();
    return {};
  }
  IndexPtr index(index_raw);
  if (git_index_read(index.get(), 0) != 0) git_error_clear();  // as the status does
  const std::size_t entries = git_index_entrycount(index.get());
  if (entries < split.min_entries || entries == 0) return {};
  if ((git_index_caps(index.get()) & GIT_INDEX_CAPABILITY_IGNORE_CASE) != 0) return {};
  if (git_index_has_conflicts(index.get()) || any_intent_to_add(index.get())) return {};
  if (finds_copies(repo)) return {};

  Sources src;
  src.repo = repo;
  src.index = index.get();
  src.workdir = workdir;
  TreePtr head;
  git_object* head_tree = nullptr;
  if (git_revparse_single(&head_tree, repo, "HEAD^{tree}") == 0) {
    head.reset(reinterpret_cast<git_tree*>(head_tree));
  } else {
    git_error_clear();
    // Only an unborn branch has no tree to read; any other failure splits nothing.
    if (git_repository_head_unborn(repo) != 1) return {};
  }
  src.head = head.get();
  src.paths.reserve(entries);
  for (std::size_t i = 0; i < entries; ++i) {
    if (const git_index_entry* e = git_index_get_byindex(index.get(), i))
      src.paths.push_back(e->path);
  }
  if (!std::is_sorted(src.paths.begin(), src.paths.end())) return {};

  auto top = names_in(src, "");
  if (!top) return {};
  std::vector<Part> parts = std::move(*top);
  // Splits the heaviest names until none holds more than a small share.
  const std::size_t limit = std::max<std::size_t>(entries / (threads * 8), 1);
  for (int round = 0; round < 256 && parts.size() < 100000; ++round) {
    auto heaviest = parts.end();
    for (auto it = parts.begin(); it != parts.end(); ++it) {
      if (!it->whole && it->weight > limit &&
          (heaviest == parts.end() || it->weight > heaviest->weight))
        heaviest = it;
    }
    if (heaviest == parts.end()) break;
    auto inner = names_in(src, heaviest->path + "/");
    if (!inner || inner->empty()) {
      heaviest->whole = true;
      continue;
    }
    const auto at = parts.erase(heaviest);
    parts.insert(at, std::make_move_iterator(inner->begin()),
                 std::make_move_iterator(inner->end()));
  }
  if (std::any_of(parts.begin(), parts.end(), [](const Part& p) { return p.clash; })) return {};
  std::sort(parts.begin(), parts.end(),
            [](const Part& a, const Part& b) { return a.path < b.path; });

  std::size_t total = 0;
  for (const Part& p : parts) total += p.weight;
  std::vector<std::vector<std::string>> plan(threads);
  std::size_t filled = 0, k = 0;
  for (Part& p : parts) {
    plan[k].push_back(std::move(p.path));
    filled += p.weight;
    while (k + 1 < threads && filled * threads >= (k + 1) * total) ++k;
  }
  std::erase_if(plan, [](const std::vector<std::string>& s) { return s.empty(); });
  if (plan.size() < 2) return {};
  return plan;
}

std::optional<StatusEntries> read_status_entries(git_repository* repo, const StatusSplit& split,
                                                 const std::vector<std::string>* only) {
  if (git_repository_is_bare(repo) != 0) return std::nullopt;
  if (only == nullptr) {
    if (auto read = read_through_cache_tree(repo, split)) return read;
    if (auto read = read_slices(repo, split, GIT_STATUS_SHOW_INDEX_AND_WORKDIR)) return read;
  }
  StatusListPtr list = status_list(repo, only);
  if (list == nullptr) return std::nullopt;
  StatusEntries out;
  for (std::size_t i = 0, n = git_status_list_entrycount(list.get()); i < n; ++i) {
    if (const git_status_entry* e = git_status_byindex(list.get(), i)) out.entries.push_back(e);
  }
  out.lists.push_back(std::move(list));
  return out;
}

}  // namespace gitclient
