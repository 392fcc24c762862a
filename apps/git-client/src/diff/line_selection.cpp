/*
 * Converts between the text form of picked diff lines and LineSelection. parse_line_selection
 * splits on commas, trims each item and turns it into a LineRange, failing at the first bad item;
 * contains scans those ranges linearly, so overlapping or repeated ranges are harmless.
 * line_selection_text goes the other way from a list of numbers, and join_line_selections
 * concatenates two such texts without merging or deduplicating them.
 */
#include "diff/line_selection.h"

#include <algorithm>
#include <charconv>

#include "support/utf8.h"

namespace gitclient {
namespace {

// A positive line number, the whole of `text`.
bool read_number(std::string_view text, uint32_t& out) {
  // The end-pointer test rejects trailing text such as "7x", out-of-range values fail through
  // `ec`, and "0" fails the final check.
  if (text.empty()) return false;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), out);
  return r.ec == std::errc() && r.ptr == text.data() + text.size() && out > 0;
}

Error invalid(std::string_view item) {
  return Error("invalid line selection `" + std::string(item) +
               "`: expected +N, -N, +N..M or -N..M with line numbers from 1");
}

}  // namespace

bool LineSelection::contains(LineSide side, uint32_t number) const {
  return std::any_of(ranges.begin(), ranges.end(), [&](const LineRange& r) {
    return r.side == side && r.first <= number && number <= r.last;
  });
}

Result<LineSelection> parse_line_selection(std::string_view text) {
  LineSelection out;
  // Checked up front so a blank text reports "no lines selected" instead of an invalid empty item.
  if (trim_whitespace(text).empty()) return Error("no lines selected");
  std::size_t start = 0;
  // Runs while `start` <= size, so a trailing comma leaves an empty last item, which fails below:
  // "+3," is an error.
  while (start <= text.size()) {
    const std::size_t comma = std::min(text.find(',', start), text.size());
    const std::string_view item = trim_whitespace(text.substr(start, comma - start));
    start = comma + 1;
    // A bare "+" or "-" has size 1 and is rejected here.
    if (item.size() < 2 || (item[0] != '+' && item[0] != '-')) return invalid(item);
    LineRange range;
    range.side = item[0] == '+' ? LineSide::Added : LineSide::Removed;
    const std::string_view numbers = item.substr(1);
    // For "+3..5", `numbers` is "3..5" and `dots` is 1; "+5..3" fails because it runs backwards,
    // while "+3..3" is accepted.
    const std::size_t dots = numbers.find("..");
    if (dots == std::string_view::npos) {
      if (!read_number(numbers, range.first)) return invalid(item);
      range.last = range.first;
    } else if (!read_number(numbers.substr(0, dots), range.first) ||
               !read_number(numbers.substr(dots + 2), range.last) || range.last < range.first) {
      return invalid(item);
    }
    out.ranges.push_back(range);
  }
  return out;
}

// `numbers` is taken by value, so sorting and deduplicating change only the local copy: {9, 4, 3,
// 5, 4} becomes {3, 4, 5, 9}; an empty list gives "".
std::string line_selection_text(LineSide side, std::vector<uint32_t> numbers) {
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  const char sign = side == LineSide::Added ? '+' : '-';
  std::string out;
  for (std::size_t i = 0; i < numbers.size();) {
    std::size_t j = i;
    while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1) ++j;
    if (!out.empty()) out += ',';
    out += sign;
    out += std::to_string(numbers[i]);
    // A run of one number is written without "..", as "+9".
    if (j > i) out += ".." + std::to_string(numbers[j]);
    i = j + 1;
  }
  return out;
}

std::string join_line_selections(const std::string& a, const std::string& b) {
  // Returns the other text as is, so joining two empty texts gives "".
  if (a.empty()) return b;
  if (b.empty()) return a;
  return a + "," + b;
}

}  // namespace gitclient
