/*
 * Splits command text into words with POSIX quoting but no expansion, tells whether the text needs
 * a shell, and recognises Windows absolute paths. The three functions are independent;
 * split_shell_words walks the text once and tracks whether a word has started, so that empty
 * quotes still produce a word.
 */
#include "transport/shell_words.h"

namespace gitclient {

namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}

}  // namespace

std::optional<std::vector<std::string>> split_shell_words(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  // finish emits only when in_word is set, so '' or "" yields an empty word while a run of blanks
  // yields none.
  const auto finish = [&] {
    if (in_word) words.push_back(std::move(word));
    word.clear();
    in_word = false;
  };
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    const char c = text[i];
    if (is_blank(c)) {
      finish();
      ++i;
    } else if (c == '#' && !in_word) {
      while (i < n && text[i] != '\n') ++i;
    } else if (c == '\\') {
      // A trailing backslash has nothing to escape, so the whole split fails; a backslash-newline
      // pair vanishes without starting a word.
      if (i + 1 >= n) return std::nullopt;
      if (text[i + 1] != '\n') {
        word += text[i + 1];
        in_word = true;
      }
      i += 2;
    } else if (c == '\'') {
      // Single quotes end at the next quote with no escapes, so 'a\b' keeps its backslash.
      const std::size_t end = text.find('\'', i + 1);
      if (end == std::string_view::npos) return std::nullopt;
      word.append(text.substr(i + 1, end - i - 1));
      in_word = true;
      i = end + 1;
    } else if (c == '"') {
      in_word = true;
      ++i;
      bool closed = false;
      while (i < n) {
        const char d = text[i];
        if (d == '"') {
          closed = true;
          ++i;
          break;
        }
        if (d == '\\' && i + 1 < n) {
          const char e = text[i + 1];
          if (e == '"' || e == '$' || e == '`' || e == '\\') {
            word += e;
            i += 2;
            continue;
          }
          if (e == '\n') {
            i += 2;
            continue;
          }
        }
        word += d;
        ++i;
      }
      // Running out of text before the closing quote fails the split instead of returning a
      // partial word.
      if (!closed) return std::nullopt;
    } else {
      word += c;
      in_word = true;
      ++i;
    }
  }
  finish();
  return words;
}

// Quote state is tracked as in the splitter: a backslash outside single quotes skips the next
// character, so \$ and \; do not count.
bool needs_shell(std::string_view text) {
  bool in_single = false;
  bool in_double = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\' && !in_single) {
      ++i;  // the next character is escaped
      continue;
    }
    if (c == '\'' && !in_double) {
      in_single = !in_single;
      continue;
    }
    if (c == '"' && !in_single) {
      in_double = !in_double;
      continue;
    }
    // $ and ` are expansions even inside double quotes, so they are checked before the list that
    // applies only outside quotes.
    if ((c == '$' || c == '`') && !in_single) return true;
    if (!in_single && !in_double) {
      switch (c) {
        case '\n':  // separates commands
        case '&':
        case '(':
        case ')':
        case '*':
        case ';':
        case '<':
        case '>':
        case '?':
        case '[':
        case '~':
        case '|':
          return true;
        default:
          break;
      }
    }
  }
  return false;
}

bool starts_with_windows_absolute_path(std::string_view text) {
  if (text.size() >= 2 &&
      ((text[0] == '\\' && text[1] == '\\') || (text[0] == '/' && text[1] == '/')))
    return true;
  if (text.size() >= 3) {
    const char l = text[0];
    const bool letter = (l >= 'a' && l <= 'z') || (l >= 'A' && l <= 'Z');
    if (letter && text[1] == ':' && (text[2] == '/' || text[2] == '\\')) return true;
  }
  return false;
}

}  // namespace gitclient
