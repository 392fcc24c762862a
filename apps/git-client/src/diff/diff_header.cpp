/*
 * Summarises a file diff's header, meaning the Meta lines before the first non-Meta line, into
 * rename similarity, mode change and new, deleted or binary flags. leading_meta_lines finds that
 * span, and file_header_summary scans only within it.
 */
#include "diff/diff_header.h"

#include <charconv>
#include <string_view>

namespace gitclient {
namespace {

bool starts_with(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// Strips `prefix` and any trailing spaces or tabs, so "old mode 100644 " gives "100644".
std::string mode_after(std::string_view line, std::string_view prefix) {
  std::string_view rest = line.substr(prefix.size());
  while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.remove_suffix(1);
  return std::string(rest);
}

}  // namespace

std::size_t leading_meta_lines(const FileDiff& diff) {
  std::size_t n = 0;
  while (n < diff.lines.size() && diff.lines[n].kind == DiffLineKind::Meta) ++n;
  return n;
}

FileHeaderSummary file_header_summary(const FileDiff& diff) {
  FileHeaderSummary s;
  // Starts from the diff's own flags, so header lines can only set them and never clear them.
  s.is_new = diff.is_new;
  s.is_deleted = diff.is_deleted;
  s.is_binary = diff.is_binary;
  const std::size_t n = leading_meta_lines(diff);
  for (std::size_t i = 0; i < n; ++i) {
    const std::string_view line = diff.lines[i].text;
    if (starts_with(line, "similarity index ")) {
      // 17 is the length of "similarity index ". from_chars stops at '%', so "similarity index
      // 92%" gives 92. A value that is unparsable or outside 0–100 leaves `similarity` empty.
      const std::string_view digits = line.substr(17);
      int value = 0;
      const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), value);
      if (r.ec == std::errc() && value >= 0 && value <= 100) s.similarity = value;
    } else if (starts_with(line, "old mode ")) {
      s.old_mode = mode_after(line, "old mode ");
    } else if (starts_with(line, "new mode ")) {
      s.new_mode = mode_after(line, "new mode ");
    } else if (starts_with(line, "new file")) {
      s.is_new = true;
    } else if (starts_with(line, "deleted file")) {
      s.is_deleted = true;
    } else if (starts_with(line, "Binary ")) {
      s.is_binary = true;
    }
  }
  return s;
}

}  // namespace gitclient
