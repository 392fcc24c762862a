#include "engine/rebase_todo.h"

#include <charconv>
#include <cstdio>

#include "support/utf8.h"

namespace gitclient {
namespace {

struct ActionName {
  std::string_view name;
  std::string_view letter;
  TodoAction action;
};

constexpr ActionName kActions[] = {
    {"pick", "p", TodoAction::Pick},   {"reword", "r", TodoAction::Reword},
    {"edit", "e", TodoAction::Edit},   {"squash", "s", TodoAction::Squash},
    {"fixup", "f", TodoAction::Fixup}, {"drop", "d", TodoAction::Drop},
};

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (is_blank(s.front()) || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (is_blank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// The next blank-separated word of `rest`, removed from it.
std::string_view next_word(std::string_view& rest) {
  // Trimming before and after leaves `rest` starting at the following word, or empty. An empty
  // `rest` yields an empty word, which parse_todo reports as a missing commit.
  rest = trim(rest);
  std::size_t end = 0;
  while (end < rest.size() && !is_blank(rest[end])) ++end;
  const std::string_view word = rest.substr(0, end);
  rest.remove_prefix(end);
  rest = trim(rest);
  return word;
}

// Quotes `value` for a shell the way git's author script does.
std::string sq_quote(std::string_view value) {
  // Each single quote becomes '\'' (close the quote, add an escaped quote, reopen it), so O'Brien
  // is written as 'O'\''Brien'.
  std::string out = "'";
  for (const char c : value) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

// Reads a shell-quoted value written by sq_quote (or by git).
std::optional<std::string> sq_unquote(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  // Quoted runs and backslash-escaped characters may follow one another, but anything else between
  // them fails, as do an unclosed quote and a trailing lone backslash. For example, 'O'\''Brien'
  // reads as O, then ', then Brien, and empty text yields an empty string.
  while (i < text.size()) {
    if (text[i] == '\'') {
      const std::size_t close = text.find('\'', i + 1);
      if (close == std::string_view::npos) return std::nullopt;
      out += text.substr(i + 1, close - i - 1);
      i = close + 1;
    } else if (text[i] == '\\' && i + 1 < text.size()) {
      out += text[i + 1];
      i += 2;
    } else {
      return std::nullopt;
    }
  }
  return out;
}

}  // namespace

std::string_view todo_action_name(TodoAction action) {
  for (const ActionName& a : kActions)
    if (a.action == action) return a.name;
  // Reached only for a value that is not in kActions.
  return "pick";
}

Result<std::vector<TodoItem>> parse_todo(std::string_view text) {
  std::vector<TodoItem> items;
  // Every line is counted, skipped ones included, so an error names the line as it stands in the
  // text.
  std::size_t number = 0;
  while (!text.empty()) {
    const std::size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    // With no newline left, the last line is the whole remainder, and the loop ends.
    text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
    ++number;
    line = trim(line);
    if (line.empty() || line.front() == '#') continue;
    std::string_view rest = line;
    const std::string_view word = next_word(rest);
    const ActionName* found = nullptr;
    for (const ActionName& a : kActions)
      if (word == a.name || word == a.letter) found = &a;
    const std::string shown = utf8_lossy(line);
    if (found == nullptr)
      return Error("line " + std::to_string(number) + " of the todo list: unsupported command '" +
                   utf8_lossy(word) + "'");
    // `rest` now starts after the command word, so this catches `fixup -C <id>` before -C could be
    // taken for the id.
    if (found->action == TodoAction::Fixup && (rest.starts_with("-C") || rest.starts_with("-c")))
      return Error("line " + std::to_string(number) +
                   " of the todo list: fixup -C/-c is not supported");
    const std::string_view id = next_word(rest);
    if (id.empty())
      return Error("line " + std::to_string(number) + " of the todo list: missing commit in '" +
                   shown + "'");
    // Whatever follows the id, already trimmed by next_word, is kept as the subject.
    items.push_back(TodoItem{found->action, std::string(id), std::string(rest)});
  }
  return items;
}

std::string format_todo(const std::vector<TodoItem>& items) {
  std::string out;
  for (const TodoItem& item : items) {
    out += todo_action_name(item.action);
    out += ' ';
    out += item.id;
    // An empty subject writes no trailing space, so the line is just the action and the id.
    if (!item.subject.empty()) {
      out += ' ';
      out += item.subject;
    }
    out += '\n';
  }
  return out;
}

std::string format_author_script(const AuthorScript& author) {
  // The zone is written as a sign, then hours, then minutes: -330 minutes gives -0530.
  const int offset = author.offset_minutes < 0 ? -author.offset_minutes : author.offset_minutes;
  char zone[24];
  std::snprintf(zone, sizeof zone, "%c%02d%02d", author.offset_minutes < 0 ? '-' : '+', offset / 60,
                offset % 60);
  // The date takes the form '@<seconds> <zone>', which parse_author_script reads back, and each
  // value is single-quoted.
  return "GIT_AUTHOR_NAME=" + sq_quote(author.name) +
         "\nGIT_AUTHOR_EMAIL=" + sq_quote(author.email) +
         "\nGIT_AUTHOR_DATE=" + sq_quote("@" + std::to_string(author.time) + " " + zone) + "\n";
}

std::optional<AuthorScript> parse_author_script(std::string_view text) {
  AuthorScript out;
  bool name = false, email = false, date = false;
  while (!text.empty()) {
    const std::size_t eol = text.find('\n');
    const std::string_view line = text.substr(0, eol);
    text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
    const std::size_t eq = line.find('=');
    // Lines without '=' are ignored. A value that fails to unquote rejects the whole script, even
    // under a key that is not read.
    if (eq == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, eq);
    const std::optional<std::string> value = sq_unquote(line.substr(eq + 1));
    if (!value) return std::nullopt;
    if (key == "GIT_AUTHOR_NAME") {
      out.name = *value;
      name = true;
    } else if (key == "GIT_AUTHOR_EMAIL") {
      out.email = *value;
      email = true;
    } else if (key == "GIT_AUTHOR_DATE") {
      // "@<seconds> <+hhmm>"
      std::string_view v = *value;
      if (!v.starts_with('@')) return std::nullopt;
      v.remove_prefix(1);
      const std::size_t space = v.find(' ');
      if (space == std::string_view::npos) return std::nullopt;
      const std::string_view secs = v.substr(0, space);
      if (std::from_chars(secs.data(), secs.data() + secs.size(), out.time).ec != std::errc())
        return std::nullopt;
      const std::string_view zone = v.substr(space + 1);
      if (zone.size() != 5 || (zone[0] != '+' && zone[0] != '-')) return std::nullopt;
      int hhmm = 0;
      if (std::from_chars(zone.data() + 1, zone.data() + 5, hhmm).ec != std::errc())
        return std::nullopt;
      // For example, +0530 gives hhmm 530, so 5 * 60 + 30 = 330 minutes, and the sign is applied
      // afterwards.
      out.offset_minutes = (hhmm / 100) * 60 + hhmm % 100;
      if (zone[0] == '-') out.offset_minutes = -out.offset_minutes;
      date = true;
    }
  }
  // All three keys must appear, and a repeated key keeps its last value.
  if (!name || !email || !date) return std::nullopt;
  return out;
}

std::string strip_message(std::string_view message) {
  std::vector<std::string_view> lines;
  while (!message.empty()) {
    const std::size_t eol = message.find('\n');
    std::string_view line = message.substr(0, eol);
    message.remove_prefix(eol == std::string_view::npos ? message.size() : eol + 1);
    // Only a '#' in the first column marks a comment. Such lines are removed before blank runs are
    // folded, so the blanks on both sides of a comment become one.
    if (line.starts_with('#')) continue;
    while (!line.empty() && (is_blank(line.back()) || line.back() == '\r')) line.remove_suffix(1);
    lines.push_back(line);
  }
  std::string out;
  bool pending_blank = false;
  for (const std::string_view line : lines) {
    if (line.empty()) {
      // A blank line only sets a flag, and only once text has been written, so leading blank lines
      // never appear and trailing ones are never written: '\n\nSubject  \n\nBody\n\n' becomes
      // 'Subject\n\nBody\n'.
      pending_blank = !out.empty();
      continue;
    }
    if (pending_blank) out += '\n';
    pending_blank = false;
    out += line;
    out += '\n';
  }
  return out;
}

}  // namespace gitclient
