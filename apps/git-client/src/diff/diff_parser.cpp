// Patch text -> FileDiff. A single pass over the text; line texts are views
// into the patch, which the FileDiff keeps alive.
#include <algorithm>
#include <cstring>

#include "diff/diff_model.h"
#include "support/utf8.h"

namespace gitclient {
namespace {

// Byte-wise comparison of the prefix; the size check comes first so memcmp never reads past the
// end of `s`.
bool starts_with(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && std::memcmp(s.data(), prefix.data(), prefix.size()) == 0;
}

// Splits at runs of Unicode white space and calls `f` for every field until
// it returns false.
template <typename F>
void for_each_field(std::string_view s, F&& f) {
  // `field_start` holds npos between fields and the byte offset of the current field's first
  // character inside one, so consecutive spaces never produce an empty field.
  std::size_t pos = 0;
  std::size_t field_start = std::string_view::npos;
  while (pos < s.size()) {
    const std::size_t at = pos;
    // utf8_next advances `pos` past one whole character, while `at` keeps where it began, so a
    // field ends exactly at the space's first byte.
    const char32_t c = utf8_next(s, pos);
    if (is_unicode_space(c)) {
      if (field_start != std::string_view::npos) {
        if (!f(s.substr(field_start, at - field_start))) return;
        field_start = std::string_view::npos;
      }
    } else if (field_start == std::string_view::npos) {
      field_start = at;
    }
  }
  // The last field has no space after it and is flushed here; its return value is ignored because
  // nothing follows.
  if (field_start != std::string_view::npos) f(s.substr(field_start));
}

// The decimal number before the first ","; 0 when it is not one.
uint32_t read_start(std::string_view field) {
  const std::size_t comma = field.find(',');
  if (comma != std::string_view::npos) field = field.substr(0, comma);
  if (field.empty()) return 0;
  uint64_t value = 0;
  for (const char ch : field) {
    if (ch < '0' || ch > '9') return 0;
    value = value * 10 + static_cast<uint64_t>(ch - '0');
    // Checked after each digit: the value before the step is at most UINT32_MAX, so value * 10 + 9
    // still fits in uint64_t.
    if (value > UINT32_MAX) return 0;
  }
  return static_cast<uint32_t>(value);
}

struct HunkStarts {
  uint32_t old_start = 0;
  uint32_t new_start = 0;
};

HunkStarts read_hunk_starts(std::string_view header) {
  HunkStarts starts;
  // A line that is only "@@" or lacks the space leaves both starts at 0.
  if (!starts_with(header, "@@ ")) return starts;
  for_each_field(header.substr(3), [&](std::string_view field) {
    // Stopping at the closing "@@" keeps "-" or "+" words of the section text from overwriting the
    // starts; for_each_field never passes an empty field, so front() below has a character.
    if (field == "@@") return false;
    if (field.front() == '-') starts.old_start = read_start(field.substr(1));
    if (field.front() == '+') starts.new_start = read_start(field.substr(1));
    return true;
  });
  return starts;
}

// The text after the second "@@" (the first is at the line's start), trimmed.
std::string_view hunk_section(std::string_view header) {
  // Searching from 2 skips the opening "@@": "@@ -1,2 +1,3 @@ int main()" gives "int main()"; a
  // header with no second "@@" gives an empty section.
  const std::size_t second = header.find("@@", 2);
  if (second == std::string_view::npos) return {};
  return trim_whitespace(header.substr(second + 2));
}

// File header prefixes: lines that are kept as Meta wherever they appear.
bool is_meta_line(std::string_view line) {
  switch (line.empty() ? '\0' : line.front()) {
    case 'd':
      return starts_with(line, "diff ") || starts_with(line, "deleted file");
    case 'i':
      return starts_with(line, "index ");
    case '-':
      return starts_with(line, "--- ");
    case '+':
      return starts_with(line, "+++ ");
    case 'n':
      return starts_with(line, "new file") || starts_with(line, "new mode ");
    case 'o':
      return starts_with(line, "old mode ");
    case 'r':
      return starts_with(line, "rename ");
    case 's':
      return starts_with(line, "similarity ");
    case 'B':
      return starts_with(line, "Binary ");
    default:
      return false;
  }
}

// "a\nb" gives 2 and "a\n" gives 1, matching how many lines the loop in parse_into yields.
std::size_t count_lines(std::string_view text) {
  if (text.empty()) return 0;
  const std::size_t newlines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  return newlines + (text.back() == '\n' ? 0 : 1);
}

void parse_into(FileDiff& diff, std::string_view text) {
  std::vector<DiffLine> lines;
  std::vector<DiffHunk> hunks;
  // An upper bound: every emitted DiffLine comes from one text line, and lines before the first
  // hunk that are not Meta are dropped.
  lines.reserve(count_lines(text));

  bool in_hunk = false;
  uint32_t old_counter = 0;
  uint32_t new_counter = 0;
  uint32_t current_hunk = 0;

  const char* const end = text.data() + text.size();
  const char* p = text.data();
  while (p < end) {
    const char* nl =
        static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    const char* line_end = nl != nullptr ? nl : end;
    const char* next = nl != nullptr ? nl + 1 : end;
    // A line end of "\r\n" goes whole; a lone "\r" stays in the text.
    if (nl != nullptr && line_end > p && line_end[-1] == '\r') --line_end;
    const std::string_view line(p, static_cast<std::size_t>(line_end - p));
    p = next;

    // Any line that begins "@@" opens a hunk, whether or not its numbers parse; the previous
    // hunk's end_line is closed before the new header line is appended.
    if (line.size() >= 2 && line[0] == '@' && line[1] == '@') {
      if (in_hunk) hunks.back().end_line = lines.size();
      const HunkStarts starts = read_hunk_starts(line);
      DiffHunk hunk;
      hunk.section = hunk_section(line);
      hunk.first_line = lines.size();
      hunk.end_line = lines.size();
      // Starts of 0 (as in "@@ -0,0 +1,3 @@" for a new file) or unparsable ones become 1, so
      // counters begin at 1.
      hunk.old_start = std::max<uint32_t>(starts.old_start, 1);
      hunk.new_start = std::max<uint32_t>(starts.new_start, 1);
      current_hunk = static_cast<uint32_t>(hunks.size());
      old_counter = hunk.old_start;
      new_counter = hunk.new_start;
      hunks.push_back(hunk);
      DiffLine& header = lines.emplace_back();
      header.text = line;
      header.kind = DiffLineKind::HunkHeader;
      header.hunk = current_hunk;
      in_hunk = true;
      continue;
    }
    // Tested before the body rules, so a line matching a header prefix becomes Meta even inside a
    // hunk; before the first hunk its `hunk` index is 0.
    if (is_meta_line(line)) {
      if (starts_with(line, "new file")) diff.is_new = true;
      if (starts_with(line, "deleted file")) diff.is_deleted = true;
      if (starts_with(line, "Binary ")) diff.is_binary = true;
      DiffLine& meta = lines.emplace_back();
      meta.text = line;
      meta.kind = DiffLineKind::Meta;
      meta.hunk = current_hunk;
      continue;
    }
    // Outside a hunk, lines that are neither headers nor Meta are dropped and never reach `lines`.
    if (!in_hunk) continue;

    DiffLine& out = lines.emplace_back();
    out.hunk = current_hunk;
    const char first = line.empty() ? '\0' : line.front();
    if (first == '-') {
      out.text = line.substr(1);
      out.kind = DiffLineKind::Removed;
      // Post-increment: the line gets the counter's current number and the next removed or context
      // line gets the one after it.
      out.old_number = old_counter++;
      out.has_old = true;
    } else if (first == '+') {
      out.text = line.substr(1);
      out.kind = DiffLineKind::Added;
      out.new_number = new_counter++;
      out.has_new = true;
    } else if (first == '\\') {
      // The "\ No newline at end of file" marker, kept whole: a remark on
      // the line before it, no line of either version, so it has no number.
      out.text = line;
      out.kind = DiffLineKind::Context;
    } else {
      // " " context, an empty line, or anything else.
      out.text = first == ' ' ? line.substr(1) : line;
      out.kind = DiffLineKind::Context;
      out.old_number = old_counter++;
      out.new_number = new_counter++;
      out.has_old = true;
      out.has_new = true;
    }
  }
  // Closes the last hunk; with no hunk header at all, `hunks` stays empty.
  if (in_hunk) hunks.back().end_line = lines.size();

  diff.lines = SharedList<DiffLine>(std::move(lines));
  diff.hunks = SharedList<DiffHunk>(std::move(hunks));
}

}  // namespace

// The patch is moved into a heap string before parsing so the string_views in `lines` point at
// storage that stays put; moving the shared_ptr into diff.text afterwards moves only the pointer,
// not the characters.
FileDiff parse_file_diff(std::string path, std::string language, std::string&& patch) {
  FileDiff diff;
  diff.path = std::move(path);
  diff.language = std::move(language);
  auto text = std::make_shared<const std::string>(std::move(patch));
  parse_into(diff, *text);
  diff.text = std::move(text);
  return diff;
}

// Copies the patch and delegates, so the caller's string is left untouched.
FileDiff parse_file_diff(std::string path, std::string language, const std::string& patch) {
  return parse_file_diff(std::move(path), std::move(language), std::string(patch));
}

FileDiff file_diff_for_path(std::string path, std::string&& patch) {
  std::string language(language_for_path(path));
  return parse_file_diff(std::move(path), std::move(language), std::move(patch));
}

FileDiff file_diff_for_path(std::string path, const std::string& patch) {
  return file_diff_for_path(std::move(path), std::string(patch));
}

// Counts Added lines only; hunk headers, Meta and context lines add nothing.
uint32_t added_count(const FileDiff& diff) {
  uint32_t n = 0;
  for (const DiffLine& line : diff.lines) n += line.kind == DiffLineKind::Added ? 1 : 0;
  return n;
}

uint32_t removed_count(const FileDiff& diff) {
  uint32_t n = 0;
  for (const DiffLine& line : diff.lines) n += line.kind == DiffLineKind::Removed ? 1 : 0;
  return n;
}

}  // namespace gitclient
