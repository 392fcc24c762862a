/*
 * Computes a line-by-line blame of one file at a revision by walking history backwards from the
 * starting commit. Each Suspect is a commit and path holding ranges of the file's final lines.
 * Suspects are taken from a priority queue newest commit first; each one hands to its parents the
 * lines that a context-free line diff shows they kept unchanged, and keeps the rest as its own.
 * The kept ranges are then sorted by final line, adjacent ones are merged into groups, and each
 * commit named is described once.
 */
#include "engine/blame_ops.h"

#include <git2.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <queue>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "engine/op_helpers.h"
#include "engine/repository.h"
#include "support/git_error.h"
#include "support/git_handles.h"

namespace gitclient {
namespace {

using SharedBlob = std::shared_ptr<git_blob>;

// Lines of the suspect's version [start, start + len) are lines
// [final_start, final_start + len) of the blamed file (both 0-based).
struct Range {
  uint32_t final_start = 0;
  uint32_t start = 0;
  uint32_t len = 0;
};

// A commit and path that may be to blame for some lines.
struct Suspect {
  git_oid commit{};
  std::string path;
  git_oid blob{};
  int64_t time = 0;
  std::vector<Range> ranges;
  // The version's content when a child already read it (each version is
  // read once: as a parent to diff against, then as the next suspect).
  SharedBlob content;
  // Set when the suspect is taken from the queue, so it is handled at most once.
  bool done = false;
};

// Lines [new_begin, new_begin + len) of a version equal lines
// [old_begin, old_begin + len) of its parent's.
struct Unchanged {
  uint32_t new_begin = 0;
  uint32_t old_begin = 0;
  uint32_t len = 0;
};

// A last line without a newline still counts: "a\nb" gives 2, "a\n" gives 1, and empty content
// gives 0.
uint32_t count_lines(const char* data, std::size_t size) {
  uint32_t n = 0;
  const char* end = data + size;
  for (const char* p = data; p < end; ++n) {
    const void* eol = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
    if (eol == nullptr) return n + 1;
    p = static_cast<const char*>(eol) + 1;
  }
  return n;
}

struct HunkCollector {
  std::vector<git_diff_hunk> hunks;
};

// Copies every hunk in diff order; returning 0 lets the diff go on.
int collect_hunk(const git_diff_delta*, const git_diff_hunk* hunk, void* payload) {
  static_cast<HunkCollector*>(payload)->hunks.push_back(*hunk);
  return 0;
}

// The lines `child` keeps from `parent`, from a line diff without context.
Result<std::vector<Unchanged>> unchanged_lines(git_blob* parent, git_blob* child,
                                               uint32_t child_lines) {
  git_diff_options opts = GIT_DIFF_OPTIONS_INIT;
  opts.context_lines = 0;
  opts.interhunk_lines = 0;
  // Content that looks binary is still compared line by line, so blame works on any blob.
  opts.flags = GIT_DIFF_FORCE_TEXT;
  HunkCollector c;
  const int rc = git_diff_blobs(parent, nullptr, child, nullptr, &opts, nullptr, nullptr,
                                collect_hunk, nullptr, &c);
  if (rc < 0) return libgit2_error(rc, "diff of two versions");
  std::vector<Unchanged> out;
  uint32_t new_pos = 0;
  uint32_t old_pos = 0;
  // Hunks arrive in order, so the stretch between the end of the previous hunk and the start of
  // this one is unchanged. For example, a hunk with old_start 3, old_lines 1, new_start 3,
  // new_lines 2 yields Unchanged{0, 0, 2}, then moves new_pos to 4 and old_pos to 3.
  for (const git_diff_hunk& h : c.hunks) {
    // A side without lines names the line before the change.
    const uint32_t new_begin = h.new_lines > 0 ? static_cast<uint32_t>(h.new_start) - 1
                                               : static_cast<uint32_t>(h.new_start);
    const uint32_t old_begin = h.old_lines > 0 ? static_cast<uint32_t>(h.old_start) - 1
                                               : static_cast<uint32_t>(h.old_start);
    if (new_begin > new_pos) out.push_back(Unchanged{new_pos, old_pos, new_begin - new_pos});
    new_pos = new_begin + static_cast<uint32_t>(h.new_lines);
    old_pos = old_begin + static_cast<uint32_t>(h.old_lines);
  }
  // The lines after the last hunk are unchanged too; with no hunks at all, the whole child is one
  // stretch.
  if (child_lines > new_pos) out.push_back(Unchanged{new_pos, old_pos, child_lines - new_pos});
  return out;
}

class Blamer {
 public:
  // `cancel` may be null, in which case the walk cannot be stopped.
  Blamer(git_repository* repo, const std::atomic<bool>* cancel) : repo_(repo), cancel_(cancel) {}

