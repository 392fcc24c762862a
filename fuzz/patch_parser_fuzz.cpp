// parse_file_diff on arbitrary patch text. Beyond not crashing, every result
// must keep the model's invariants, and a hunk written the way git writes one
// must come out with exactly the lines and numbers its header announces.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diff/diff_model.h"
#include "diff/word_diff.h"
#include "fuzz_check.h"

namespace {

using namespace gitclient;
using fuzzing::escaped;

// "@@ -a[,b] +c[,d] @@" (then the end of the line or a blank and a section),
// the only header form git writes.
struct GitHeader {
  uint32_t old_start = 0;
  uint32_t old_count = 1;
  uint32_t new_start = 0;
  uint32_t new_count = 1;
};

std::optional<uint32_t> read_number(std::string_view& s) {
  if (s.empty() || s.front() < '0' || s.front() > '9') return std::nullopt;
  uint64_t v = 0;
  while (!s.empty() && s.front() >= '0' && s.front() <= '9') {
    v = v * 10 + static_cast<uint64_t>(s.front() - '0');
    if (v > UINT32_MAX) return std::nullopt;
    s.remove_prefix(1);
  }
  return static_cast<uint32_t>(v);
}

bool eat(std::string_view& s, std::string_view prefix) {
  if (!s.starts_with(prefix)) return false;
  s.remove_prefix(prefix.size());
  return true;
}

std::optional<GitHeader> git_header(std::string_view line) {
  GitHeader h;
  if (!eat(line, "@@ -")) return std::nullopt;
  auto a = read_number(line);
  if (!a) return std::nullopt;
  h.old_start = *a;
  if (eat(line, ",")) {
    auto b = read_number(line);
    if (!b) return std::nullopt;
    h.old_count = *b;
  }
  if (!eat(line, " +")) return std::nullopt;
  auto c = read_number(line);
  if (!c) return std::nullopt;
  h.new_start = *c;
  if (eat(line, ",")) {
    auto d = read_number(line);
    if (!d) return std::nullopt;
    h.new_count = *d;
  }
  if (!eat(line, " @@")) return std::nullopt;
  if (!line.empty() && line.front() != ' ') return std::nullopt;
  return h;
}

// The raw lines of the text, split as the model's contract says.
std::vector<std::string_view> raw_lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

bool is_body_line(std::string_view line) {
  if (line.empty()) return false;
  if (line.starts_with("--- ") || line.starts_with("+++ ")) return false;
  return line.front() == ' ' || line.front() == '+' || line.front() == '-';
}

void check_invariants(const FileDiff& diff, std::string_view input) {
  FUZZ_CHECK(diff.text != nullptr && *diff.text == input, "");
  const std::string_view buffer = *diff.text;
  const char* const begin = buffer.data();
  const char* const end = begin + buffer.size();
  const auto& lines = diff.lines;
  const auto& hunks = diff.hunks;

  // Every text views the kept buffer, ends at a line end, and starts at the
  // line start or right after the line's marker character.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const DiffLine& l = lines[i];
    const char* t = l.text.data();
    FUZZ_CHECK(l.text.empty() || (t >= begin && t + l.text.size() <= end),
               "line " + std::to_string(i));
    if (l.text.empty() && (t < begin || t > end)) continue;  // an empty view may be anywhere
    const char* after = t + l.text.size();
    FUZZ_CHECK(
        after == end || *after == '\n' || (*after == '\r' && after + 1 < end && after[1] == '\n'),
        "line " + std::to_string(i) + " does not end at a line end");
    const bool at_line_start = t == begin || t[-1] == '\n';
    switch (l.kind) {
      case DiffLineKind::Added:
        FUZZ_CHECK(t > begin && t[-1] == '+' && (t - 1 == begin || t[-2] == '\n'), "");
        break;
      case DiffLineKind::Removed:
        FUZZ_CHECK(t > begin && t[-1] == '-' && (t - 1 == begin || t[-2] == '\n'), "");
        break;
      case DiffLineKind::Context:
        FUZZ_CHECK(at_line_start || (t[-1] == ' ' && (t - 1 == begin || t[-2] == '\n')), "");
        break;
      case DiffLineKind::HunkHeader:
        FUZZ_CHECK(at_line_start && l.text.starts_with("@@"), "");
        break;
      case DiffLineKind::Meta:
        FUZZ_CHECK(at_line_start, "");
        break;
    }
  }

