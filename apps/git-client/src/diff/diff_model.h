// The in-memory form of one file's diff, shared by the engine, the sample
// repository and the views, and the parser that builds it from patch text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace gitclient {

enum class DiffLineKind : uint8_t {
  Context = 0,     // unchanged line inside a hunk (and any other in-hunk line)
  Added = 1,       // "+" line: only the new version has it
  Removed = 2,     // "-" line: only the old version has it
  HunkHeader = 3,  // the "@@" line that opens a hunk
  Meta = 4,        // a file header line ("diff ", "index ", "--- ", "+++ ", ...)
};

// One display line, 32 bytes. `text` views the owning FileDiff's text buffer
// (or static text for hand-built diffs); it stays valid as long as any copy
// of that FileDiff lives.
struct DiffLine {
  // The line without its terminator; Added, Removed and ordinary Context
  // lines without their marker character; HunkHeader and Meta lines whole.
  std::string_view text;
  uint32_t old_number = 0;  // meaningful only when has_old
  uint32_t new_number = 0;  // meaningful only when has_new
  // Index into FileDiff::hunks of the hunk the line belongs to (for a Meta
  // line before any hunk: 0). This is the number the hunk buttons pass on.
  uint32_t hunk = 0;
  DiffLineKind kind = DiffLineKind::Context;
  bool has_old = false;
  bool has_new = false;

  // 1-based line number in the old version (Context and Removed lines).
  std::optional<uint32_t> old_line() const {
    return has_old ? std::optional<uint32_t>(old_number) : std::nullopt;
  }
  // 1-based line number in the new version (Context and Added lines).
  std::optional<uint32_t> new_line() const {
    return has_new ? std::optional<uint32_t>(new_number) : std::nullopt;
  }

  friend bool operator==(const DiffLine&, const DiffLine&) = default;
};

struct DiffHunk {
  // Text after the header's closing "@@", trimmed; views the same buffer as
  // DiffLine::text.
  std::string_view section;
  std::size_t first_line = 0;  // index in `lines` of the hunk's HunkHeader line
  std::size_t end_line = 0;    // one past the hunk's last line
  uint32_t old_start = 1;      // first old line number, at least 1
  uint32_t new_start = 1;      // first new line number, at least 1

  friend bool operator==(const DiffHunk&, const DiffHunk&) = default;
};

// An immutable list shared between copies: copying is O(1). Mutation
// (builders only) copies the elements first when another owner shares them.
template <typename T>
class SharedList {
 public:
  using value_type = T;
  using const_iterator = typename std::vector<T>::const_iterator;
  using iterator = const_iterator;

  SharedList() = default;
  SharedList(std::vector<T> items)  // NOLINT: implicit, a list is a vector
      : items_(std::make_shared<std::vector<T>>(std::move(items))) {}
  SharedList(std::initializer_list<T> items) : items_(std::make_shared<std::vector<T>>(items)) {}

  std::size_t size() const { return items_ ? items_->size() : 0; }
  bool empty() const { return size() == 0; }
  const T& operator[](std::size_t i) const { return (*items_)[i]; }
  const T& at(std::size_t i) const { return vec().at(i); }
  const T& front() const { return items_->front(); }
  const T& back() const { return items_->back(); }
  const T* data() const { return items_ ? items_->data() : nullptr; }
  const_iterator begin() const { return vec().begin(); }
  const_iterator end() const { return vec().end(); }
  const std::vector<T>& vec() const {
    static const std::vector<T> kEmpty;
    return items_ ? *items_ : kEmpty;
  }

  void push_back(T item) { mut().push_back(std::move(item)); }
  template <typename... A>
  T& emplace_back(A&&... args) {
    return mut().emplace_back(std::forward<A>(args)...);
  }
  void clear() { items_.reset(); }
  // The one writable element access; copies first when shared.
  T& edit(std::size_t i) { return mut()[i]; }

  friend bool operator==(const SharedList& a, const SharedList& b) { return a.vec() == b.vec(); }

 private:
  std::vector<T>& mut() {
    if (!items_) {
      items_ = std::make_shared<std::vector<T>>();
    } else if (items_.use_count() > 1) {
      items_ = std::make_shared<std::vector<T>>(*items_);
    }
    return *items_;
  }
  std::shared_ptr<std::vector<T>> items_;
};

// One file's diff. Immutable once built, except that its builder may still
// set `is_new`, `is_deleted` and `old_path` right after parsing. Copies share
// the text buffer and the line and hunk lists, so copying is cheap and every
// DiffLine::text stays valid in every copy.
struct FileDiff {
  std::string path;      // relative to the repository root, as given to the parser
  std::string language;  // a name of language_for_path's table
  std::optional<std::string> old_path;
  SharedList<DiffLine> lines;
  SharedList<DiffHunk> hunks;
  bool is_new = false;
  bool is_deleted = false;
  bool is_binary = false;
  // The patch text the lines view into.
  std::shared_ptr<const std::string> text;
};

// Parses one file's patch text. Never fails: text that is not a patch gives
// no lines (or Meta lines only). The rvalue overload keeps the text without
// copying it.
FileDiff parse_file_diff(std::string path, std::string language, std::string&& patch);
FileDiff parse_file_diff(std::string path, std::string language, const std::string& patch);

// The language name for highlighting, by the path's extension (the text
// after the last "."; the whole path when there is none; case-sensitive):
// "rust", "toml", "markdown", "json", "js", "python", "c", "shell", "yaml",
// or "text".
std::string_view language_for_path(std::string_view path);

// parse_file_diff(path, language_for_path(path), patch).
FileDiff file_diff_for_path(std::string path, std::string&& patch);
FileDiff file_diff_for_path(std::string path, const std::string& patch);

// Numbers of Added and of Removed lines.
uint32_t added_count(const FileDiff& diff);
uint32_t removed_count(const FileDiff& diff);

}  // namespace gitclient