  Result<BlameResult> run(const git_oid& start, const std::string& path) {
    CommitPtr commit;
    git_commit* raw = nullptr;
    int rc = git_commit_lookup(&raw, repo_, &start);
    if (rc < 0) return libgit2_error(rc, "read commit " + full_oid(start));
    commit.reset(raw);
    auto blob_id = blob_in_commit(commit.get(), path);
    if (!blob_id) return Error("no such path '" + path + "' in " + full_oid(start));
    auto blob = load_blob(*blob_id);
    if (!blob.ok()) return std::move(blob).error();
    BlameResult result;
    result.path = path;
    result.commit_id = full_oid(start);
    result.content.assign(static_cast<const char*>(git_blob_rawcontent(blob->get())),
                          static_cast<std::size_t>(git_blob_rawsize(blob->get())));
    result.line_count = count_lines(result.content.data(), result.content.size());
    // An empty file yields no groups and no commits.
    if (result.line_count == 0) return result;
    // The first suspect owns every line, numbered the same in both the final file and its own
    // version.
    add(start, path, *blob_id, git_commit_time(commit.get()), {Range{0, 0, result.line_count}},
        std::move(*blob));
    while (!queue_.empty()) {
      if (cancel_ != nullptr && cancel_->load()) return Error("blame was cancelled");
      // Pops in the queue's order; a suspect is removed from `pending_` here, so any later lines
      // for the same commit and path start a fresh suspect.
      const std::size_t next = queue_.top().second;
      queue_.pop();
      if (suspects_[next].done) continue;
      suspects_[next].done = true;
      pending_.erase(key(suspects_[next].commit, suspects_[next].path));
      if (auto s = pass_blame(next); !s.ok()) return std::move(s).error();
    }
    finish(result);
    return result;
  }

 private:
  using Key = std::pair<std::string, std::string>;
  // The key is the 20 raw bytes of the commit id together with the path.
  static Key key(const git_oid& commit, const std::string& path) {
    return {std::string(reinterpret_cast<const char*>(commit.id), GIT_OID_RAWSZ), path};
  }

  Result<SharedBlob> load_blob(const git_oid& id) {
    git_blob* blob = nullptr;
    const int rc = git_blob_lookup(&blob, repo_, &id);
    if (rc < 0) return libgit2_error(rc, "read blob " + full_oid(id));
    // Shared ownership lets one read of a blob serve first as a parent's content and later as that
    // parent's content when it becomes a suspect.
    return SharedBlob(blob, git_blob_free);
  }

  void add(const git_oid& commit, const std::string& path, const git_oid& blob, int64_t time,
           std::vector<Range> ranges, SharedBlob content) {
    const Key k = key(commit, path);
    // When two children pass lines to the same commit and path before it is handled, the ranges
    // are joined in one suspect, so each version is visited once.
    if (auto it = pending_.find(k); it != pending_.end()) {
      Suspect& into = suspects_[it->second];
      into.ranges.insert(into.ranges.end(), ranges.begin(), ranges.end());
      if (!into.content) into.content = std::move(content);
      return;
    }
    Suspect s;
    s.commit = commit;
    s.path = path;
    s.blob = blob;
    s.time = time;
    s.ranges = std::move(ranges);
    s.content = std::move(content);
    suspects_.push_back(std::move(s));
    const std::size_t index = suspects_.size() - 1;
    pending_.emplace(k, index);
    // Priority (time, -index): a later time comes first, and among equal times the lower index,
    // because its negation is larger.
    queue_.emplace(std::make_pair(time, -static_cast<int64_t>(index)), index);
  }

  // Zero-length ranges are dropped, so no empty group can come of them.
  void blame_on(const Suspect& s, const std::vector<Range>& ranges) {
    for (const Range& r : ranges) {
      if (r.len > 0) blamed_.push_back(Blamed{r, s.commit, s.path});
    }
  }

