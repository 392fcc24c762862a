// The text formats of a rebase in progress, as git writes them under
// .git/rebase-merge: the todo list ("pick <id> <subject>" lines), the
// author script, and the clean-up of a commit message that git applies
// when a message was composed for an editor (comment lines dropped).
#pragma once

#include <git2.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace gitclient {

enum class TodoAction : uint8_t { Pick = 0, Reword = 1, Edit = 2, Squash = 3, Fixup = 4, Drop = 5 };

// One command of a todo list: `id` as written (abbreviated or full) until
// it is resolved, `subject` the rest of the line (a comment for git).
struct TodoItem {
  TodoAction action = TodoAction::Pick;
  std::string id;
  std::string subject;

  friend bool operator==(const TodoItem&, const TodoItem&) = default;
};

// git's name of an action ("pick", "fixup", ...).
std::string_view todo_action_name(TodoAction action);

// Parses a todo list: blank lines and lines beginning with '#' are skipped,
// commands may be written in full or by their letter (p, r, e, s, f, d).
// Commands the client does not run (exec, break, label, reset, merge,
// update-ref, fixup -C/-c) are refused naming the line.
Result<std::vector<TodoItem>> parse_todo(std::string_view text);

// The todo lines as git writes them, one "action id subject" per line.
std::string format_todo(const std::vector<TodoItem>& items);

// The author of a commit as git's author-script holds it.
struct AuthorScript {
  std::string name;
  std::string email;
  int64_t time = 0;
  int offset_minutes = 0;
};

std::string format_author_script(const AuthorScript& author);
std::optional<AuthorScript> parse_author_script(std::string_view text);

// A message cleaned up as `git commit --cleanup=strip` does: lines
// beginning with '#' removed, trailing whitespace of every line removed,
// runs of blank lines folded into one, leading and trailing blank lines
// removed, ending in a newline (empty when nothing is left).
std::string strip_message(std::string_view message);

}  // namespace gitclient
