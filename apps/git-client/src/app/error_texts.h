// Failures in the user's language: an Error's parts that carry words (a
// message key and its values) written from the catalogue, the others (git's
// and libgit2's own messages) passed through as they are.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/catalogue.h"
#include "support/error.h"

namespace gitclient {

// The catalogue's text of `key` with `args` filled ("{{" and "}}" are braces).
std::string message_with_args(const shell::I18nManager& catalogue, std::string_view key,
                              const std::vector<std::pair<std::string, std::string>>& args);

// The catalogue's message of `words`: a "count" among the values picks the
// plural form of the key.
std::string words_text(const shell::I18nManager& catalogue, const Error::Words& words);

// One part of an error: its words from the catalogue, else its message
// without diagnostics.
std::string error_part_text(const shell::I18nManager& catalogue, const Error& error);

// What Error::reason says (the outermost part and the innermost cause), in
// the user's language; exactly Error::reason in the default locale.
std::string error_reason(const shell::I18nManager& catalogue, const Error& error);

// Every part of an error (a remote operation's step, its cause, the
// server's lines), in the user's language where a part carries words;
// exactly the chain without diagnostics in the default locale.
std::string error_chain_text(const shell::I18nManager& catalogue, const Error& error);

// Why an action waits for conflicts to be resolved ("resolve 2 conflicted
// files before committing"), `doing` one of the engine's words for it.
std::string resolve_first_message(const shell::I18nManager& catalogue, std::size_t conflicts,
                                  std::string_view doing);

}  // namespace gitclient