  Result<void> pass_blame(std::size_t index) {
    // Taken out: `add` may grow the suspects, and a suspect done needs
    // neither its lines nor its content any more.
    Suspect s;
    s.commit = suspects_[index].commit;
    s.path = suspects_[index].path;
    s.blob = suspects_[index].blob;
    s.ranges = std::move(suspects_[index].ranges);
    s.content = std::move(suspects_[index].content);
    git_commit* raw = nullptr;
    int rc = git_commit_lookup(&raw, repo_, &s.commit);
    if (rc < 0) return libgit2_error(rc, "read commit " + full_oid(s.commit));
    CommitPtr commit(raw);
    const unsigned parents = git_commit_parentcount(commit.get());

    struct Origin {
      CommitPtr commit;
      std::string path;
      git_oid blob{};
    };
    std::vector<Origin> origins;
    // Parents are tried in order, so the first parent gets the first claim on the lines and later
    // parents only see what earlier ones left.
    for (unsigned i = 0; i < parents; ++i) {
      git_commit* p = nullptr;
      rc = git_commit_parent(&p, commit.get(), i);
      if (rc < 0) return libgit2_error(rc, "read a parent of " + full_oid(s.commit));
      Origin o{CommitPtr(p), s.path, {}};
      auto blob = blob_in_commit(p, s.path);
      // If the path is missing in this parent, a rename is looked for; if neither path is found,
      // this parent takes none of the lines.
      if (!blob) {
        auto old_path = path_before_rename(repo_, p, commit.get(), s.path);
        if (old_path) blob = blob_in_commit(p, *old_path);
        if (!blob) continue;
        o.path = *old_path;
      }
      o.blob = *blob;
      // A parent with the very same content takes every line.
      if (git_oid_equal(&o.blob, &s.blob)) {
        // The content moves with the lines because the parent's blob is the same one, and this
        // suspect keeps nothing.
        add(*git_commit_id(p), o.path, o.blob, git_commit_time(p), std::move(s.ranges),
            std::move(s.content));
        return {};
      }
      origins.push_back(std::move(o));
    }

    std::vector<Range> remaining = s.ranges;
    if (!origins.empty()) {
      // The content is read here only if no child has already read it.
      if (!s.content) {
        auto loaded = load_blob(s.blob);
        if (!loaded.ok()) return std::move(loaded).error();
        s.content = std::move(*loaded);
      }
      git_blob* child = s.content.get();
      const uint32_t child_lines = count_lines(static_cast<const char*>(git_blob_rawcontent(child)),
                                               static_cast<std::size_t>(git_blob_rawsize(child)));
      // Each parent takes lines from what the parents before it left; once nothing remains, the
      // rest are skipped.
      for (const Origin& o : origins) {
        if (remaining.empty()) break;
        auto parent_blob = load_blob(o.blob);
        if (!parent_blob.ok()) return std::move(parent_blob).error();
        auto same = unchanged_lines(parent_blob->get(), child, child_lines);
        if (!same.ok()) return std::move(same).error();
        std::vector<Range> passed;
        std::vector<Range> kept;
        for (const Range& r : remaining) split(r, *same, passed, kept);
        if (!passed.empty()) {
          add(*git_commit_id(o.commit.get()), o.path, o.blob, git_commit_time(o.commit.get()),
              std::move(passed), *parent_blob);
        }
        remaining = std::move(kept);
      }
    }
    // Lines that no parent kept, including all lines of a commit without parents, are this
    // commit's own.
    blame_on(s, remaining);
    return {};
  }

  // Cuts `r` along the unchanged stretches: what lies in one goes to the
  // parent (renumbered), the rest stays.
  static void split(const Range& r, const std::vector<Unchanged>& same, std::vector<Range>& passed,
                    std::vector<Range>& kept) {
    // Example: r = {final_start 10, start 5, len 6} with same = {0,0,7} and {9,8,3}. The search
    // lands on the first stretch, which passes {10,5,2}; the gap 7..8 is kept as {12,7,2}; the
    // second stretch passes {14,8,2}; pos then reaches end at 11.
    uint32_t pos = r.start;
    const uint32_t end = r.start + r.len;
    auto it = std::upper_bound(same.begin(), same.end(), pos,
                               [](uint32_t p, const Unchanged& u) { return p < u.new_begin; });
    // Steps back to the stretch that may begin before `pos` and still cover it.
    if (it != same.begin()) --it;
    for (; it != same.end() && pos < end; ++it) {
      const uint32_t u_end = it->new_begin + it->len;
      // This stretch ends before `pos` and covers none of the range.
      if (u_end <= pos) continue;
      // This stretch and all later ones begin past the range, since the stretches are in order.
      if (it->new_begin >= end) break;
      if (it->new_begin > pos) {
        kept.push_back(Range{r.final_start + (pos - r.start), pos, it->new_begin - pos});
        pos = it->new_begin;
      }
      const uint32_t stop = std::min(end, u_end);
      passed.push_back(Range{r.final_start + (pos - r.start), it->old_begin + (pos - it->new_begin),
                             stop - pos});
      pos = stop;
    }
    if (pos < end) kept.push_back(Range{r.final_start + (pos - r.start), pos, end - pos});
  }