  // Hunks tile the lines from the first header to the end.
  for (std::size_t h = 0; h < hunks.size(); ++h) {
    const DiffHunk& hunk = hunks[h];
    const std::string at = "hunk " + std::to_string(h);
    FUZZ_CHECK(hunk.first_line < hunk.end_line, at);
    FUZZ_CHECK(hunk.end_line <= lines.size(), at);
    FUZZ_CHECK(h + 1 == hunks.size() ? hunk.end_line == lines.size()
                                     : hunk.end_line == hunks[h + 1].first_line,
               at);
    FUZZ_CHECK(hunk.old_start >= 1 && hunk.new_start >= 1, at);
    const DiffLine& header = lines[hunk.first_line];
    FUZZ_CHECK(header.kind == DiffLineKind::HunkHeader && header.hunk == h, at);
    FUZZ_CHECK(hunk.section.empty() || (hunk.section.data() >= header.text.data() &&
                                        hunk.section.data() + hunk.section.size() <=
                                            header.text.data() + header.text.size()),
               at + ": section outside its header");

    uint32_t old_n = hunk.old_start;
    uint32_t new_n = hunk.new_start;
    for (std::size_t i = hunk.first_line + 1; i < hunk.end_line; ++i) {
      const DiffLine& l = lines[i];
      const std::string where = at + ", line " + std::to_string(i);
      FUZZ_CHECK(l.hunk == h, where);
      switch (l.kind) {
        case DiffLineKind::HunkHeader:
          FUZZ_CHECK(false, where + ": a second header inside a hunk");
          break;
        case DiffLineKind::Meta:
          FUZZ_CHECK(!l.has_old && !l.has_new, where);
          break;
        case DiffLineKind::Removed:
          FUZZ_CHECK(l.has_old && !l.has_new && l.old_number == old_n, where);
          ++old_n;
          break;
        case DiffLineKind::Added:
          FUZZ_CHECK(!l.has_old && l.has_new && l.new_number == new_n, where);
          ++new_n;
          break;
        case DiffLineKind::Context:
          // The "\ No newline at end of file" marker remarks on the line
          // before it: no line of either version, so no number.
          if (!l.has_old && !l.has_new) {
            FUZZ_CHECK(!l.text.empty() && l.text.front() == '\\', where);
            break;
          }
          FUZZ_CHECK(l.has_old && l.has_new && l.old_number == old_n && l.new_number == new_n,
                     where);
          ++old_n;
          ++new_n;
          break;
      }
    }
  }
  // Before the first hunk (or without any) only file header lines, numbered 0.
  const std::size_t first = hunks.empty() ? lines.size() : hunks[0].first_line;
  for (std::size_t i = 0; i < first; ++i) {
    FUZZ_CHECK(lines[i].kind == DiffLineKind::Meta && lines[i].hunk == 0,
               "line " + std::to_string(i) + " before the first hunk");
  }

  // Flags follow the file header lines; counts follow the kinds.
  bool is_new = false, is_deleted = false, is_binary = false;
  uint32_t added = 0, removed = 0;
  for (const DiffLine& l : lines) {
    if (l.kind == DiffLineKind::Meta) {
      is_new |= l.text.starts_with("new file");
      is_deleted |= l.text.starts_with("deleted file");
      is_binary |= l.text.starts_with("Binary ");
    }
    added += l.kind == DiffLineKind::Added;
    removed += l.kind == DiffLineKind::Removed;
  }
  FUZZ_CHECK(diff.is_new == is_new && diff.is_deleted == is_deleted && diff.is_binary == is_binary,
             "");
  FUZZ_CHECK(added_count(diff) == added && removed_count(diff) == removed, "");
}

