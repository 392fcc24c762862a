// Patch text per file from one libgit2 diff, parsed into FileDiffs.
#include "engine/file_diffs.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "support/utf8.h"

namespace gitclient {
namespace {

// The payload of git_diff_print. on_line fills texts, and file_diffs_of turns each text into a
// FileDiff.
struct PrintState {
  // Patch text per file, keyed by the file's path (its bytes, as the
  // change entries hold them).
  std::unordered_map<std::string, std::string> texts;
  // The delta of the previous line and its text: consecutive lines almost
  // always belong to the same file.
  const git_diff_delta* last_delta = nullptr;
  // Null when the last delta had no usable path, so its further lines are dropped without a map
  // lookup.
  std::string* last_text = nullptr;
  // Null means the print is never stopped.
  const std::atomic<bool>* cancel = nullptr;
};

const char* delta_path(const git_diff_delta* delta) {
  // The new side comes first, so a rename's text is keyed by its new path; the old path is used
  // only when the new one is null.
  const char* path = delta->new_file.path != nullptr ? delta->new_file.path : delta->old_file.path;
  return path;
}

std::string* text_for(PrintState& state, const git_diff_delta* delta) {
  if (delta == state.last_delta) return state.last_text;
  const char* path = delta_path(delta);
  std::string* text = nullptr;
  // Pointers to unordered_map values stay valid across rehashing, so the cached last_text survives
  // later insertions. A null or empty path gets no text.
  if (path != nullptr && *path != '\0') text = &state.texts[path];
  state.last_delta = delta;
  state.last_text = text;
  return text;
}

int on_line(const git_diff_delta* delta, const git_diff_hunk*, const git_diff_line* line,
            void* payload) {
  auto& state = *static_cast<PrintState*>(payload);
  // Returning -1 makes git_diff_print stop. The texts gathered so far stay in state.
  if (state.cancel != nullptr && state.cancel->load(std::memory_order_relaxed)) return -1;
  std::string* text = text_for(state, delta);
  if (text == nullptr) return 0;
  // Additions take '+', deletions '-', and context and any other origin a space. File and hunk
  // headers, binary notices and end-of-file newline markers are appended as libgit2 gives them,
  // with no prefix.
  switch (line->origin) {
    case GIT_DIFF_LINE_ADDITION:
      text->push_back('+');
      break;
    case GIT_DIFF_LINE_DELETION:
      text->push_back('-');
      break;
    case GIT_DIFF_LINE_FILE_HDR:
    case GIT_DIFF_LINE_HUNK_HDR:
    case GIT_DIFF_LINE_BINARY:
    case GIT_DIFF_LINE_CONTEXT_EOFNL:
    case GIT_DIFF_LINE_ADD_EOFNL:
    case GIT_DIFF_LINE_DEL_EOFNL:
      break;
    default:
      text->push_back(' ');
      break;
  }
  const std::string_view content(line->content, line->content_len);
  // Content that is not UTF-8 is left out; the line itself stays.
  if (is_valid_utf8(content)) text->append(content);
  return 0;
}

// Every list's first entry per path.
std::unordered_map<std::string_view, ChangeEntry*> first_entries(std::vector<ChangeEntry>& list) {
  // emplace keeps the first entry for a path. The keys view entry.path, so `list` must not be
  // resized while the map is in use.
  std::unordered_map<std::string_view, ChangeEntry*> out;
  out.reserve(list.size());
  for (ChangeEntry& entry : list) out.emplace(entry.path, &entry);
  return out;
}

}  // namespace

git_diff_options unstaged_diff_options() {
  git_diff_options opts = GIT_DIFF_OPTIONS_INIT;
  // GIT_DIFF_DISABLE_PATHSPEC_MATCH makes any pathspec literal, so characters such as '*' in a
  // file name match only that name.
  opts.flags = GIT_DIFF_INCLUDE_UNTRACKED | GIT_DIFF_RECURSE_UNTRACKED_DIRS |
               GIT_DIFF_SHOW_UNTRACKED_CONTENT | GIT_DIFF_DISABLE_PATHSPEC_MATCH;
  opts.context_lines = 3;
  return opts;
}

git_diff_options staged_diff_options() {
  git_diff_options opts = GIT_DIFF_OPTIONS_INIT;
  // GIT_DIFF_NORMAL includes no untracked files; they only exist in the working-tree diff.
  opts.flags = GIT_DIFF_NORMAL;
  opts.context_lines = 3;
  return opts;
}

int stop_when_cancelled(const git_diff*, const char*, const char*, void* payload) {
  const auto* cancel = static_cast<const std::atomic<bool>*>(payload);
  // A null payload never stops the diff.
  return cancel != nullptr && cancel->load(std::memory_order_relaxed) ? -1 : 0;
}

namespace {

// `paths` as a literal pathspec of `opts`, and `cancel` as its stop; the
// pointers in `holder` must outlive the diff's making.
void limit_and_stop(git_diff_options& opts, const std::vector<std::string>& paths,
                    std::vector<char*>& holder, const std::atomic<bool>* cancel) {
  // With no paths, the pathspec stays unset and the diff covers every file.
  if (!paths.empty()) {
    holder.reserve(paths.size());
    // The pointers point into the caller's strings, so `paths` must outlive the diff's making as
    // well.
    for (const std::string& p : paths) holder.push_back(const_cast<char*>(p.c_str()));
    opts.flags |= GIT_DIFF_DISABLE_PATHSPEC_MATCH;
    opts.pathspec.strings = holder.data();
    opts.pathspec.count = holder.size();
  }
  if (cancel != nullptr) {
    opts.progress_cb = stop_when_cancelled;
    // The const_cast only fits the void* payload; stop_when_cancelled only reads the flag.
    opts.payload = const_cast<std::atomic<bool>*>(cancel);
  }
}

}  // namespace

DiffPtr unstaged_diff(git_repository* repo, const std::vector<std::string>& paths,
                      const std::atomic<bool>* cancel) {
  // Returns null before any libgit2 call, so in this case no error is set.
  if (paths.empty()) return nullptr;
  git_index* raw_index = nullptr;
  if (git_repository_index(&raw_index, repo) != 0) return nullptr;
  IndexPtr index(raw_index);
  git_diff_options opts = unstaged_diff_options();
  std::vector<char*> pathspec;
  limit_and_stop(opts, paths, pathspec, cancel);
  git_diff* raw = nullptr;
  if (git_diff_index_to_workdir(&raw, repo, index.get(), &opts) != 0) return nullptr;
  return DiffPtr(raw);
}

DiffPtr staged_diff(git_repository* repo, const std::vector<std::string>& paths,
                    const std::atomic<bool>* cancel) {
  git_index* raw_index = nullptr;
  if (git_repository_index(&raw_index, repo) != 0) return nullptr;
  IndexPtr index(raw_index);
  TreePtr head_tree;
  git_reference* raw_head = nullptr;
  // An unborn HEAD leaves head_tree null, which git_diff_tree_to_index takes as the empty tree.
  if (git_repository_head(&raw_head, repo) == 0) {
    ReferencePtr head(raw_head);
    git_object* peeled = nullptr;
    if (git_reference_peel(&peeled, head.get(), GIT_OBJECT_TREE) == 0)
      head_tree.reset(reinterpret_cast<git_tree*>(peeled));
  }
  git_error_clear();  // no HEAD yet: against the empty tree
  git_diff_options opts = staged_diff_options();
  std::vector<char*> pathspec;
  limit_and_stop(opts, paths, pathspec, cancel);
  git_diff* raw = nullptr;
  if (git_diff_tree_to_index(&raw, repo, head_tree.get(), index.get(), &opts) != 0) return nullptr;
  return DiffPtr(raw);
}

std::vector<FileDiff> file_diffs_of(git_diff* diff, const std::atomic<bool>* cancel) {
  PrintState state;
  state.cancel = cancel;
  // The print's result is ignored; a failed or cancelled print still yields whatever texts it
  // produced.
  git_diff_print(diff, GIT_DIFF_FORMAT_PATCH, on_line, &state);
  git_error_clear();

  // First delta per path: its status marks new and deleted files.
  std::unordered_map<std::string, git_delta_t> status_of;
  const std::size_t deltas = git_diff_num_deltas(diff);
  status_of.reserve(deltas);
  // Paths are keyed as delta_path chooses them, the same choice text_for makes, so they match the
  // texts' keys. emplace keeps the first delta's status.
  for (std::size_t i = 0; i < deltas; ++i) {
    const git_diff_delta* delta = git_diff_get_delta(diff, i);
    const char* path = delta_path(delta);
    if (path == nullptr) continue;
    status_of.emplace(path, delta->status);
  }

  std::vector<FileDiff> files;
  files.reserve(state.texts.size());
  for (auto& [path, text] : state.texts) {
    // Appending left up to twice the needed capacity behind.
    if (text.capacity() > text.size() + text.size() / 4 + 64) text.shrink_to_fit();
    FileDiff& file = files.emplace_back(file_diff_for_path(path, std::move(text)));
    if (const auto it = status_of.find(path); it != status_of.end()) {
      // A file deleted on the new side is marked deleted; other statuses, such as a modification,
      // set neither flag.
      if (it->second == GIT_DELTA_ADDED || it->second == GIT_DELTA_UNTRACKED) file.is_new = true;
      if (it->second == GIT_DELTA_DELETED) file.is_deleted = true;
    }
  }
  return files;
}

void store_file_diffs(std::vector<FileDiff> files, RepoSnapshot& snapshot, FileDiffMap& diffs,
                      bool staged) {
  // Staged counts go only to staged entries. Unstaged counts go to an unstaged entry, or else to
  // an untracked one.
  auto primary = first_entries(staged ? snapshot.staged : snapshot.unstaged);
  std::unordered_map<std::string_view, ChangeEntry*> fallback;
  if (!staged) fallback = first_entries(snapshot.untracked);

  diffs.reserve(diffs.size() + files.size());
  for (FileDiff& file : files) {
    ChangeEntry* entry = nullptr;
    if (const auto it = primary.find(file.path); it != primary.end()) {
      entry = it->second;
    } else if (const auto fb = fallback.find(file.path); fb != fallback.end()) {
      entry = fb->second;
    }
    if (entry != nullptr) {
      entry->added = added_count(file);
      entry->removed = removed_count(file);
    }
    FileDiffKey key{file.path, staged};
    // A FileDiff already stored for the same path and side is replaced.
    diffs.insert_or_assign(std::move(key), std::move(file));
  }
}

void collect_file_diffs(git_diff* diff, RepoSnapshot& snapshot, FileDiffMap& diffs, bool staged) {
  // No cancel flag is passed, so the print is never stopped here.
  store_file_diffs(file_diffs_of(diff), snapshot, diffs, staged);
}

std::optional<FileDiff> file_diff_of_entry(git_repository* repo, const ChangeEntry& entry) {
  std::vector<std::string> paths{entry.path};
  // A rename's old path is added so that the limited diff holds both sides; only the text keyed by
  // entry.path is returned.
  if (entry.old_path) paths.push_back(*entry.old_path);
  const DiffPtr diff = entry.area == ChangeArea::Staged ? staged_diff(repo, paths, nullptr)
                                                        : unstaged_diff(repo, paths, nullptr);
  if (diff == nullptr) {
    // The error is cleared, so a failed diff reads as no difference.
    git_error_clear();
    return std::nullopt;
  }
  for (FileDiff& file : file_diffs_of(diff.get())) {
    // A file that no longer differs has no text, and the search then ends with nothing.
    if (file.path == entry.path) return std::optional<FileDiff>(std::move(file));
  }
  return std::nullopt;
}

}  // namespace gitclient