  // Groups are 1-based and are merged only when the same commit and path continue without a gap in
  // both the final numbering and the commit's own numbering.
  void finish(BlameResult& result) {
    std::sort(blamed_.begin(), blamed_.end(), [](const Blamed& a, const Blamed& b) {
      return a.range.final_start < b.range.final_start;
    });
    std::unordered_map<std::string, std::size_t> seen;
    for (const Blamed& b : blamed_) {
      const std::string id = full_oid(b.commit);
      BlameGroup g{id, b.path, b.range.final_start + 1, b.range.start + 1, b.range.len};
      if (!result.groups.empty()) {
        BlameGroup& last = result.groups.back();
        if (last.commit_id == g.commit_id && last.path == g.path &&
            last.final_start + last.count == g.final_start &&
            last.orig_start + last.count == g.orig_start) {
          last.count += g.count;
          continue;
        }
      }
      result.groups.push_back(g);
      // Each commit is described once, at its first group; the stable sort then puts the newest
      // author time first and keeps first-seen order among ties.
      if (seen.emplace(id, seen.size()).second) result.commits.push_back(describe(b.commit));
    }
    std::stable_sort(
        result.commits.begin(), result.commits.end(),
        [](const BlameCommit& a, const BlameCommit& b) { return a.author_time > b.author_time; });
  }

  BlameCommit describe(const git_oid& id) {
    BlameCommit c;
    c.id = full_oid(id);
    git_commit* raw = nullptr;
    // If the commit cannot be read, only the id is filled in.
    if (git_commit_lookup(&raw, repo_, &id) < 0) return c;
    CommitPtr commit(raw);
    const git_signature* author = git_commit_author(raw);
    c.author_name = author->name != nullptr ? author->name : "";
    c.author_email = author->email != nullptr ? author->email : "";
    c.author_time = static_cast<int64_t>(author->when.time);
    const char* summary = git_commit_summary(raw);
    c.summary = summary != nullptr ? summary : "";
    return c;
  }

  struct Blamed {
    Range range;
    git_oid commit;
    std::string path;
  };

  git_repository* repo_;
  const std::atomic<bool>* cancel_;
  std::vector<Suspect> suspects_;
  std::map<Key, std::size_t> pending_;
  // Newest commit first; among equal times, the suspect found first.
  std::priority_queue<std::pair<std::pair<int64_t, int64_t>, std::size_t>> queue_;
  std::vector<Blamed> blamed_;
};

}  // namespace

// The revision is resolved by git's revision syntax and peeled to a commit, so a tag or other ref
// that leads to a commit works too; every failure carries "git blame" and the path as context.
Result<BlameResult> blame_file(const std::string& repo_path, const std::string& path,
                               const std::string& revision, const std::atomic<bool>* cancel) {
  const std::string context = "git blame " + path;
  auto repo = open_repository(repo_path);
  if (!repo.ok()) return Error::wrap(context, std::move(repo).error());
  git_object* obj = nullptr;
  int rc = git_revparse_single(&obj, repo->get(), revision.c_str());
  if (rc < 0) return libgit2_error(rc, context);
  ObjectPtr owner(obj);
  git_object* peeled = nullptr;
  rc = git_object_peel(&peeled, obj, GIT_OBJECT_COMMIT);
  if (rc < 0) return libgit2_error(rc, context);
  ObjectPtr peeled_owner(peeled);
  Blamer blamer(repo->get(), cancel);
  auto result = blamer.run(*git_object_id(peeled), path);
  if (!result.ok()) return Error::wrap(context, std::move(result).error());
  return result;
}

}  // namespace gitclient