// Every hunk in git's own form whose body agrees with its header comes out
// as git reports it: same starts, same line counts per side, every line kept.
void check_git_hunks(const FileDiff& diff, std::string_view input) {
  const std::vector<std::string_view> raw = raw_lines(input);
  std::size_t next_hunk = 0;
  for (std::size_t r = 0; r < raw.size(); ++r) {
    if (!raw[r].starts_with("@@")) continue;
    const std::size_t h = next_hunk++;
    FUZZ_CHECK(h < diff.hunks.size(), "raw line " + std::to_string(r));
    const DiffHunk& hunk = diff.hunks[h];
    FUZZ_CHECK(diff.lines[hunk.first_line].text == raw[r],
               "header text of hunk " + std::to_string(h));
    const auto header = git_header(raw[r]);
    if (!header) continue;
    FUZZ_CHECK(hunk.old_start == std::max<uint32_t>(header->old_start, 1) &&
                   hunk.new_start == std::max<uint32_t>(header->new_start, 1),
               "starts of " + escaped(raw[r]));

    // The body as git writes it: " ", "+" and "-" lines up to the next header.
    uint64_t old_seen = 0, new_seen = 0, body = 0;
    bool clean = true;
    std::size_t b = r + 1;
    for (; b < raw.size() && !raw[b].starts_with("@@"); ++b) {
      if (!is_body_line(raw[b])) {
        clean = false;
        break;
      }
      ++body;
      old_seen += raw[b].front() != '+';
      new_seen += raw[b].front() != '-';
    }
    if (!clean || old_seen != header->old_count || new_seen != header->new_count) continue;
    if (b < raw.size() && !raw[b].starts_with("@@")) continue;
    FUZZ_CHECK(hunk.end_line - hunk.first_line == body + 1, "lines of " + escaped(raw[r]));
    uint64_t old_lines = 0, new_lines = 0;
    for (std::size_t i = hunk.first_line + 1; i < hunk.end_line; ++i) {
      old_lines += diff.lines[i].has_old;
      new_lines += diff.lines[i].has_new;
    }
    FUZZ_CHECK(old_lines == header->old_count && new_lines == header->new_count,
               "counts of " + escaped(raw[r]));
  }
  FUZZ_CHECK(next_hunk == diff.hunks.size(), "hunk count");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(fuzzing::as_text(data, size));
  const FileDiff diff = parse_file_diff("fuzz.rs", "rust", input);
  FUZZ_CHECK(diff.path == "fuzz.rs" && diff.language == "rust" && !diff.old_path, "");
  check_invariants(diff, input);
  check_git_hunks(diff, input);

  // Changed words lie inside their lines, on removed and added lines only,
  // in order and never overlapping.
  const WordChanges words = word_changes(diff);
  for (std::size_t i = 0; i < words.spans.size(); ++i) {
    const ChangedSpan& s = words.spans[i];
    FUZZ_CHECK(s.line < diff.lines.size(), "span line");
    const DiffLine& l = diff.lines[s.line];
    FUZZ_CHECK(l.kind == DiffLineKind::Added || l.kind == DiffLineKind::Removed, "span kind");
    FUZZ_CHECK(s.begin < s.end && s.end <= l.text.size(), "span bounds");
    if (i > 0) {
      const ChangedSpan& p = words.spans[i - 1];
      FUZZ_CHECK(p.line < s.line || (p.line == s.line && p.end <= s.begin), "span order");
    }
  }

  // A copy shares the buffer: every view stays valid after the original goes.
  FileDiff copy;
  {
    const FileDiff temporary = file_diff_for_path("a/b.py", std::string(input));
    copy = temporary;
  }
  FUZZ_CHECK(copy.language == "python", "");
  check_invariants(copy, input);
  return 0;
}
