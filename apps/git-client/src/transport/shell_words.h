// POSIX shell-word splitting without expansion, and the scan that tells
// whether a command text needs a shell at all.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gitclient {

// Splits `text` as a POSIX shell would, without any expansion: blanks
// (space, tab, newline) separate words, "#" at the start of a word comments
// out the rest of the line, single quotes keep everything literally, double
// quotes keep everything but let a backslash escape " $ ` \ and newline, and
// outside quotes a backslash escapes the next character (a backslash before a
// newline joins the lines). Nothing when a quote is unterminated or the text
// ends in a backslash.
std::optional<std::vector<std::string>> split_shell_words(std::string_view text);

// True when running `text` needs a shell: "$" or "`" outside single quotes,
// or one of & ( ) * ; < > ? [ ~ | or a newline (which starts another
// command) outside any quotes.
bool needs_shell(std::string_view text);

// True when `text` begins with a Windows-style absolute path: two
// backslashes, two slashes, or an ASCII letter, a colon and a slash or
// backslash.
bool starts_with_windows_absolute_path(std::string_view text);

}  // namespace gitclient
