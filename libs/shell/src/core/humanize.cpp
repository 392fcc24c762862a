#include <string>
#include <string_view>
#include <vector>

#include "shell/actions.h"

namespace shell {

namespace {

bool is_upper(char c) {
  return c >= 'A' && c <= 'Z';
}
bool is_lower(char c) {
  return c >= 'a' && c <= 'z';
}
char to_lower(char c) {
  return is_upper(c) ? static_cast<char>(c - 'A' + 'a') : c;
}
char to_upper(char c) {
  return is_lower(c) ? static_cast<char>(c - 'a' + 'A') : c;
}

// Words of an identifier: separated by '_', '-', '.', blanks, and by case
// changes ("SetDiffLayout", "HTTPRequest" -> "HTTP", "Request").
std::vector<std::string> split_words(std::string_view id) {
  std::vector<std::string> words;
  std::string word;
  auto flush = [&] {
    if (!word.empty()) words.push_back(std::move(word));
    word.clear();
  };
  for (std::size_t i = 0; i < id.size(); ++i) {
    const char c = id[i];
    if (c == '_' || c == '-' || c == '.' || c == ' ' || c == '\t') {
      flush();
      continue;
    }
    if (is_upper(c) && !word.empty()) {
      const char prev = word.back();
      const bool next_lower = i + 1 < id.size() && is_lower(id[i + 1]);
      // "aB" starts a word; so does the last capital of a run followed by
      // lower case ("HTTPRequest").
      if (!is_upper(prev) || next_lower) flush();
    }
    word += c;
  }
  flush();
  return words;
}

bool is_acronym(const std::string& w) {
  if (w.size() < 2) return false;
  for (char c : w) {
    if (is_lower(c)) return false;
  }
  return is_upper(w.front());
}

}  // namespace

std::string humanize_identifier(std::string_view identifier) {
  std::string out;
  for (std::string& word : split_words(identifier)) {
    if (!is_acronym(word)) {
      for (char& c : word) c = to_lower(c);
    }
    if (out.empty()) {
      word.front() = to_upper(word.front());
    } else {
      out += ' ';
    }
    out += word;
  }
  return out;
}

}  // namespace shell
