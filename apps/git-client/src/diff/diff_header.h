// What a file's patch header says beyond its path, read from the Meta lines
// before its first hunk: the similarity of a rename, a mode change, whether
// the file is new, deleted or binary.
#pragma once

#include <optional>
#include <string>

#include "diff/diff_model.h"

namespace gitclient {

struct FileHeaderSummary {
  std::optional<int> similarity;  // "similarity index 92%" -> 92
  std::string old_mode;           // "old mode 100644"; empty when unchanged
  std::string new_mode;           // "new mode 100755"
  bool is_new = false;
  bool is_deleted = false;
  bool is_binary = false;

  friend bool operator==(const FileHeaderSummary&, const FileHeaderSummary&) = default;
};

// Reads the leading Meta lines of `diff` (never more) and its flags.
FileHeaderSummary file_header_summary(const FileDiff& diff);

// The number of Meta lines at the start of `diff`: the raw file header,
// which the diff view leaves out of its body.
std::size_t leading_meta_lines(const FileDiff& diff);

}  // namespace gitclient
